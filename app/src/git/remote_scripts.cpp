/*
 * Builds the Python source for a remote run: Quarrow's git read options as assignments, then
 * git_reads_py, then the caller's script, so the names are bound before the code below them runs.
 */
#include "git/remote_scripts.hpp"

#include "process/git_command.hpp"
#include "process/no_hooks_folder.hpp"

namespace quarrow::git::scripts {

namespace {

template <class List>
std::string python_list(const List& words) {
  // The bracket makes the size 1, so the first word gets no comma: a and b give ["a", "b"]. Words
  // go in unescaped and must hold no quote or backslash.
  std::string out = "[";
  for (std::string_view word : words) {
    if (out.size() > 1) out += ", ";
    out.append("\"").append(word).append("\"");
  }
  return out + "]";
}

}  // namespace

std::string with_git_reads(std::string_view script) {
  std::string out = "GIT_READ_HOOKS = \"core.hooksPath=" + std::string(process::kHostNoHooksPath) + "\"\n";
  out += "GIT_READ_CONFIG = " + python_list(process::kGitReadConfig) + "\n";
  out += "GIT_READ_GLOBAL_OPTIONS = " + python_list(process::kGitReadGlobalOptions) + "\n";
  out += "GIT_READ_DIFF_OPTIONS = " + python_list(process::kGitReadDiffOptions) + "\n";
  out += "GIT_READ_STATUS_OPTIONS = " + python_list(process::kGitReadStatusOptions) + "\n";
  out += "GIT_DIFFING = set(" + python_list(process::kGitDiffing) + ")\n";
  out.append(git_reads_py).append("\n").append(script);
  return out;
}

}  // namespace quarrow::git::scripts
