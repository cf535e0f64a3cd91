# cmake -DNM=... -DPLUGIN=file.so -DALLOWED=a;b;c -P check_exports.cmake
# Fails when the plug-in's dynamic symbol table defines anything not allowed.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${NM} -D --defined-only ${PLUGIN}
  OUTPUT_VARIABLE table RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${PLUGIN}")
endif()
string(REPLACE "\n" ";" lines "${table}")
set(extra "")
foreach(line IN LISTS lines)
  # "address type name"; the version node the version script adds is no export.
  if(line MATCHES "^[0-9a-fA-F]+ +[A-Za-z] +([^ ]+)$" AND NOT CMAKE_MATCH_1 IN_LIST ALLOWED)
    list(APPEND extra ${CMAKE_MATCH_1})
  endif()
endforeach()
if(extra)
  message(FATAL_ERROR "${PLUGIN} exports more than it should: ${extra}")
endif()
