# The include check against a three-area fixture: each way of reaching past the
# table fails it, the ordinary includes pass.
#   cmake -DAPP_DIR=<repo>/app -DWORK=<empty folder> -P check_layers_test.cmake
cmake_minimum_required(VERSION 3.25)
set(fixture ${WORK}/app)
file(REMOVE_RECURSE ${fixture})
file(MAKE_DIRECTORY ${fixture}/src/platform ${fixture}/src/storage/internal ${fixture}/src/turns
     ${fixture}/tests/storage ${fixture}/tests/turns)
file(COPY ${APP_DIR}/layers.cmake ${APP_DIR}/check_layers.cmake DESTINATION ${fixture})
file(WRITE ${fixture}/layers.txt
     "platform:\nstorage: platform\nturns: storage\nsupport: platform\npeers: platform support\n")
file(WRITE ${fixture}/src/platform/ids.hpp "#pragma once\n")
file(WRITE ${fixture}/src/storage/store.hpp "#pragma once\n#include \"platform/ids.hpp\"\n")
file(WRITE ${fixture}/src/storage/internal/rows.hpp "#pragma once\n")
file(WRITE ${fixture}/tests/storage/rows_test.cpp "#include \"storage/internal/rows.hpp\"\n#include \"storage/store.hpp\"\n")

# Each row: what platform/ids.cpp includes, then 1 when the check must fail;
# a row that starts with a path writes that file of the fixture instead. An
# area that may include storage still may not reach its internal headers.
set(cases
  "#include <string>|0"
  "#include \"ids.hpp\"|0"
  "#include \"platform/ids.hpp\"|0"
  "#include \"../platform/ids.hpp\"|1"
  "#include \"platform/./ids.hpp\"|1"
  "#include \"platform/../platform/ids.hpp\"|1"
  "#include \"storage/store.hpp\"|1"
  "#include \"storage/internal/rows.hpp\"|1"
  "#include <storage/store.hpp>|1"
  "#  include <platform/ids.hpp>|1"
  "#include \"../storage/store.hpp\"|1"
  "#include \"./../storage/internal/rows.hpp\"|1"
  "#include \"../../../outside.hpp\"|1"
  "src/turns/run.cpp|#include \"storage/store.hpp\"|0"
  "src/turns/run.cpp|#include \"storage/internal/rows.hpp\"|1"
  "src/turns/run.cpp|#include \"../storage/internal/rows.hpp\"|1"
  "src/turns/run.cpp|#include \"storage/../storage/internal/rows.hpp\"|1"
  "src/storage/sql.cpp|#include \"storage/internal/rows.hpp\"|0"
  "src/storage/sql.cpp|#include \"storage/../storage/internal/rows.hpp\"|1"
  "src/turns/run.cpp|#include \"turns/internal/steps.hpp\"|0"
  "tests/turns/run_test.cpp|#include \"storage/internal/rows.hpp\"|1"
  "tests/turns/run_test.cpp|#include \"turns/internal/steps.hpp\"|0")
set(wrong)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  set(file src/platform/ids.cpp)
  list(LENGTH parts fields)
  if(fields EQUAL 3)
    list(POP_FRONT parts file)
  endif()
  list(GET parts 0 line)
  list(GET parts 1 must_fail)
  file(REMOVE ${fixture}/src/turns/run.cpp ${fixture}/src/storage/sql.cpp ${fixture}/tests/turns/run_test.cpp)
  file(WRITE ${fixture}/src/platform/ids.cpp "\n")
  file(WRITE ${fixture}/${file} "${line}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DAPP_DIR=${fixture} -P ${fixture}/check_layers.cmake
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 0)
    set(failed 0)
  else()
    set(failed 1)
  endif()
  if(NOT failed EQUAL must_fail)
    list(APPEND wrong "${file}: ${line} (check failed: ${failed})")
  endif()
endforeach()
file(REMOVE_RECURSE ${fixture})
if(wrong)
  list(JOIN wrong "\n  " text)
  message(FATAL_ERROR "the include check judged these wrongly:\n  ${text}")
endif()
