# Workspace: PCRE2 serves the code-intelligence patterns and is used only here.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
target_link_libraries(quarrow_workspace PRIVATE PkgConfig::PCRE2)
# Its tests compare the code-walk tool with git and ripgrep.
if(TARGET test_workspace)
  add_dependencies(test_workspace code-walk)
endif()
