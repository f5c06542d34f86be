# Workspace: PCRE2 serves the code-intelligence patterns and is used only here.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
target_link_libraries(quarrow_workspace PRIVATE PkgConfig::PCRE2)
# The 8-bit library, for every source that includes pcre2.h (the unity batches share one definition).
target_compile_definitions(quarrow_workspace PRIVATE PCRE2_CODE_UNIT_WIDTH=8)
# Its tests compare the code-walk tool with git and ripgrep.
if(TARGET test_workspace)
  quarrow_link_after(test_workspace code-walk)
endif()
# GIO, where present, asks the file manager on the session bus to show a file.
pkg_check_modules(QUARROW_WORKSPACE_GIO IMPORTED_TARGET gio-2.0)
if(QUARROW_WORKSPACE_GIO_FOUND)
  target_link_libraries(quarrow_workspace PRIVATE PkgConfig::QUARROW_WORKSPACE_GIO)
  target_compile_definitions(quarrow_workspace PRIVATE QUARROW_HAVE_GIO=1)
endif()

# The python3 scripts of SSH workspaces.
include(${CMAKE_CURRENT_LIST_DIR}/embedded_scripts.cmake)
quarrow_embed_scripts(workspace
  ${CMAKE_CURRENT_SOURCE_DIR}/src/workspace/scripts/list_workspace_entries.py
  ${CMAKE_CURRENT_SOURCE_DIR}/src/workspace/scripts/workspace_file_index.py
  ${CMAKE_CURRENT_SOURCE_DIR}/src/workspace/scripts/search_workspace_files.py
  ${CMAKE_CURRENT_SOURCE_DIR}/src/workspace/scripts/search_workspace_text.py
  ${CMAKE_CURRENT_SOURCE_DIR}/src/workspace/scripts/workspace_script_prelude.py
  ${CMAKE_CURRENT_SOURCE_DIR}/src/workspace/scripts/preview_workspace_file.py
  ${CMAKE_CURRENT_SOURCE_DIR}/src/workspace/scripts/save_workspace_file.py
  ${CMAKE_CURRENT_SOURCE_DIR}/src/workspace/scripts/create_workspace_file.py
  ${CMAKE_CURRENT_SOURCE_DIR}/src/workspace/scripts/create_workspace_directory.py
  ${CMAKE_CURRENT_SOURCE_DIR}/src/workspace/scripts/trash_workspace_item.py
  ${CMAKE_CURRENT_SOURCE_DIR}/src/workspace/scripts/restore_workspace_items.py)
