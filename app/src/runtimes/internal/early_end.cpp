/*
 * Tells why a CLI turn stopped before its final event and packs that into a CliTurnFailure.
 * ended_by_itself gives the process a short grace time and reads its exit code. early_end_text
 * turns that code, or its absence, into one sentence and adds the CLI's last line of error output.
 * early_end puts this text beside whatever content and blocks had already streamed, so the partial
 * reply is kept.
 */
#include "runtimes/internal/early_end.hpp"

#include <string.h>

#include <csignal>

#include "process/process_tree.hpp"
#include "runtimes/internal/cli_stderr.hpp"

namespace quarrow::runtimes {

namespace {

// Trailing line ends go first, so "a\nb\n" gives "b" and not an empty line; text made of line ends
// alone gives "".
std::string last_line(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  const auto at = text.rfind('\n');
  return std::string(at == std::string_view::npos ? text : text.substr(at + 1));
}

std::string signal_name(int signal) {
  const char* abbrev = ::sigabbrev_np(signal);
  return abbrev ? std::string("SIG") + abbrev : "信号 " + std::to_string(signal);
}

}  // namespace

std::optional<std::int32_t> ended_by_itself(const process::ProcessHandlePtr& process,
                                            std::chrono::milliseconds grace) {
  // No process, or one still running when the grace time is over, gives none, which early_end_text
  // words as a closed output.
  if (!process || !process->wait_exit_until(std::chrono::steady_clock::now() + grace)) return std::nullopt;
  auto ended = process->try_wait();
  if (!ended || !*ended) return std::nullopt;
  return static_cast<std::int32_t>(**ended);
}

std::string early_end_text(std::string_view cli_name, std::optional<std::int32_t> exit_code,
                           std::string_view stderr_text, std::string_view prompt) {
  const std::string name(cli_name);
  std::string text;
  if (process::this_run_is_ending()) {
    // Quarrow's own quit ended the CLI: the CLI is not to blame.
    text = "Quarrow 退出，结束了 " + name + "，本轮在完成前中断。";
  } else if (!exit_code) {
    // By the shell convention a code of 128 plus n means death by signal n: 137 gives 9, SIGKILL.
    // Codes 129 to 192 are read this way.
    text = name + " 在本轮完成前关闭了输出，Quarrow 已结束它；回复可能不完整。";
  } else if (*exit_code > 128 && *exit_code < 128 + 65) {
    text = name + " 在本轮完成前被 " + signal_name(*exit_code - 128) + " 结束（退出码 " +
           std::to_string(*exit_code) + "）；回复可能不完整。";
  } else if (*exit_code == 0) {
    text = name + " 在本轮完成前退出（退出码 0），没有给出本轮的结束事件；回复可能不完整。";
  } else {
    text = name + " 在本轮完成前退出（退出码 " + std::to_string(*exit_code) + "）；回复可能不完整。";
  }
  const std::string said = last_line(cli_stderr_tail(stderr_text, prompt));
  if (!said.empty()) text += "\n" + name + " 最后的错误输出：" + said;
  return text;
}

CliTurnFailure early_end(std::string_view cli_name, std::optional<std::int32_t> exit_code,
                         std::string_view stderr_text, std::string_view prompt, std::string partial_content,
                         std::vector<chat::ChatMessageBlock> blocks, std::optional<std::string> session_id) {
  CliTurnFailure failure;
  failure.error = early_end_text(cli_name, exit_code, stderr_text, prompt);
  failure.partial_content = std::move(partial_content);
  failure.blocks = std::move(blocks);
  failure.ended_early = true;
  failure.exit_code = exit_code;
  failure.session_id = std::move(session_id);
  return failure;
}

}  // namespace quarrow::runtimes
