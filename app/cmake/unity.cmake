# Unity batches: an area's sources (and its tests) compile a few to a unit, so
# the record, JSON and standard headers most of a unit's time goes to are parsed
# once a batch instead of once a file. The batch files include their sources by
# paths relative to themselves, so ccache still hits across clones. Sources of
# one area never define the same file-local name (app/check_unity.cmake, run by
# scripts/check), so a source in a batch sees the names it would see alone.
option(QUARROW_UNITY "Compile the sources in batches (unity build)" ON)
set(QUARROW_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")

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

# quarrow_batch_sources(<var> <name>): replaces the sources in <var> with the
# batch files of <name> and the sources kept alone.
function(quarrow_batch_sources var name)
  if(NOT QUARROW_UNITY)
    return()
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
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/unity/${name})
  set(files)
  set(content)
  set(count 0)
  set(index 0)
  list(LENGTH batched total)
  foreach(source IN LISTS batched)
    file(RELATIVE_PATH rel ${dir} ${source})
    string(APPEND content "#include \"${rel}\"\n")
    math(EXPR count "${count} + 1")
    math(EXPR total "${total} - 1")
    if(count EQUAL QUARROW_UNITY_BATCH OR total EQUAL 0)
      set(file ${dir}/batch_${index}.cpp)
      file(CONFIGURE OUTPUT ${file} CONTENT "// Generated: one unity batch.\n${content}" @ONLY)
      list(APPEND files ${file})
      set(content)
      set(count 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  # GCC takes a batch's sources for headers and warns that their own
  # anonymous-namespace types reach types with linkage (test fixtures, a
  # class's private state), which in a source of its own is no fault.
  if(files)
    set_source_files_properties(${files} PROPERTIES COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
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
