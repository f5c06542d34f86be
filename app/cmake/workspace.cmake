# Workspace: its tests compare the code-walk tool with git and ripgrep.
if(TARGET test_workspace)
  add_dependencies(test_workspace code-walk)
endif()
