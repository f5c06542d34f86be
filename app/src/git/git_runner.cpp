#include "git/git_runner.hpp"

#include "platform/nul_text.hpp"
#include "platform/owned_threads.hpp"
#include "platform/path_text.hpp"
#include "process/git_command.hpp"
#include "process/streamed_run.hpp"
#include "process/utf8_text.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::git {

Expected<process::TargetRunOutput> run_git_output(const process::WorkspaceTarget& target,
                                                  const std::vector<std::string>& args, GitOutput form) {
  auto spec = process::git_command_on_target(target, args);
  if (!spec) return std::move(spec).take_error();
  auto ran = process::run_to_completion(std::move(*spec));
  if (!ran) return Error{scrub_url_credentials(ran.error())};
  return process::TargetRunOutput{form == GitOutput::paths ? path_for_page(ran->stdout_bytes)
                                                           : process::decode_utf8_lossy(ran->stdout_bytes),
                                  process::decode_utf8_lossy(ran->stderr_bytes), ran->exit_code == 0};
}

Expected<process::TargetRunOutput> stream_git_output(const process::WorkspaceTarget& target,
                                                     const std::vector<std::string>& args,
                                                     const std::function<void(std::string_view)>& on_stdout) {
  auto spec = process::git_command_on_target(target, args);
  if (!spec) return std::move(spec).take_error();
  auto ran = process::run_streaming_stdout(std::move(*spec), on_stdout);
  if (!ran) return Error{scrub_url_credentials(ran.error())};
  return process::TargetRunOutput{{}, process::decode_utf8_lossy(ran->stderr_bytes), ran->exit_code == 0};
}

std::string_view succeeded_stdout(const Expected<process::TargetRunOutput>& ran) {
  return ran && ran->success ? std::string_view(ran->stdout_text) : std::string_view();
}

std::vector<Expected<process::TargetRunOutput>> run_git_outputs(
    const process::WorkspaceTarget& target, const std::vector<std::vector<std::string>>& runs,
    GitOutput form) {
  std::vector<Expected<process::TargetRunOutput>> outputs(runs.size(), Error{"git did not run"});
  if (std::holds_alternative<process::RemoteTarget>(target) || runs.size() < 2) {
    for (std::size_t i = 0; i < runs.size(); ++i) outputs[i] = run_git_output(target, runs[i], form);
    return outputs;
  }
  OwnedThreads threads;
  for (std::size_t i = 1; i < runs.size(); ++i)
    threads.start([&, i](std::stop_token) { outputs[i] = run_git_output(target, runs[i], form); });
  outputs[0] = run_git_output(target, runs[0], form);
  threads.join();
  return outputs;
}

namespace {

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// Where the authority of an address ends: its path, query, fragment, a blank
// or a quote, whatever comes first.
bool ends_authority(char c) {
  return c == '/' || c == '?' || c == '#' || c == '\'' || c == '"' || c == '<' || c == '>' ||
         static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

Status run_git_on_target(const process::WorkspaceTarget& target, const std::vector<std::string>& args) {
  auto out = run_git_output(target, args);
  if (!out) return std::move(out).take_error();
  if (out->success) return {};
  return Error{scrub_url_credentials(process::command_failure_text(*out, "git command failed"))};
}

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
    std::size_t scheme = sep;
    while (scheme > i && is_scheme_char(text[scheme - 1])) --scheme;
    const std::size_t authority = sep + 3;
    std::size_t end = authority;
    while (end < text.size() && !ends_authority(text[end])) ++end;
    const std::size_t at = text.substr(authority, end - authority).rfind('@');
    out.append(text, i, authority - i);
    if (scheme < sep && at != std::string_view::npos) {
      out += "***";
      i = authority + at;
    } else {
      i = authority;
    }
  }
  out.append(text.substr(i));
  return out;
}

Status refuse_git_value(std::string_view value, std::string_view label) {
  if (!value.empty() && value.front() == '-')
    return Error{std::string(label) + " must not begin with \"-\"."};
  if (holds_nul(value)) return Error{std::string(label) + " must not contain NUL characters."};
  return {};
}

std::string trim_text(std::string_view text) { return records::trim_unicode_whitespace(text); }

}  // namespace quarrow::git
