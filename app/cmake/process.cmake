# Process: the python3 functions every script run on a workspace target starts with.
include(${CMAKE_CURRENT_LIST_DIR}/embedded_scripts.cmake)
quarrow_embed_scripts(process ${CMAKE_CURRENT_SOURCE_DIR}/src/process/scripts/page_paths.py
  ${CMAKE_CURRENT_SOURCE_DIR}/src/process/scripts/held_folders.py
  ${CMAKE_CURRENT_SOURCE_DIR}/src/process/scripts/host_trash.py
  ${CMAKE_CURRENT_SOURCE_DIR}/src/process/scripts/host_run.py)
