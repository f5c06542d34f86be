# Unity batches: an area's sources (and its tests) compile a few to a unit, so
# the record, JSON and standard headers most of a unit's time goes to are parsed
# once a batch instead of once a file. The batch files include their sources by
# paths relative to themselves, so ccache still hits across clones. Off until
# every area and test builds and passes in batches (the list below is partial).
option(QUARROW_UNITY "Compile the sources in batches (unity build)" OFF)
set(QUARROW_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")

# Sources kept out of the batches, relative to app/: each defines a file-local
# name that another source of its batch defines too.
set(QUARROW_UNITY_ALONE
  tests/storage/storage_invoke_test.cpp
  tests/core/startup_test.cpp
  tests/runtimes/codex_item_blocks_test.cpp
  tests/runtimes/token_usage_test.cpp
  tests/chat/chat_message_block_test.cpp
  tests/git/git_history_test.cpp
  tests/workspace/code_intel_symbol_test.cpp
  tests/turns/gemini_long_turns_test.cpp
  tests/turns/claude_failing_models_test.cpp
  tests/automation/cron_test.cpp
  tests/providers/provider_http_test.cpp
  tests/shell/shell_rules_test.cpp
  src/automation/workflow_run_workers.cpp
  src/automation/run_engine.cpp
  src/automation/workflow_run_commands.cpp
  src/catalog/skill_folders.cpp
  src/process/ssh_test.cpp
  src/catalog/acp_memory_commands.cpp
  src/process/workspace_target.cpp
  src/catalog/capability_options.cpp
  src/workspace/file_name_search.cpp
  src/workspace/workspace_tree.cpp
  src/workspace/folder_completion.cpp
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
