# Unity batches: an area's sources (and its tests) compile a few to a unit, so
# the record, JSON and standard headers most of a unit's time goes to are parsed
# once a batch instead of once a file. The batch files include their sources by
# paths relative to themselves, so ccache still hits across clones. Which
# sources share a batch is settled by the build itself, before the batches
# compile (cmake/unity_plan.cmake): sources whose file-local names would meet
# go to different batches, so each source sees the names it would see alone.
option(QUARROW_UNITY "Compile the sources in batches (unity build)" ON)
set(QUARROW_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")
# A test batch's shared headers (GoogleTest, the records, the fixtures) are most of its
# time: two batches of 8 in one took three quarters of their time. On few cores no build
# waits on one long unit, so the tests batch more there. The libraries keep their size:
# the fuzz build compiles every source of each batch a fuzz target links.
execute_process(COMMAND nproc OUTPUT_VARIABLE quarrow_cores OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
set(quarrow_test_batch ${QUARROW_UNITY_BATCH})
if(quarrow_cores MATCHES "^[0-9]+$" AND quarrow_cores LESS 8)
  set(quarrow_test_batch 16)
endif()
set(QUARROW_UNITY_TEST_BATCH ${quarrow_test_batch} CACHE STRING "Sources per unity batch of a test binary")
set(QUARROW_UNITY_PLAN ${CMAKE_CURRENT_LIST_DIR}/unity_plan.cmake)

# The plan reads the sources' names with universal-ctags (scripts/setup installs it).
find_program(QUARROW_CTAGS NAMES ctags-universal universal-ctags ctags)
if(QUARROW_CTAGS)
  execute_process(COMMAND ${QUARROW_CTAGS} --version OUTPUT_VARIABLE ctags_version ERROR_QUIET)
  if(NOT ctags_version MATCHES "^Universal Ctags")
    set(QUARROW_CTAGS "")
  endif()
endif()
set(QUARROW_UNITY_ON ${QUARROW_UNITY})
if(QUARROW_UNITY AND NOT QUARROW_CTAGS)
  message(WARNING "universal-ctags not found: every source compiles on its own (slower)")
  set(QUARROW_UNITY_ON OFF)
endif()

# The names every header declares, read once a build for every batch's plan;
# rewritten only when they change, so an edit inside a header plans nothing again.
if(QUARROW_UNITY_ON)
  set(QUARROW_UNITY_HEADERS ${CMAKE_CURRENT_BINARY_DIR}/unity/header_names.txt)
  file(GLOB_RECURSE unity_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.hpp
       ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.hpp)
  add_custom_command(
    OUTPUT ${QUARROW_UNITY_HEADERS}
    COMMAND ${CMAKE_COMMAND} -DCTAGS=${QUARROW_CTAGS} -DMODE=headers -DAPP_DIR=${CMAKE_CURRENT_SOURCE_DIR}
            -DOUT=${QUARROW_UNITY_HEADERS} -P ${QUARROW_UNITY_PLAN}
    DEPENDS ${unity_headers} ${QUARROW_UNITY_PLAN}
    COMMENT "Reading the names the headers declare"
    VERBATIM)
  # The plans belong to a target of their own, which depends on nothing: a
  # command only the area's target drove would wait for every library that
  # target links, and the batches with it.
  function(quarrow_unity_plans)
    get_property(files GLOBAL PROPERTY QUARROW_UNITY_FILES)
    add_custom_target(quarrow_unity_plans DEPENDS ${QUARROW_UNITY_HEADERS} ${files})
  endfunction()
  cmake_language(DEFER CALL quarrow_unity_plans)
endif()

# Sources that compile on their own, relative to app/, each with its reason.
set(QUARROW_UNITY_ALONE
  # The command table's rows: each run of them is already one of the longest
  # units, and in one batch they would make the single long unit they were
  # split out of.
  src/commands/internal/app_state_rows.cpp
  src/commands/internal/automation_rows.cpp
  src/commands/internal/turn_and_git_rows.cpp
  src/commands/internal/workspace_and_session_rows.cpp
  src/commands/internal/terminal_and_settings_rows.cpp
  # Boost Beast and Asio: batched with the shell's other sources it made the
  # longest unit of the build, which its area's place last in the order started late.
  src/shell/loopback_server.cpp
)

# The source each fuzz target reads (app/fuzz/<area>_<reader>.cpp includes its
# "<area>/<name>.hpp") compiles alone: in a batch, the target's probe linked the
# batch's every other source and all they need, and the fuzz build compiled
# nearly the whole tree for readers that need a few files.
file(GLOB quarrow_fuzz_sources ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
foreach(fuzz IN LISTS quarrow_fuzz_sources)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${fuzz})
  get_filename_component(fuzz_name ${fuzz} NAME_WE)
  string(REGEX MATCH "^[a-z]+" fuzz_area ${fuzz_name})
  file(STRINGS ${fuzz} fuzz_includes REGEX "^#include \"${fuzz_area}/[a-z_]+\\.hpp\"")
  foreach(line IN LISTS fuzz_includes)
    string(REGEX REPLACE "^#include \"(.*)\\.hpp\"$" "src/\\1.cpp" read_source "${line}")
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${read_source})
      list(APPEND QUARROW_UNITY_ALONE ${read_source})
    endif()
  endforeach()
endforeach()

# quarrow_batch_sources(<var> <name> [<size>]): replaces the sources in <var> with the
# batch files of <name> (of <size> sources, QUARROW_UNITY_BATCH unless given) and the
# sources kept alone.
function(quarrow_batch_sources var name)
  if(NOT QUARROW_UNITY_ON)
    return()
  endif()
  set(size ${QUARROW_UNITY_BATCH})
  if(ARGC GREATER 2)
    set(size ${ARGV2})
  endif()
  set(alone)
  set(batched)
  foreach(source IN LISTS ${var})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${source})
    if(rel IN_LIST QUARROW_UNITY_ALONE OR rel MATCHES "^\\.\\./" OR NOT rel MATCHES "\\.cpp$")
      list(APPEND alone ${source})
    else()
      list(APPEND batched ${source})
    endif()
  endforeach()
  if(NOT batched)
    set(${var} ${alone} PARENT_SCOPE)
    return()
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/unity/${name})
  list(JOIN batched "\n" members)
  file(CONFIGURE OUTPUT ${dir}/members.txt CONTENT "${members}\n" @ONLY)
  # As many files as there are sources: the plan never needs more (each source
  # joins a batch or opens one), so no edit and no fresh build waits for a
  # configure. An unused one is an empty unit.
  list(LENGTH batched slots)
  set(files)
  math(EXPR last "${slots} - 1")
  foreach(index RANGE ${last})
    list(APPEND files ${dir}/batch_${index}.cpp)
  endforeach()
  add_custom_command(
    OUTPUT ${files}
    COMMAND ${CMAKE_COMMAND} -DCTAGS=${QUARROW_CTAGS} -DMEMBERS=${dir}/members.txt -DHEADERS=${QUARROW_UNITY_HEADERS}
            -DOUT=${dir} -DSLOTS=${slots} -DBATCH=${size} -P ${QUARROW_UNITY_PLAN}
    DEPENDS ${batched} ${dir}/members.txt ${QUARROW_UNITY_PLAN} ${QUARROW_UNITY_HEADERS}
    COMMENT "Placing the sources of ${name} in unity batches"
    VERBATIM)
  # GCC takes a batch's sources for headers and warns that their own
  # anonymous-namespace types reach types with linkage (test fixtures, a
  # class's private state), which in a source of its own is no fault.
  set_source_files_properties(${files} PROPERTIES COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  set_property(GLOBAL APPEND PROPERTY QUARROW_UNITY_FILES ${files})
  set(${var} ${alone} ${files} PARENT_SCOPE)
endfunction()

# The sources a batch file of a build tree includes (the fuzz build reads the
# native build's batches to learn which sources a linked batch object holds).
function(quarrow_batch_members var batch_file)
  get_filename_component(dir ${batch_file} DIRECTORY)
  file(STRINGS ${batch_file} lines REGEX "^#include \"")
  set(out)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^#include \"(.*)\"$" "\\1" rel "${line}")
    get_filename_component(path ${dir}/${rel} ABSOLUTE)
    list(APPEND out ${path})
  endforeach()
  set(${var} ${out} PARENT_SCOPE)
endfunction()
