# The include check against a two-area fixture: each way of reaching past the
# table fails it, the ordinary includes pass.
#   cmake -DAPP_DIR=<repo>/app -DWORK=<empty folder> -P check_layers_test.cmake
cmake_minimum_required(VERSION 3.25)
set(fixture ${WORK}/app)
file(REMOVE_RECURSE ${fixture})
file(MAKE_DIRECTORY ${fixture}/src/platform ${fixture}/src/storage/internal ${fixture}/tests/storage)
file(COPY ${APP_DIR}/layers.cmake ${APP_DIR}/check_layers.cmake DESTINATION ${fixture})
file(WRITE ${fixture}/layers.txt "platform:\nstorage: platform\nsupport: platform\npeers: platform support\n")
file(WRITE ${fixture}/src/platform/ids.hpp "#pragma once\n")
file(WRITE ${fixture}/src/storage/store.hpp "#pragma once\n#include \"platform/ids.hpp\"\n")
file(WRITE ${fixture}/src/storage/internal/rows.hpp "#pragma once\n")
file(WRITE ${fixture}/tests/storage/rows_test.cpp "#include \"storage/internal/rows.hpp\"\n#include \"../../src/storage/store.hpp\"\n")

# Each row: what platform/ids.cpp includes, then 1 when the check must fail.
set(cases
  "#include <string>|0"
  "#include \"ids.hpp\"|0"
  "#include \"platform/ids.hpp\"|0"
  "#include \"../platform/ids.hpp\"|0"
  "#include \"storage/store.hpp\"|1"
  "#include \"storage/internal/rows.hpp\"|1"
  "#include <storage/store.hpp>|1"
  "#  include <platform/ids.hpp>|1"
  "#include \"../storage/store.hpp\"|1"
  "#include \"./../storage/internal/rows.hpp\"|1"
  "#include \"../../../outside.hpp\"|1")
set(wrong)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 line)
  list(GET parts 1 must_fail)
  file(WRITE ${fixture}/src/platform/ids.cpp "${line}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DAPP_DIR=${fixture} -P ${fixture}/check_layers.cmake
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 0)
    set(failed 0)
  else()
    set(failed 1)
  endif()
  if(NOT failed EQUAL must_fail)
    list(APPEND wrong "${line} (check failed: ${failed})")
  endif()
endforeach()
file(REMOVE_RECURSE ${fixture})
if(wrong)
  list(JOIN wrong "\n  " text)
  message(FATAL_ERROR "the include check judged these wrongly:\n  ${text}")
endif()
