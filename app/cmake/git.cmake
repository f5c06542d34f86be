# Git: the python3 scripts of SSH workspaces.
include(${CMAKE_CURRENT_LIST_DIR}/embedded_scripts.cmake)
quarrow_embed_scripts(git
  ${CMAKE_CURRENT_SOURCE_DIR}/src/git/scripts/git_reads.py
  ${CMAKE_CURRENT_SOURCE_DIR}/src/git/scripts/git_overview.py
  ${CMAKE_CURRENT_SOURCE_DIR}/src/git/scripts/git_history.py
  ${CMAKE_CURRENT_SOURCE_DIR}/src/git/scripts/git_commit_details.py
  ${CMAKE_CURRENT_SOURCE_DIR}/src/git/scripts/git_branches.py
  ${CMAKE_CURRENT_SOURCE_DIR}/src/git/scripts/git_discard.py
  ${CMAKE_CURRENT_SOURCE_DIR}/src/git/scripts/work_tree_fingerprint.py)

# The GitHub lists: one GET each through libcurl.
find_package(CURL REQUIRED)
target_link_libraries(quarrow_git PRIVATE CURL::libcurl)
