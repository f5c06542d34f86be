/*
 * Tests a saved connection by logging in once with a probe script and turning the outcome into a
 * result record. test_ssh_connection_within fills in defaults on its own copy, runs the probe
 * under a time and output limit, and then sorts the outcome. Unusable input and runs stopped by a
 * limit come back as an Error, while a refused login or an incomplete probe gives a result with
 * texts in `errors`. When the refusal concerns the host key, unknown_host_key starts a second ssh
 * run to learn the key for its message.
 */
#include "process/ssh_test.hpp"

#include <chrono>
#include <thread>

#include "platform/ids.hpp"
#include "process/remote_environment.hpp"
#include "process/utf8_text.hpp"
#include "records/record_helpers.hpp"
#include "records/record_kit.hpp"

namespace quarrow::process {

namespace {
using records::trim_unicode_whitespace;
}  // namespace

// Recognises the case by ssh's own English wording and gives nothing for any other text, so the
// caller can fall back to the plain stderr.
std::optional<std::string> unknown_host_key(const SshConnectionConfig& c, std::string_view ssh_stderr) {
  if (ssh_stderr.find("Host key verification failed") == std::string_view::npos) return std::nullopt;
  const std::string host = trim_unicode_whitespace(c.host);
  const std::string user = trim_unicode_whitespace(c.username);
  // The command is for the user to copy. Ports 0 and 22 are left out as the default: port 2222
  // gives "ssh -p 2222 user@host", port 22 just "ssh user@host".
  const std::string command =
      "ssh " + (c.port != 0 && c.port != 22 ? "-p " + std::to_string(c.port) + " " : std::string()) +
      (trim_unicode_whitespace(c.proxy_jump).empty() ? ""
                                                     : "-J " + trim_unicode_whitespace(c.proxy_jump) + " ") +
      user + "@" + host;
  // ssh names the key it was shown before it refuses it; nothing runs there.
  std::string key;
  // The key line is part of ssh's verbose output, hence a fresh run with "-v". If it fails, `key`
  // stays empty and the message simply leaves the key out.
  if (auto spec = build_ssh_command(c, RemoteScript::own_login_shell("true"), false); spec.ok()) {
    spec->args.insert(spec->args.begin(), "-v");
    spec->stdin_mode = Stdio::Null;
    // These 20 seconds are separate from the limit of the test that led here, so the whole call
    // can last longer than limit_ms.
    auto ran = run_to_completion(
        std::move(*spec), RunBounds(Deadline{std::chrono::seconds(20)}, OutputCap{std::size_t{1} << 20}));
    constexpr std::string_view kShown = "Server host key: ";
    if (ran.ok()) {
      const std::string err = decode_utf8_lossy(ran->stderr_bytes);
      if (auto at = err.find(kShown); at != std::string::npos) {
        // From "Server host key: ssh-ed25519 SHA256:abc" this keeps "ssh-ed25519 SHA256:abc".
        // Without a line end `end` is npos, and substr clamps the large count to the rest of the
        // text.
        const auto end = err.find_first_of("\r\n", at);
        key = trim_unicode_whitespace(
            std::string_view(err).substr(at + kShown.size(), end - at - kShown.size()));
      }
    }
  }
  return "SSH 主机 " + host + " 的主机密钥还不认识" + (key.empty() ? std::string() : "（" + key + "）") +
         "，连接没有继续。请先在终端里运行 " + command +
         " 连接一次，核对主机给出的指纹无误后接受它，再回来测试连接。";
}

std::string serialize_ssh_connection_test_result(const SshConnectionTestResult& result) {
  return records::to_json_compact(result);
}

// Host and username are checked here because check_ssh_word accepts empty values; the remaining
// blanks get defaults instead of errors.
Expected<SshConnectionTestResult> test_ssh_connection_within(SshConnectionConfig c, std::uint64_t limit_ms) {
  if (trim_unicode_whitespace(c.host).empty()) return Error{"SSH host is required."};
  if (trim_unicode_whitespace(c.username).empty()) return Error{"SSH username is required."};
  if (records::trim_unicode_whitespace(c.id).empty()) c.id = make_id("ssh");
  if (records::trim_unicode_whitespace(c.name).empty()) c.name = trim_unicode_whitespace(c.host);
  if (records::trim_unicode_whitespace(c.remote_shell).empty()) c.remote_shell = "bash";
  if (c.port == 0) c.port = 22;
  // An unknown mode becomes "agent", which add_ssh_connection_options runs with BatchMode=yes and
  // no key option.
  if (c.auth_mode != "password" && c.auth_mode != "identityFile") c.auth_mode = "agent";
  if (c.auth_mode == "identityFile" && trim_unicode_whitespace(c.identity_file).empty()) {
    return Error{"SSH identity file is required for identity-file auth."};
  }
  if (c.auth_mode == "password" && c.password.empty())
    return Error{"SSH password is required for password auth."};

  auto spec = build_ssh_command(c, environment_probe_script(), false);
  if (!spec.ok()) return Error{spec.error()};
  // Nobody can answer here, so a read from stdin has to end at once instead of using up the time
  // limit.
  spec->stdin_mode = Stdio::Null;
  // The probe prints a few short lines; anything near the cap is no answer.
  const RunBounds bounds(Deadline{std::chrono::milliseconds(limit_ms)}, OutputCap{std::size_t{1} << 20});
  auto waited = run_to_completion(std::move(*spec), bounds);
  if (!waited.ok()) return Error{waited.error()};
  const std::string& out_bytes = waited->stdout_bytes;
  const std::string& err_bytes = waited->stderr_bytes;

  // Handled ahead of the general bound check so that the message can carry what ssh had said so
  // far. The decoding is lossy because a stopped run may end in the middle of a character.
  if (waited->timed_out) {
    const std::string err = trim_unicode_whitespace(decode_utf8_lossy(err_bytes));
    std::string message = "SSH test timed out after " + std::to_string(limit_ms) + "ms";
    if (!err.empty()) message += ".\n\nstderr:\n" + err;
    return Error{message};
  }
  if (auto why = bound_failure_text("ssh", bounds, *waited)) return Error{*why};
  if (!is_valid_utf8(out_bytes) || !is_valid_utf8(err_bytes))
    return Error{"stream did not contain valid UTF-8"};

  SshConnectionTestResult result;
  // ssh exits with 255 for its own errors and otherwise passes on the status of the remote
  // command.
  if (waited->exit_code == 255) {
    const std::string err = trim_unicode_whitespace(err_bytes);
    if (auto unknown = unknown_host_key(c, err)) {
      // The host answered with a key, so it is reachable, but no login took place and authOk stays
      // false.
      result.reachable = true;
      result.errors.push_back(*unknown);
      return result;
    }
    // Both flags stay false for every other ssh failure, including a login that the host turned
    // down.
    result.errors.push_back(err.empty() ? "SSH connection failed." : err);
    return result;
  }
  // Logged in: whatever else fails is the host's shell's, said in its words.
  result.reachable = result.authOk = true;
  auto probe = read_environment_probe(out_bytes, err_bytes);
  if (!probe.ok()) {
    result.errors.push_back(probe.error());
    return result;
  }
  // An empty value counts as not found, so the optional fields never hold an empty string from
  // here.
  auto found = [&](const char* name) -> std::optional<std::string> {
    auto at = probe->found.find(name);
    if (at == probe->found.end() || at->second.empty()) return std::nullopt;
    return at->second;
  };
  if (!probe->shell.empty()) result.shell = probe->shell;
  result.platform = found("platform");
  result.pythonOk = found("python").has_value();
  result.detectedCliPaths.codex = found("codex");
  result.detectedCliPaths.claude = found("claude");
  result.detectedCliPaths.gemini = found("gemini");
  // A missing environment does not discard the paths and platform found above; its reason is only
  // added to the errors. A result can therefore have authOk set and still list errors.
  if (probe->environment) {
    remember_remote_environment(c, *probe->environment);
    end_runs_of_ended_lives(c, *probe);
  } else {
    result.errors.push_back(probe->failure);
  }
  if (!result.pythonOk) result.errors.push_back("Remote host did not expose python3 in PATH.");
  return result;
}

Expected<SshConnectionTestResult> test_ssh_connection(SshConnectionConfig connection) {
  return test_ssh_connection_within(std::move(connection), kSshTestLimitMs);
}

}  // namespace quarrow::process
