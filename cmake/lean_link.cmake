# Link options that cut the start-up cost of qrx and its plug-ins on Linux.
# A 1-entry listing spent half its instructions in the dynamic loader binding
# libstdc++ symbols, once for qrx and again for each driver it loads. With the
# C++ runtime linked in and its symbols kept local (--exclude-libs), each
# object binds only to libc; the plug-ins still export only what their version
# scripts or visibility export, and nothing C++ crosses the C contract, so a
# private runtime per object is safe. -O1 and the GNU hash table shorten the
# lookups that remain. Relative relocations are packed (DT_RELR, which the C
# library here reads), and sections nothing reaches are dropped: the runtime
# and our own code are built with a section per function for that, which
# makes the files a third smaller and touches fewer pages at start.
#
# An optional second argument is a version script naming all the target
# exports.
#
# Not for sanitizer builds (their runtimes expect the shared C++ runtime) nor
# for Windows, whose builds are already static through their own options.
if(NOT QRX_SANITIZE AND NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-ffunction-sections -fdata-sections)
  # Older linkers lack the packed form; the files then keep the plain one.
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" QRX_LINKER_PACKS_RELOCS)
endif()

function(qrx_lean_link target)
  if(QRX_SANITIZE OR WIN32 OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  target_link_options(${target} PRIVATE
    -static-libstdc++ -static-libgcc
    -Wl,--exclude-libs,ALL -Wl,-O1 -Wl,--hash-style=gnu -Wl,--gc-sections)
  if(QRX_LINKER_PACKS_RELOCS)
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
  if(ARGC GREATER 1)
    target_link_options(${target} PRIVATE -Wl,--version-script=${ARGV1})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ARGV1})
  endif()
endfunction()

# libpng from its static archive where there is one: the shared library is
# linked to bind all its symbols at load, a third of the lookups of a small
# run that writes no PNG. Same conditions as above; elsewhere the shared one.
function(qrx_link_png target)
  find_package(PNG REQUIRED)
  find_library(QRX_PNG_STATIC NAMES libpng16.a libpng.a)
  if(QRX_PNG_STATIC AND NOT QRX_SANITIZE AND NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    find_package(ZLIB REQUIRED)
    target_include_directories(${target} PRIVATE ${PNG_INCLUDE_DIRS})
    target_link_libraries(${target} PRIVATE ${QRX_PNG_STATIC} ZLIB::ZLIB m)
  else()
    target_link_libraries(${target} PRIVATE PNG::PNG)
  endif()
endfunction()
