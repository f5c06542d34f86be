#pragma once
// The one way the git views and actions run git: on the workspace target, with
// no terminal to prompt on and no credential of a remote address in any text
// they hand on.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"
#include "process/workspace_target.hpp"

namespace quarrow::git {

// How a run's standard output becomes text: lossy UTF-8, or for listings of
// paths the page's exact form (platform/path_text.hpp).
enum class GitOutput { text, paths };

// The finished run with both outputs decoded, or the start's error text.
Expected<process::TargetRunOutput> run_git_output(const process::WorkspaceTarget& target,
                                                  const std::vector<std::string>& args,
                                                  GitOutput form = GitOutput::text);

// The same run with its standard output handed to `on_stdout` piece by piece
// as it arrives (on a reader thread) and left out of the result.
Expected<process::TargetRunOutput> stream_git_output(const process::WorkspaceTarget& target,
                                                     const std::vector<std::string>& args,
                                                     const std::function<void(std::string_view)>& on_stdout);

// Runs that do not depend on each other, each answered as run_git_output
// answers, in the order asked. On this machine they run at once; on an SSH
// host one after another, so a view never opens several connections at once.
std::vector<Expected<process::TargetRunOutput>> run_git_outputs(
    const process::WorkspaceTarget& target, const std::vector<std::vector<std::string>>& runs,
    GitOutput form = GitOutput::text);

// The standard output of a run that succeeded, else the empty text.
std::string_view succeeded_stdout(const Expected<process::TargetRunOutput>& ran);

// Success, or the run's failure text (trimmed stderr, else stdout, else
// "git command failed"), credentials scrubbed.
Status run_git_on_target(const process::WorkspaceTarget& target, const std::vector<std::string>& args);
// Standard output of a successful run, untrimmed; nothing otherwise.
std::optional<std::string> capture_git_on_target(const process::WorkspaceTarget& target,
                                                 const std::vector<std::string>& args);
// The same trimmed; nothing when blank.
std::optional<std::string> capture_git_trimmed_on_target(const process::WorkspaceTarget& target,
                                                         const std::vector<std::string>& args);

// Every "scheme://user:secret@host" in `text` becomes "scheme://***@host".
std::string scrub_url_credentials(std::string_view text);

// Refuses a page value git would not take as the page meant it: one that
// begins with "-" (`<label> must not begin with "-".`, an option to git) or
// holds a NUL (`<label> must not contain NUL characters.`, cut there).
Status refuse_git_value(std::string_view value, std::string_view label);

// Unicode white space trimmed at both ends.
std::string trim_text(std::string_view text);

}  // namespace quarrow::git
