#pragma once
// The python3 scripts the git views run on SSH hosts, compiled in from
// scripts/*.py.

#include <string>
#include <string_view>

namespace quarrow::git::scripts {

// A script that runs git on the host, after the reads' rules (git_reads.py and
// Quarrow's read options): it calls read_only(args) for each read.
std::string with_git_reads(std::string_view script);

extern const std::string_view git_reads_py;
extern const std::string_view git_overview_py;
extern const std::string_view git_history_py;
extern const std::string_view git_commit_details_py;
extern const std::string_view git_branches_py;
extern const std::string_view git_discard_py;
extern const std::string_view work_tree_fingerprint_py;

}  // namespace quarrow::git::scripts
