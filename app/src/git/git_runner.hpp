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
// paths the page's exact form (platform/path_text.hpp), or the bytes as git
// wrote them for a reader that cuts paths and text out of one output (a
// commit's details); it makes each piece the page's text with page_path or
// page_text, the only ways a git reader decodes what git printed.
enum class GitOutput { text, paths, bytes };

// The page's exact form of a path git printed.
std::string page_path(std::string_view bytes);
// Text that names no file (a message, a patch), invalid sequences as U+FFFD.
std::string page_text(std::string_view bytes);

// The finished run with both outputs decoded, or the start's error text, or
// the bound it met ("git did not answer within N s.", "git's output was cut
// at N MB.", "git was cancelled."). Network commands run while they are not
// silent and until cancel_network_git.
// With `cap`, at most that much of standard output is kept: a run cut there
// answers what came before, with `cut` set (and no success).
Expected<process::TargetRunOutput> run_git_output(const process::WorkspaceTarget& target,
                                                  const std::vector<std::string>& args,
                                                  std::optional<std::size_t> cap = std::nullopt,
                                                  GitOutput form = GitOutput::text);
Expected<process::TargetRunOutput> run_git_output(const process::WorkspaceTarget& target,
                                                  const std::vector<std::string>& args, GitOutput form);

// The same run with its standard output handed to `on_stdout` piece by piece
// as it arrives (on a reader thread) and left out of the result.
Expected<process::TargetRunOutput> stream_git_output(const process::WorkspaceTarget& target,
                                                     const std::vector<std::string>& args,
                                                     const std::function<void(std::string_view)>& on_stdout);

// A run with `input` on git's standard input (revisions for --stdin). Output
// past git's cap is cut, and the run then is no success.
Expected<process::TargetRunOutput> run_git_output_with_input(const process::WorkspaceTarget& target,
                                                             const std::vector<std::string>& args,
                                                             std::string_view input,
                                                             GitOutput form = GitOutput::text);

// Cancels every network git run in flight on the target (its whole tree
// ends); gives how many there were.
std::size_t cancel_network_git(const process::WorkspaceTarget& target);

// Runs that do not depend on each other, each answered as run_git_output
// answers, in the order asked. On this machine they run at once; on an SSH
// host one after another, so a view never opens several connections at once.
std::vector<Expected<process::TargetRunOutput>> run_git_outputs(
    const process::WorkspaceTarget& target, const std::vector<std::vector<std::string>>& runs,
    std::optional<std::size_t> cap = std::nullopt, GitOutput form = GitOutput::text);
std::vector<Expected<process::TargetRunOutput>> run_git_outputs(
    const process::WorkspaceTarget& target, const std::vector<std::vector<std::string>>& runs,
    GitOutput form);
// The same, each run with its own text on standard input (none when empty).
std::vector<Expected<process::TargetRunOutput>> run_git_outputs(
    const process::WorkspaceTarget& target, const std::vector<std::vector<std::string>>& runs,
    const std::vector<std::string>& inputs);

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

// Files over this size git counts as binary where it would diff them only to
// count their lines (the panel's counts): a 500 MB dump is not diffed to be
// listed.
inline constexpr std::string_view kBigFileOption = "core.bigFileThreshold=64m";
// Git hashes such a file by compressing it as it would to store it, which is
// most of the panel's time with a large file changed; a count that stores
// nothing need not compress.
inline constexpr std::string_view kCountOnlyOption = "core.compression=0";
// A file's diff or patch over either bound is answered as too large to show,
// and is never read whole.
inline constexpr std::size_t kDiffTextLimit = std::size_t{2} << 20;
inline constexpr std::size_t kDiffLineLimit = 50000;
// Whether a patch (cut at kDiffTextLimit or not) is over either bound.
bool patch_too_large(std::string_view patch, bool cut);

// Every "scheme://user:secret@host" in `text` becomes "scheme://***@host".
std::string scrub_url_credentials(std::string_view text);

// Refuses a page value git would not take as the page meant it: one that
// begins with "-" (`<label> must not begin with "-".`, an option to git) or
// holds a NUL (`<label> must not contain NUL characters.`, cut there).
Status refuse_git_value(std::string_view value, std::string_view label);

// Unicode white space trimmed at both ends.
std::string trim_text(std::string_view text);

}  // namespace quarrow::git
