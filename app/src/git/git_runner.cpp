/*
 * Runs git on a local or SSH target within time and output bounds and turns the result into text,
 * a status or an optional. Plain and streamed runs share one bounded runner, while runs that feed
 * stdin have their own path; both register with the target's cancellation before they start. A
 * batch of runs builds on these and keeps its answers in the order asked. An Expected error means
 * that the run itself failed or was stopped, whereas a git command that exits nonzero normally
 * comes back as output with success false. The remaining helpers mask credentials in messages,
 * refuse unfit values and judge patch size.
 */
#include "git/git_runner.hpp"

#include <stop_token>
#include <variant>

#include "platform/nul_text.hpp"
#include "platform/owned_threads.hpp"
#include "platform/path_text.hpp"
#include "process/git_command.hpp"
#include "process/input_run.hpp"
#include "process/streamed_run.hpp"
#include "process/target_cancel.hpp"
#include "process/utf8_text.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::git {

namespace {

// A streamed log is handed on as it comes, not kept, so its cap is wider.
constexpr std::size_t kGitStreamCap = std::size_t{1} << 30;

// Runs git once and sorts out the ways a run can end. The order of the checks decides which
// message a caller sees: a stop of the workspace's calls first, then a cut the caller asked for,
// then a broken bound, then an SSH failure.
Expected<process::CapturedOutput> run_bounded_git(const process::WorkspaceTarget& target,
                                                  const std::vector<std::string>& args,
                                                  const std::function<void(std::string_view)>* on_stdout,
                                                  std::optional<std::size_t> cap) {
  // Network git stops with the dialogs' cancel; any git on a host with the
  // page's stop of that workspace's calls.
  process::CancellableRun held(
      target,
      process::run_kinds(
          target, process::is_network_git(args) ? static_cast<unsigned>(process::RunKind::network_git) : 0u));
  auto bounds = process::git_run_bounds(args, held.token());
  auto spec = process::git_command_on_target(target, args, bounds);
  if (!spec) {
    // Building the command can fail because the call was stopped, so the stop is looked for first
    // and reported in place of the build's own error.
    if (held.cancelled_as(process::RunKind::remote_call)) return Error{process::kRemoteCallCancelled};
    return Error{scrub_url_credentials(spec.error())};
  }
  if (on_stdout)
    bounds = process::RunBounds(process::Deadline{bounds.limit()}, process::OutputCap{kGitStreamCap});
  if (cap) bounds = process::RunBounds(process::Deadline{bounds.limit()}, process::OutputCap{*cap});
  auto ran = on_stdout ? process::run_streaming_stdout(std::move(*spec), bounds, *on_stdout)
                       : process::run_to_completion(std::move(*spec), bounds);
  if (!ran) return Error{scrub_url_credentials(ran.error())};
  // Answers just a stop of the workspace's calls. A stop of network git goes on to the checks
  // below.
  if (ran->cancelled && held.cancelled_as(process::RunKind::remote_call))
    return Error{process::kRemoteCallCancelled};
  // A cut the caller asked for is an answer: the output so far.
  if (cap && ran->output_cut) return ran;
  if (auto why = process::bound_failure_text("git", bounds, *ran)) return Error{*why};
  if (auto why = process::ssh_failure(target, ran->exit_code, ran->stderr_bytes))
    return Error{scrub_url_credentials(*why)};
  // A nonzero exit that no check above claims is still returned as a run, since git also uses exit
  // codes as answers; "diff --quiet" exits with 1 when there are changes.
  return ran;
}

}  // namespace

std::string page_path(std::string_view bytes) { return path_for_page(bytes); }

std::string page_text(std::string_view bytes) { return process::decode_utf8_lossy(bytes); }

Expected<process::TargetRunOutput> run_git_output(const process::WorkspaceTarget& target,
                                                  const std::vector<std::string>& args,
                                                  std::optional<std::size_t> cap, GitOutput form) {
  auto ran = run_bounded_git(target, args, nullptr, cap);
  if (!ran) return std::move(ran).take_error();
  // Bytes are moved out untouched, while text is decoded lossily and may not match the original
  // bytes. Anything that must be fed back to git exactly needs the bytes form.
  std::string out = form == GitOutput::paths   ? page_path(ran->stdout_bytes)
                    : form == GitOutput::bytes ? std::move(ran->stdout_bytes)
                                               : page_text(ran->stdout_bytes);
  // Cut output never counts as success, even with exit code 0, so a caller that wants the partial
  // text has to look at output_cut.
  return process::TargetRunOutput{std::move(out), page_text(ran->stderr_bytes),
                                  ran->exit_code == 0 && !ran->output_cut, ran->output_cut};
}

Expected<process::TargetRunOutput> run_git_output(const process::WorkspaceTarget& target,
                                                  const std::vector<std::string>& args, GitOutput form) {
  return run_git_output(target, args, std::nullopt, form);
}

// The counterpart of run_git_output for commands that read stdin. It does not go through
// run_bounded_git, so a change to the checks there has to be considered here too.
Expected<process::TargetRunOutput> run_git_output_with_input(const process::WorkspaceTarget& target,
                                                             const std::vector<std::string>& args,
                                                             std::string_view input, GitOutput form) {
  process::CancellableRun held(target, process::run_kinds(target));
  auto spec = process::git_command_on_target(target, args, process::git_run_bounds(args, held.token()));
  if (!spec) return Error{scrub_url_credentials(spec.error())};
  auto ran = process::run_with_input(std::move(*spec), input, process::git_run_bounds(args).limit(), {},
                                     process::KeptOutput{process::kGitOutputCap, process::kGitOutputCap},
                                     held.token());
  if (!ran) return Error{scrub_url_credentials(ran.error())};
  if (ran->cancelled) return Error{process::kRemoteCallCancelled};
  // Tested ahead of the exit code, so a failure to feed git is reported as such and not as
  // whatever git made of partial input.
  if (ran->input_error) return Error{*ran->input_error};
  if (auto why = process::ssh_failure(target, ran->exit_code, ran->stderr_bytes))
    return Error{scrub_url_credentials(*why)};
  std::string out = form == GitOutput::paths   ? page_path(ran->stdout_bytes)
                    : form == GitOutput::bytes ? std::move(ran->stdout_bytes)
                                               : page_text(ran->stdout_bytes);
  return process::TargetRunOutput{std::move(out), page_text(ran->stderr_bytes),
                                  ran->exit_code == 0 && ran->signal == 0 && !ran->stdout_cut,
                                  ran->stdout_cut};
}

Expected<process::TargetRunOutput> stream_git_output(const process::WorkspaceTarget& target,
                                                     const std::vector<std::string>& args,
                                                     const std::function<void(std::string_view)>& on_stdout) {
  auto ran = run_bounded_git(target, args, &on_stdout, std::nullopt);
  if (!ran) return std::move(ran).take_error();
  // The stdout text stays empty because on_stdout has already been given it; stderr is kept for
  // messages.
  return process::TargetRunOutput{{}, process::decode_utf8_lossy(ran->stderr_bytes), ran->exit_code == 0};
}

std::size_t cancel_network_git(const process::WorkspaceTarget& target) {
  return process::cancel_target_runs(target, process::RunKind::network_git);
}

// The view points into the passed result, so that result must outlive it. A failed run and a run
// that printed nothing both give an empty view.
std::string_view succeeded_stdout(const Expected<process::TargetRunOutput>& ran) {
  return ran && ran->success ? std::string_view(ran->stdout_text) : std::string_view();
}

namespace {

std::vector<Expected<process::TargetRunOutput>> run_all(const process::WorkspaceTarget& target,
                                                        const std::vector<std::vector<std::string>>& runs,
                                                        const std::vector<std::string>& inputs,
                                                        std::optional<std::size_t> cap, GitOutput form) {
  // Each slot starts out as an error and is overwritten by its own run. The size is fixed here, so
  // threads can write different slots without a lock and answer i belongs to run i.
  std::vector<Expected<process::TargetRunOutput>> outputs(runs.size(), Error{"git did not run"});
  auto one = [&](std::size_t i) {
    // Inputs pair with runs by index and may be fewer: with three runs and one input, the last two
    // run without stdin. An empty input also means none. The cap and form are not passed on to a
    // run with input.
    outputs[i] = i < inputs.size() && !inputs[i].empty()
                     ? run_git_output_with_input(target, runs[i], inputs[i])
                     : run_git_output(target, runs[i], cap, form);
  };
  // Runs on an SSH host go one after another, and fewer than two runs need no thread.
  if (std::holds_alternative<process::RemoteTarget>(target) || runs.size() < 2) {
    for (std::size_t i = 0; i < runs.size(); ++i) one(i);
    return outputs;
  }
  OwnedThreads threads;
  // The index is captured by value because the loop moves on while the thread runs. The calling
  // thread takes run 0 itself, so three runs start two threads.
  for (std::size_t i = 1; i < runs.size(); ++i) threads.start([&, i](std::stop_token) { one(i); });
  one(0);
  // The threads use this function's locals by reference, so they must finish before the outputs
  // are returned.
  threads.join();
  return outputs;
}

}  // namespace

std::vector<Expected<process::TargetRunOutput>> run_git_outputs(
    const process::WorkspaceTarget& target, const std::vector<std::vector<std::string>>& runs,
    std::optional<std::size_t> cap, GitOutput form) {
  return run_all(target, runs, {}, cap, form);
}

std::vector<Expected<process::TargetRunOutput>> run_git_outputs(
    const process::WorkspaceTarget& target, const std::vector<std::vector<std::string>>& runs,
    GitOutput form) {
  return run_all(target, runs, {}, std::nullopt, form);
}

std::vector<Expected<process::TargetRunOutput>> run_git_outputs(
    const process::WorkspaceTarget& target, const std::vector<std::vector<std::string>>& runs,
    const std::vector<std::string>& inputs) {
  return run_all(target, runs, inputs, std::nullopt, GitOutput::text);
}

namespace {

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// Where the authority of an address ends: its path, query, fragment, a blank
// or a quote, whatever comes first.
bool ends_authority(char c) {
  // Without the cast, bytes of UTF-8 text would be negative where char is signed, would compare
  // below the blank and would end the authority too early.
  return c == '/' || c == '?' || c == '#' || c == '\'' || c == '"' || c == '<' || c == '>' ||
         static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

Status run_git_on_target(const process::WorkspaceTarget& target, const std::vector<std::string>& args) {
  auto out = run_git_output(target, args);
  if (!out) return std::move(out).take_error();
  if (out->success) return {};
  // Git's messages can quote the remote's address, so the text is masked before it reaches the
  // caller.
  return Error{scrub_url_credentials(process::command_failure_text(*out, "git command failed"))};
}

// A successful run that prints nothing gives an empty string here, while the trimmed variant below
// turns blank output into nullopt.
std::optional<std::string> capture_git_on_target(const process::WorkspaceTarget& target,
                                                 const std::vector<std::string>& args) {
  auto out = run_git_output(target, args);
  if (!out || !out->success) return std::nullopt;
  return std::move(out->stdout_text);
}

std::optional<std::string> capture_git_trimmed_on_target(const process::WorkspaceTarget& target,
                                                         const std::vector<std::string>& args) {
  auto out = capture_git_on_target(target, args);
  if (!out) return std::nullopt;
  std::string trimmed = trim_text(*out);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::string scrub_url_credentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t sep = text.find("://", i);
    if (sep == std::string_view::npos) break;
    // Walks back over the scheme's characters but not past i, since text before i has already been
    // written out.
    std::size_t scheme = sep;
    while (scheme > i && is_scheme_char(text[scheme - 1])) --scheme;
    const std::size_t authority = sep + 3;
    std::size_t end = authority;
    while (end < text.size() && !ends_authority(text[end])) ++end;
    // The last "@" is used because a password may itself hold one: in "u:p@q@h" everything up to
    // the second is masked.
    const std::size_t at = text.substr(authority, end - authority).rfind('@');
    out.append(text, i, authority - i);
    if (scheme < sep && at != std::string_view::npos) {
      out += "***";
      i = authority + at;
    } else {
      i = authority;
    }
  }
  // Copies the tail after the last address, or the whole text when it has no "://".
  out.append(text.substr(i));
  return out;
}

// An empty value passes, so callers that need one must test for it. A NUL is refused because a
// program argument ends at its first NUL, and git would see a shorter value than the one checked.
Status refuse_git_value(std::string_view value, std::string_view label) {
  if (!value.empty() && value.front() == '-')
    return Error{std::string(label) + " must not begin with \"-\"."};
  if (holds_nul(value)) return Error{std::string(label) + " must not contain NUL characters."};
  return {};
}

std::string trim_text(std::string_view text) { return records::trim_unicode_whitespace(text); }

bool patch_too_large(std::string_view patch, bool cut) {
  // A cut patch counts as too large whatever its length, since its real size is unknown.
  if (cut || patch.size() > kDiffTextLimit) return true;
  std::size_t lines = 0;
  for (char c : patch)
    if (c == '\n' && ++lines > kDiffLineLimit) return true;
  return false;
}

}  // namespace quarrow::git
