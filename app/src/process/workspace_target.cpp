/*
 * Turns a workspace id or project root into a target, builds the command that runs a program
 * there, and runs it within bounds. Local and remote targets part ways in build_target_command:
 * one gets a plain launch in its root, the other a shell script carried by ssh. Both then meet
 * again in two runners, one with input and one without, which register the run for the page's stop
 * and turn a stop, a passed bound or an ssh failure into an error. The Python helpers are ordinary
 * runs of python3 on top of these.
 */
#include "process/workspace_target.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>

#include "platform/ascii_text.hpp"
#include "platform/folder_access.hpp"
#include "platform/nul_text.hpp"
#include "process/input_run.hpp"
#include "process/remote_environment.hpp"
#include "process/target_cancel.hpp"
#include "process/utf8_text.hpp"
#include "records/record_helpers.hpp"
#include "records/record_kit.hpp"

namespace quarrow::process {

namespace {
constexpr const char* kPythonHelperFailed = "Python helper failed for the workspace target.";

using records::trim_unicode_whitespace;

// The kind is compared trimmed and without regard to case, so " SSH " counts as ssh; whatever else
// is stored means a local folder.
bool is_ssh_kind(const std::string& kind) { return ascii_iequal(trim_unicode_whitespace(kind), "ssh"); }

std::string removed_text(const WorkspaceRow& w) {
  // Names the folder as resolution would: the remote path, or the root path when the row has none.
  const std::string where = is_ssh_kind(w.location_kind)
                                ? "SSH 主机上的 " + w.remote_path.value_or(w.root_path) + "（连接 " +
                                      w.connection_id.value_or("") + "）"
                                : w.root_path;
  return "工作区已删除：" + where + " 已于 " + w.removed_at.value_or("") +
         " 从项目列表中删除，不会再为它在任何地方运行或写入。";
}
}  // namespace

Expected<std::optional<std::string>> workspace_removal(const WorkspaceTargetSources& sources,
                                                       const std::string& workspace_id) {
  auto row = sources.load_workspace(workspace_id);
  if (!row.ok()) return Error{row.error()};
  // An unknown id and a workspace still stored both give an empty answer; only a failed lookup is
  // an error.
  if (!*row || !(*row)->removed_at) return std::optional<std::string>{};
  return std::optional<std::string>(removed_text(**row));
}

std::string target_folder(const WorkspaceTarget& target) {
  if (const auto* local = std::get_if<LocalTarget>(&target)) return local->root;
  return std::get<RemoteTarget>(target).remote_path;
}

// Tries the sources in order: the id's row, the given project root, the state's root. An id that
// names no row falls through to the next source, but a row that was found settles the matter, so
// an SSH row with no usable connection fails instead of falling back to a local folder.
Expected<RunTarget> resolve_run_target(const WorkspaceTargetSources& sources,
                                       const std::optional<std::string>& workspace_id,
                                       const std::optional<std::string>& project_root) {
  // Trimming only decides whether the id is blank; the lookup gets it unchanged.
  if (workspace_id && !trim_unicode_whitespace(*workspace_id).empty()) {
    auto row = sources.load_workspace(*workspace_id);
    if (!row.ok()) return Error{row.error()};
    if (*row) {
      const WorkspaceRow& w = **row;
      // Checked before the kind, so that a removed workspace is refused whether it was local or on
      // a host.
      if (w.removed_at) return Error{removed_text(w)};
      if (!is_ssh_kind(w.location_kind)) return RunTarget(LocalTarget{w.root_path});
      if (!w.connection_id) return Error{"Remote workspace is missing connectionId."};
      auto connection = sources.find_connection(*w.connection_id);
      if (!connection.ok()) return Error{connection.error()};
      if (!*connection) return Error{"SSH connection not found for workspace."};
      return RunTarget(RemoteTarget{w.remote_path ? *w.remote_path : w.root_path, std::move(**connection)});
    }
  }
  if (project_root && !trim_unicode_whitespace(*project_root).empty()) {
    // The path later goes to system calls as a C string, which would end at the NUL and name
    // another folder.
    if (holds_nul(*project_root)) return Error{kNulInPathMessage};
    return RunTarget(LocalTarget{*project_root});
  }
  auto root = sources.project_root();
  if (!root.ok()) return Error{root.error()};
  return RunTarget(LocalTarget{*root});
}

Expected<WorkspaceTarget> resolve_workspace_target(const WorkspaceTargetSources& sources,
                                                   const std::optional<std::string>& workspace_id,
                                                   const std::optional<std::string>& project_root) {
  auto target = resolve_run_target(sources, workspace_id, project_root);
  if (!target) return std::move(target).take_error();
  return target->where();
}

std::optional<std::string> cli_program_on(const RunTarget& target, std::string_view cli_id,
                                          const std::optional<std::string>& detected) {
  if (target.on_this_machine()) return detected;
  return normalize_cli_id(std::string(cli_id));
}

Expected<LaunchSpec> cli_command(const RunTarget& target, const std::string& program,
                                 const std::vector<std::string>& args) {
  // Checked before the command is built, so a bad local folder is reported in its own words. A
  // remote target passes here at once, since its folder is only entered by the script on the host.
  if (auto folder = require_workspace_folder(target.where()); !folder) return Error{folder.error()};
  return build_target_command(target.where(), program, args);
}

Status require_workspace_folder(const WorkspaceTarget& target) {
  const auto* local = std::get_if<LocalTarget>(&target);
  if (!local) return {};
  struct stat st {};
  // stat follows links, so a link to a folder is accepted as one.
  if (::stat(local->root.c_str(), &st) != 0) {
    // ENOTDIR means that a part of the path before its end is not a folder, so the root cannot
    // exist either and gets the same words as ENOENT. Other errors, such as EACCES, say nothing
    // about existence and are worded from errno.
    if (errno == ENOENT || errno == ENOTDIR)
      return Error{"工作区目录 " + local->root + " 已不存在；请打开一个存在的目录。"};
    return Error{folder_entry_failure(local->root, errno)};
  }
  if (!S_ISDIR(st.st_mode)) return Error{"工作区路径 " + local->root + " 不是目录。"};
  return require_enterable_folder(local->root);
}

// Builds the script in three steps: settle REMOTE_COMMAND, enter the folder, run the program. For
// "git" with "status" in "/srv/app", the lookup of git comes first, then cd to /srv/app, then the
// command words "$REMOTE_COMMAND" 'status' as exec_owned_on_host wraps them.
std::string remote_program_script(const std::string& remote_path, const std::string& program,
                                  const std::vector<std::string>& args, HostRun kind) {
  std::string script;
  // A name with a slash is taken as a path and not looked up. Since the cd comes before the run, a
  // relative one such as "bin/tool" is found from the workspace folder.
  if (program.find('/') != std::string::npos) {
    script = "REMOTE_COMMAND=" + sh_single_quote(program);
  } else {
    // A failed lookup ends the script with 127 before the cd, its message on standard error, where
    // command_failure_text looks first.
    script = "REMOTE_COMMAND=$(resolve_remote_command " + sh_single_quote(program) +
             ") || { printf '%s\\n' " + sh_single_quote(std::string(kRemoteCommandNotFound) + program) +
             " >&2; exit 127; }";
  }
  std::string words = "\"$REMOTE_COMMAND\"";
  // Each argument is quoted by itself, so the host's shell hands it on as one word, spaces and
  // all.
  for (const auto& a : args) words += " " + sh_single_quote(a);
  // The && matters: if the folder cannot be entered, the program does not run in whatever folder
  // the login started in.
  return script + "; cd " + sh_single_quote(remote_path) + " && " + exec_owned_on_host(words, kind);
}

// A local command is put together without running anything, but a remote one may first have to ask
// the host for its environment, so this call can wait and can fail for reasons of the connection.
Expected<LaunchSpec> build_target_command(const WorkspaceTarget& target, const std::string& program,
                                          const std::vector<std::string>& args, HostRun kind) {
  if (const auto* local = std::get_if<LocalTarget>(&target)) {
    LaunchSpec spec;
    spec.program = program;
    spec.args = args;
    spec.cwd = local->root;
    spec.finishes_after_owner = kind == HostRun::finishes_writes;
    apply_child_environment(spec);
    return spec;
  }
  const auto& remote = std::get<RemoteTarget>(target);
  // Asking the host for its environment is a call on it too: the page's stop ends it.
  CancellableRun asking(target, run_kinds(target));
  auto environment = remote_environment(remote.connection, asking.token());
  if (!environment.ok()) return Error{environment.error()};
  auto spec = build_ssh_command(
      remote.connection,
      RemoteScript::in(*environment, remote_program_script(remote.remote_path, program, args, kind)), false);
  // Set on the local ssh process as well, so that a write is marked at both ends: here on the
  // launch, and on the host through the kind given to the script.
  if (spec) spec->finishes_after_owner = kind == HostRun::finishes_writes;
  return spec;
}

// With no cancel from a caller, a local run is ended only by these bounds, while a remote one also
// ends on the page's stop.
Expected<TargetRunOutput> run_on_workspace_target(const WorkspaceTarget& target, const std::string& program,
                                                  const std::vector<std::string>& args) {
  return run_on_workspace_target(target, program, args,
                                 RunBounds(Deadline{kTargetRunDeadline}, OutputCap{kTargetOutputCap}));
}

namespace {

// Takes the command as an Expected so that callers can pass a failed build straight in; its error
// comes back and nothing is started.
Expected<TargetRunOutput> run_bounded_on_target(const WorkspaceTarget& target, Expected<LaunchSpec> spec,
                                                const RunBounds& bounds) {
  if (!spec.ok()) return Error{spec.error()};
  spec->stdin_mode = Stdio::Null;
  // Copied now because the spec is moved into the run below, while the failure text still needs
  // the name.
  const std::string name = spec->program;
  // A call carried by ssh can wait on a host that says nothing: the page's
  // stop ends it, as the caller's own cancel does.
  CancellableRun held(target, run_kinds(target), bounds.cancel());
  // The bounds are rebuilt only to swap the token: held's stops both on the caller's cancel and on
  // the page's stop. The limit keeps its sort, idle or deadline, and its length.
  const RunBounds run_bounds =
      bounds.idle() ? RunBounds(IdleLimit{bounds.limit()}, OutputCap{bounds.cap()}, held.token())
                    : RunBounds(Deadline{bounds.limit()}, OutputCap{bounds.cap()}, held.token());
  auto ran = run_to_completion(std::move(*spec), run_bounds);
  if (!ran.ok()) return Error{ran.error()};
  // The order of these checks picks the error. The page's stop has its own message; a cancel by
  // the caller leaves cancelled_as false and goes on to bound_failure_text. The exit status is
  // looked at last, since a run that was ended early has none that speaks for the program.
  if (ran->cancelled && held.cancelled_as(RunKind::remote_call)) return Error{kRemoteCallCancelled};
  if (auto why = bound_failure_text(name, run_bounds, *ran)) return Error{*why};
  if (auto why = ssh_failure(target, ran->exit_code, ran->stderr_bytes)) return Error{*why};
  // A nonzero status is no error here: it comes back as success false with both texts, for the
  // caller to judge.
  return TargetRunOutput{decode_utf8_lossy(ran->stdout_bytes), decode_utf8_lossy(ran->stderr_bytes),
                         ran->exit_code == 0};
}

Expected<TargetRunOutput> run_with_input_on_target(const WorkspaceTarget& target, Expected<LaunchSpec> spec,
                                                   std::string_view input) {
  if (!spec.ok()) return Error{spec.error()};
  const std::string name = spec->program;
  CancellableRun held(target, run_kinds(target));
  auto ran = run_with_input(std::move(*spec), input, kTargetRunDeadline, {},
                            KeptOutput{kTargetOutputCap, kTargetOutputCap}, held.token());
  if (!ran.ok()) return Error{ran.error()};
  // No kind to check here: held has no outer token, and a local run has no kind and is not held,
  // so only the page's stop on a remote target can cancel.
  if (ran->cancelled) return Error{kRemoteCallCancelled};
  const RunBounds bounds(Deadline{kTargetRunDeadline}, OutputCap{kTargetOutputCap});
  if (ran->timed_out) return Error{*bound_failure_text(name, bounds, *ran)};
  // The cut is put into a fresh output with nothing else set, so that bound_failure_text words it
  // as a passed cap. Its answer is used unchecked, here and for the timeout, so it must give a
  // text for both.
  if (ran->stdout_cut) {
    CapturedOutput cut;
    cut.output_cut = true;
    return Error{*bound_failure_text(name, bounds, cut)};
  }
  if (ran->input_error) return Error{*ran->input_error};
  if (auto why = ssh_failure(target, ran->exit_code, ran->stderr_bytes)) return Error{*why};
  // The signal counts too: a program ended by one has not succeeded, whatever the exit code holds.
  return TargetRunOutput{decode_utf8_lossy(ran->stdout_bytes), decode_utf8_lossy(ran->stderr_bytes),
                         ran->exit_code == 0 && ran->signal == 0};
}

}  // namespace

Expected<TargetRunOutput> run_on_workspace_target(const WorkspaceTarget& target, const std::string& program,
                                                  const std::vector<std::string>& args,
                                                  const RunBounds& bounds) {
  return run_bounded_on_target(target, build_target_command(target, program, args), bounds);
}

Expected<TargetRunOutput> run_cli_on_target(const RunTarget& target, const std::string& program,
                                            const std::vector<std::string>& args, const RunBounds& bounds) {
  auto spec = cli_command(target, program, args);
  // A CLI's npm wrapper may die and leave its worker holding the pipes.
  if (spec) spec->ends_with_leader = true;
  return run_bounded_on_target(target.where(), std::move(spec), bounds);
}

Expected<TargetRunOutput> run_on_workspace_target_with_input(const WorkspaceTarget& target,
                                                             const std::string& program,
                                                             const std::vector<std::string>& args,
                                                             std::string_view input) {
  return run_with_input_on_target(target, build_target_command(target, program, args), input);
}

namespace scripts {
// Without extern, a const at namespace scope would be local to this source file and could not
// refer to a definition elsewhere.
extern const std::string_view page_paths_py;
extern const std::string_view held_folders_py;
}  // namespace scripts

namespace {

// Every helper starts with the page-path functions and the held folders, so
// each names files in the page's form and writes beneath its root whichever
// area wrote it.
std::vector<std::string> python_arguments(const std::string& script, const std::vector<std::string>& args) {
  // The newlines keep the last line of one part from running into the first line of the next. With
  // -c, Python puts "-c" in sys.argv[0], so the script finds its first argument at sys.argv[1].
  std::string body(scripts::page_paths_py);
  body += '\n';
  body += scripts::held_folders_py;
  body += '\n';
  body += script;
  std::vector<std::string> full = {"-c", std::move(body)};
  full.insert(full.end(), args.begin(), args.end());
  return full;
}

}  // namespace

Status run_python_helper(const WorkspaceTarget& target, const std::string& script,
                         const std::vector<std::string>& args, std::optional<std::string_view> input) {
  // These helpers write (a save, a new item, a trash, a discard): such a run
  // finishes whatever happens to this program or its connection.
  auto spec =
      build_target_command(target, "python3", python_arguments(script, args), HostRun::finishes_writes);
  // An empty input is still an input and takes the first path; only an absent one gives the script
  // a null standard input.
  auto out =
      input ? run_with_input_on_target(target, std::move(spec), *input)
            : run_bounded_on_target(target, std::move(spec),
                                    RunBounds(Deadline{kTargetRunDeadline}, OutputCap{kTargetOutputCap}));
  if (!out.ok()) return Error{out.error()};
  if (!out->success) return Error{command_failure_text(*out, kPythonHelperFailed)};
  return {};
}

// Unlike run_python_helper, this leaves a nonzero status to the caller and runs as
// HostRun::ends_with_connection, so it suits helpers that read.
Expected<TargetRunOutput> run_python_on_target(const WorkspaceTarget& target, const std::string& script,
                                               const std::vector<std::string>& args,
                                               const RunBounds& bounds) {
  return run_on_workspace_target(target, "python3", python_arguments(script, args), bounds);
}

Expected<nlohmann::json> run_workspace_python_helper(const WorkspaceTarget& target, const std::string& script,
                                                     const std::vector<std::string>& args,
                                                     std::optional<std::string_view> input) {
  const auto full = python_arguments(script, args);
  auto out = input ? run_on_workspace_target_with_input(target, "python3", full, *input)
                   : run_on_workspace_target(target, "python3", full);
  if (!out.ok()) return Error{out.error()};
  // The status is checked before the output is parsed, so a failing script is reported in its own
  // words and not as bad JSON.
  if (!out->success) return Error{command_failure_text(*out, kPythonHelperFailed)};
  const std::string text = trim_unicode_whitespace(out->stdout_text);
  auto parsed = records::parse_json_text(text);
  if (!parsed.ok()) {
    std::string message = "Failed to parse workspace helper output: " + parsed.error();
    // The text that would not parse goes into the message; when nothing was printed, that part is
    // left out.
    if (!text.empty()) message += " | output: " + text;
    return Error{message};
  }
  return std::move(*parsed);
}

std::optional<std::string> ssh_failure(const WorkspaceTarget& target, int exit_code,
                                       std::string_view stderr_bytes) {
  // ssh passes on the remote program's status and keeps 255 for its own errors. So 1 from a remote
  // grep gives nothing here, 255 gives ssh's words, and 255 from a local program stays that
  // program's own status.
  if (exit_code != 255 || !std::holds_alternative<RemoteTarget>(target)) return std::nullopt;
  std::string words = trim_unicode_whitespace(decode_utf8_lossy(stderr_bytes));
  return words.empty() ? std::string("ssh 连接失败，未给出原因。") : words;
}

// Blank text counts as none: with only a newline on standard error and "no such item" on standard
// output, the answer is "no such item".
std::string command_failure_text(const TargetRunOutput& output, const std::string& fallback) {
  if (auto e = trim_unicode_whitespace(output.stderr_text); !e.empty()) return e;
  if (auto o = trim_unicode_whitespace(output.stdout_text); !o.empty()) return o;
  return fallback;
}

}  // namespace quarrow::process
