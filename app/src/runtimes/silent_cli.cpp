#include "runtimes/silent_cli.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "platform/ids.hpp"
#include "platform/unique_fd.hpp"
#include "process/input_run.hpp"
#include "process/ssh_command.hpp"
#include "process/utf8_text.hpp"
#include "records/record_helpers.hpp"
#include "runtimes/cli_driver.hpp"
#include "runtimes/internal/cli_stderr.hpp"
#include "runtimes/internal/turn_text_bound.hpp"
#include "runtimes/one_shot_lines.hpp"

namespace quarrow::runtimes {

namespace {

using records::trim_unicode_whitespace;
using records::trim_unicode_whitespace_end;

// Codex's last-message file: read once (within the reply's bound) and
// removed, whatever it held. A file that is missing, unreadable or not UTF-8
// is no last message.
std::string take_last_message(const std::string& path, std::size_t kept) {
  std::string bytes;
  bool readable = false;
  if (UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)); fd) {
    readable = true;
    char buf[8192];
    for (;;) {
      const ssize_t n = ::read(fd.get(), buf, sizeof buf);
      if (n > 0) {
        bytes.append(buf, static_cast<std::size_t>(n));
        if (bytes.size() > kept) break;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        readable = n == 0;
        break;
      }
    }
  }
  ::unlink(path.c_str());
  bytes = within_bound(std::move(bytes), kept);
  if (!readable || !process::is_valid_utf8(bytes)) return {};
  return trim_unicode_whitespace(bytes);
}

std::string exit_status_text(const process::CapturedOutput& out) {
  if (out.signal != 0) return "terminated by signal " + std::to_string(out.signal);
  return "exit code: " + std::to_string(out.exit_code);
}

std::string combine_outputs(const std::string& out, const std::string& err) {
  if (trim_unicode_whitespace(err).empty()) return out;
  if (trim_unicode_whitespace(out).empty()) return err;
  return std::string(trim_unicode_whitespace_end(out)) + "\n" + std::string(trim_unicode_whitespace_end(err));
}

}  // namespace

Expected<SilentCliResult> run_silent_cli(const SilentCliRequest& request) {
  if (request.turn && request.turn->end_requested.load()) return Error{process::kTurnEndedBeforeStart};
  const std::string& cli = request.cli_id;
  std::string last_message_path;
  const CliDriver* driver = find_cli_driver(cli);
  // A host's CLI cannot write to this machine's folder: there the reply is
  // its standard output.
  if (driver && driver->silent_reply_in_file && request.target.on_this_machine()) {
    // In this process's private folder: no other account can read or plant it.
    auto folder = process::private_temp_dir();
    if (!folder) return Error{"Failed to prepare silent agent output: " + folder.error()};
    last_message_path = *folder + "/" + cli + "-" + new_uuid() + ".txt";
  }
  auto args = build_silent_cli_args(cli, false, request.overrides, last_message_path);
  if (!args) return std::move(args).take_error();

  auto spec = process::cli_command(request.target, request.program, *args);
  if (!spec) return std::move(spec).take_error();
  const auto attach = [&](const process::ProcessHandlePtr& child) {
    if (request.turn)
      process::attach_turn_process(*request.turn,
                                   process::PlainProcessControl{cli, child->id(), child, false});
  };
  // One byte past the reply's bound, so that its cut shows.
  const process::KeptOutput kept{request.kept_reply_bytes + 1, kStderrKeptBytes};
  auto ran = process::run_with_input(std::move(*spec), request.prompt,
                                     std::chrono::milliseconds(request.time_limit_ms), attach, kept);
  if (request.turn) process::detach_turn_process(*request.turn);
  std::string last_message = last_message_path.empty()
                                 ? std::string()
                                 : take_last_message(last_message_path, request.kept_reply_bytes);
  if (!ran) return std::move(ran).take_error();

  if (ran->timed_out) {
    return Error{cli + " handoff timed out after " + std::to_string(request.time_limit_ms / 1000) +
                 " seconds."};
  }
  if (auto why = process::ssh_failure(request.target.where(), ran->exit_code, ran->stderr_bytes))
    return Error{*why};
  if (ran->input_error) return Error{"Failed to send handoff prompt to " + cli + ": " + *ran->input_error};
  const std::string out =
      within_bound(process::decode_utf8_lossy(ran->stdout_bytes), request.kept_reply_bytes);
  const std::string err = without_noise(process::decode_utf8_lossy(ran->stderr_bytes),
                                        driver ? driver->stderr_noise : StderrNoise{});
  const std::string combined = trim_unicode_whitespace(combine_outputs(out, err));
  if (ran->exit_code != 0) {
    // The CLI may echo the prompt (Codex does): only the end of what it said
    // goes into the error, without the prompt's lines.
    std::string tail = cli_stderr_tail(combined, request.prompt);
    if (tail.empty()) return Error{cli + " exited with " + exit_status_text(*ran)};
    return Error{std::move(tail)};
  }
  SilentCliResult result;
  result.final_text = last_message.empty() ? trim_unicode_whitespace(out) : std::move(last_message);
  result.combined_output = combined;
  return result;
}

}  // namespace quarrow::runtimes
