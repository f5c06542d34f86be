#pragma once
// The python3 scripts the git views run on SSH hosts, compiled in from
// scripts/*.py.

#include <string_view>

namespace quarrow::git::scripts {

extern const std::string_view git_overview_py;
extern const std::string_view git_history_py;
extern const std::string_view git_commit_details_py;
extern const std::string_view git_branches_py;
extern const std::string_view git_discard_py;
extern const std::string_view work_tree_fingerprint_py;

}  // namespace quarrow::git::scripts
