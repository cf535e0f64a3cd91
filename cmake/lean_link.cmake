# Link options that cut the start-up cost of qrx and its plug-ins on Linux.
# A 1-entry listing spent half its instructions in the dynamic loader binding
# libstdc++ symbols, once for qrx and again for each driver it loads. With the
# C++ runtime linked in and its symbols kept local (--exclude-libs), each
# object binds only to libc; the plug-ins still export only what their version
# scripts or visibility export, and nothing C++ crosses the C contract, so a
# private runtime per object is safe. -O1 and the GNU hash table shorten the
# lookups that remain.
#
# An optional second argument is a version script naming all the target
# exports.
#
# Not for sanitizer builds (their runtimes expect the shared C++ runtime) nor
# for Windows, whose builds are already static through their own options.
function(qrx_lean_link target)
  if(QRX_SANITIZE OR WIN32 OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  target_link_options(${target} PRIVATE
    -static-libstdc++ -static-libgcc
    -Wl,--exclude-libs,ALL -Wl,-O1 -Wl,--hash-style=gnu -Wl,-z,pack-relative-relocs)
  if(ARGC GREATER 1)
    target_link_options(${target} PRIVATE -Wl,--version-script=${ARGV1})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ARGV1})
  endif()
endfunction()
