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
};

// How resolution reaches the store, the settings and the application state;
// the application core fills these in (each takes and releases its own lock).
struct WorkspaceTargetSources {
  std::function<Expected<std::optional<WorkspaceRow>>(const std::string& workspace_id)> load_workspace;
  // The first saved connection whose id equals `connection_id` exactly.
  std::function<Expected<std::optional<SshConnectionConfig>>(const std::string& connection_id)>
      find_connection;
  std::function<Expected<std::string>()> project_root;
};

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

// The ready command of a program on the target: locally in the root with the
// child environment; remotely through ssh, the program looked up on the host
// (status 127 and "Command not found in remote PATH: <name>" when missing).
Expected<LaunchSpec> build_target_command(const WorkspaceTarget& target, const std::string& program,
                                          const std::vector<std::string>& args);
// The remote script of build_target_command, after the preamble.
std::string remote_program_script(const std::string& remote_path, const std::string& program,
                                  const std::vector<std::string>& args);

// Past kTargetRunDeadline or kTargetOutputCap the run's tree is ended and the
// error says which ("<program> did not answer within N s.", ...); remotely the
// program named is ssh.
Expected<TargetRunOutput> run_on_workspace_target(const WorkspaceTarget& target, const std::string& program,
                                                  const std::vector<std::string>& args);
// The same within the caller's bounds: its deadline, its cap, its cancel.
Expected<TargetRunOutput> run_on_workspace_target(const WorkspaceTarget& target, const std::string& program,
                                                  const std::vector<std::string>& args,
                                                  const RunBounds& bounds);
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
// on the script's standard input).
Status run_python_helper(const WorkspaceTarget& target, const std::string& script,
                         const std::vector<std::string>& args,
                         std::optional<std::string_view> input = std::nullopt);
// The run of a helper within the caller's bounds (its deadline, cap and
// cancel), for one that answers by its own output.
Expected<TargetRunOutput> run_python_on_target(const WorkspaceTarget& target, const std::string& script,
                                               const std::vector<std::string>& args, const RunBounds& bounds);
Expected<nlohmann::json> run_workspace_python_helper(const WorkspaceTarget& target, const std::string& script,
                                                     const std::vector<std::string>& args);

// Trimmed stderr, else trimmed stdout, else the fall-back sentence.
std::string command_failure_text(const TargetRunOutput& output, const std::string& fallback);

// ssh's own failure: on a remote target, status 255 says ssh, not the program
// it ran, failed (the host could not be reached or stopped answering). Its
// words, for the call to fail with, so that no caller reads it as the
// program's "no"; nothing on this machine or for any other status.
std::optional<std::string> ssh_failure(const WorkspaceTarget& target, int exit_code,
                                       std::string_view stderr_bytes);

}  // namespace quarrow::process
