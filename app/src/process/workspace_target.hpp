#pragma once
// Where a workspace lives (a local folder, or a folder on an SSH host) and how
// programs and the embedded Python helpers run there.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/expected.hpp"
#include "process/child_process.hpp"
#include "process/host_runs.hpp"
#include "process/ssh_command.hpp"

namespace quarrow::process {

struct LocalTarget {
  std::string root;
};

struct RemoteTarget {
  std::string remote_path;         // used unchanged
  SshConnectionConfig connection;  // a copy taken at resolution
};

using WorkspaceTarget = std::variant<LocalTarget, RemoteTarget>;

// The folder a target's programs run in: the local root or the remote path.
std::string target_folder(const WorkspaceTarget& target);

// The fields of a stored workspace row that resolution reads.
struct WorkspaceRow {
  std::string root_path;
  std::string location_kind;
  std::optional<std::string> connection_id;
  std::optional<std::string> remote_path;
  // Set when the id names a workspace the user removed (its tombstone): when it went.
  std::optional<std::string> removed_at;
};

// How resolution reaches the store, the settings and the application state;
// the application core fills these in (each takes and releases its own lock).
struct WorkspaceTargetSources {
  // The stored row the id names, or the tombstone of a removed one (removed_at set).
  std::function<Expected<std::optional<WorkspaceRow>>(const std::string& workspace_id)> load_workspace;
  // The first saved connection whose id equals `connection_id` exactly.
  std::function<Expected<std::optional<SshConnectionConfig>>(const std::string& connection_id)>
      find_connection;
  std::function<Expected<std::string>()> project_root;
};

class RunTarget;

// The refusal of everything that names a removed workspace ("工作区已删除：..."
// with where it was and when it went); none for an id of a stored workspace or
// of none. Resolution refuses with it, and the automation's definitions of the
// workspace show and skip with it.
Expected<std::optional<std::string>> workspace_removal(const WorkspaceTargetSources& sources,
                                                       const std::string& workspace_id);

// The one resolution of a workspace's target: the stored row the id names (an
// SSH row with a copy of its saved connection), else the project root given,
// else the state's; an id of a removed workspace is refused (workspace_removal),
// never run on this machine. Every CLI and agent run starts from its answer.
Expected<RunTarget> resolve_run_target(const WorkspaceTargetSources& sources,
                                       const std::optional<std::string>& workspace_id,
                                       const std::optional<std::string>& project_root);

// Where a CLI or an agent runs for a workspace, as resolve_run_target found
// it. Nothing else makes one, so no run can pick a folder of this machine for
// a workspace that lives on a host.
class RunTarget {
 public:
  const WorkspaceTarget& where() const { return where_; }
  bool on_this_machine() const { return std::holds_alternative<LocalTarget>(where_); }
  // The folder its programs run in: the local root or the remote path.
  std::string folder() const { return target_folder(where_); }

 private:
  explicit RunTarget(WorkspaceTarget where) : where_(std::move(where)) {}
  friend Expected<RunTarget> resolve_run_target(const WorkspaceTargetSources&,
                                                const std::optional<std::string>&,
                                                const std::optional<std::string>&);
  WorkspaceTarget where_;
};

// The same resolution for the calls that run git and helper scripts there.
Expected<WorkspaceTarget> resolve_workspace_target(const WorkspaceTargetSources& sources,
                                                   const std::optional<std::string>& workspace_id,
                                                   const std::optional<std::string>& project_root);

// Fails when a local target's folder is gone, is no folder or cannot be
// listed and entered, in words that say so; a CLI started there would fail
// only with the system's bare text.
Status require_workspace_folder(const WorkspaceTarget& target);

// A program run on a workspace target (a listing, a save, a helper script)
// ends here, and keeps this much of each stream.
inline constexpr std::chrono::milliseconds kTargetRunDeadline{std::chrono::seconds(60)};
inline constexpr std::size_t kTargetOutputCap = std::size_t{64} << 20;

struct TargetRunOutput {
  std::string stdout_text;  // lossy UTF-8, not trimmed
  std::string stderr_text;
  bool success = false;
  // Standard output was cut at the cap the caller gave and the run ended
  // there; what came before it is kept.
  bool cut = false;
};

// What a host answers for a program its search path does not find, before the name.
inline constexpr std::string_view kRemoteCommandNotFound = "Command not found in remote PATH: ";

// The ready command of a program on the target: locally in the root with the
// child environment; remotely through ssh, the program looked up on the host
// (status 127 and kRemoteCommandNotFound with the name when missing).
// On a host the program runs as a tree Quarrow owns there (host_runs.hpp); a
// write (`kind`) also finishes after this program's end (finishes_after_owner).
Expected<LaunchSpec> build_target_command(const WorkspaceTarget& target, const std::string& program,
                                          const std::vector<std::string>& args,
                                          HostRun kind = HostRun::ends_with_connection);
// The program a CLI starts as on its target: on this machine the path its
// detection found (none without one); on an SSH host its own name, which the
// host's search path finds.
std::optional<std::string> cli_program_on(const RunTarget& target, std::string_view cli_id,
                                          const std::optional<std::string>& detected);
// The ready command of a CLI or an agent on its target, the only way one is
// made above this layer: build_target_command's, after a local folder was
// found to be one that can be entered (require_workspace_folder).
Expected<LaunchSpec> cli_command(const RunTarget& target, const std::string& program,
                                 const std::vector<std::string>& args);
// The remote script of build_target_command, after the preamble.
std::string remote_program_script(const std::string& remote_path, const std::string& program,
                                  const std::vector<std::string>& args,
                                  HostRun kind = HostRun::ends_with_connection);

// Past kTargetRunDeadline or kTargetOutputCap the run's tree is ended and the
// error says which ("<program> did not answer within N s.", ...); remotely the
// program named is ssh.
Expected<TargetRunOutput> run_on_workspace_target(const WorkspaceTarget& target, const std::string& program,
                                                  const std::vector<std::string>& args);
// The same within the caller's bounds: its deadline, its cap, its cancel.
Expected<TargetRunOutput> run_on_workspace_target(const WorkspaceTarget& target, const std::string& program,
                                                  const std::vector<std::string>& args,
                                                  const RunBounds& bounds);
// A CLI's own listing run on its target, as run_on_workspace_target runs a
// program within the caller's bounds; its tree ends with its leader.
Expected<TargetRunOutput> run_cli_on_target(const RunTarget& target, const std::string& program,
                                            const std::vector<std::string>& args, const RunBounds& bounds);
// The same with `input` on the program's standard input (on a remote target,
// ssh's own, which carries it to the program): content too large, or too
// private, for an argument.
Expected<TargetRunOutput> run_on_workspace_target_with_input(const WorkspaceTarget& target,
                                                             const std::string& program,
                                                             const std::vector<std::string>& args,
                                                             std::string_view input);

// The python helpers run `script` after the page-path functions
// (scripts/page_paths.py: as_text gives the page's form of a name, from_page
// the name a page's path stands for) and held_folder (scripts/held_folders.py:
// a folder opened from a root following no link).
// python3 -c <script> <args...> on the target, for scripts that answer only by
// their status: success, or the failure text of the run (with `input`, if any,
// on the script's standard input). Such a script writes the user's files (a
// save, a new item, a trash, a discard): it finishes whatever happens to this
// program (LaunchSpec::finishes_after_owner).
Status run_python_helper(const WorkspaceTarget& target, const std::string& script,
                         const std::vector<std::string>& args,
                         std::optional<std::string_view> input = std::nullopt);
// The run of a helper within the caller's bounds (its deadline, cap and
// cancel), for one that answers by its own output.
Expected<TargetRunOutput> run_python_on_target(const WorkspaceTarget& target, const std::string& script,
                                               const std::vector<std::string>& args, const RunBounds& bounds);
Expected<nlohmann::json> run_workspace_python_helper(const WorkspaceTarget& target, const std::string& script,
                                                     const std::vector<std::string>& args,
                                                     std::optional<std::string_view> input = std::nullopt);

// Trimmed stderr, else trimmed stdout, else the fall-back sentence.
std::string command_failure_text(const TargetRunOutput& output, const std::string& fallback);

// ssh's own failure: on a remote target, status 255 says ssh, not the program
// it ran, failed (the host could not be reached or stopped answering). Its
// words, for the call to fail with, so that no caller reads it as the
// program's "no"; nothing on this machine or for any other status.
std::optional<std::string> ssh_failure(const WorkspaceTarget& target, int exit_code,
                                       std::string_view stderr_bytes);

}  // namespace quarrow::process
