/*
 * Runs one command with its output collected and shown live, and turns the result into a text or
 * an error. Two reader threads, one per pipe, split the bytes into lines, append them to a shared
 * buffer and pass them to the sink, while the calling thread waits for the process and both
 * streams. Only after the readers are joined is the outcome read, with a timeout reported ahead of
 * cut output and cut output ahead of the exit code. The checks worker wraps such a run and reports
 * through callbacks.
 */
#include "process/captured_run.hpp"

#include <atomic>
#include <chrono>
#include <memory>

#include "platform/poison_mutex.hpp"
#include "process/utf8_text.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::process {

namespace {

using SharedText = std::shared_ptr<PoisonMutex<std::string>>;

// Past the cap nothing more is kept or shown and the tree is ended once.
struct OutputLimit {
  ProcessHandlePtr process;
  std::atomic<bool> cut{false};
};

void take_line(const std::string& raw, const std::string& speaker, const SharedText& buffer,
               const TerminalLineSink& sink, OutputLimit& limit) {
  if (limit.cut.load()) return;
  // Lines that are not valid UTF-8 are kept, with U+FFFD in place of the bad bytes.
  std::string line = decode_utf8_lossy(raw);
  if (auto guard = buffer->lock(); guard.ok()) {
    // The extra 1 is the newline. With 16777200 bytes held, a line of 15 reaches the cap of
    // 16777216 exactly and is kept; a line of 16 would make 16777217 and cuts the run.
    if ((*guard)->size() + line.size() + 1 > kCapturedRunCap) {
      // exchange returns the earlier value, so of two readers that pass the cap only the first
      // starts the kill.
      if (!limit.cut.exchange(true)) limit.process->kill_tree();
      return;
    }
    (*guard)->append(line);
    (*guard)->push_back('\n');
  }
  // Called with the buffer unlocked and from both reader threads, so the sink must bear concurrent
  // calls, and its line order can differ from the buffer's.
  if (sink) sink(speaker, line);
}

void start_line_reader(OwnedThreads& readers, const std::shared_ptr<OpenStreams>& streams, UniqueFd fd,
                       const std::string& speaker, const SharedText& buffer, const TerminalLineSink& sink,
                       OutputLimit& limit) {
  // `speaker`, `sink` and `limit` are captured by reference and must outlive the reader thread.
  // Both stream callbacks share the splitter because finish() hands out the tail that feed() left.
  auto splitter = std::make_shared<LineSplitter>(
      [&speaker, buffer, &sink, &limit](std::string raw) { take_line(raw, speaker, buffer, sink, limit); });
  start_stream_reader(
      readers, streams, std::move(fd), [splitter](std::string_view piece) { splitter->feed(piece); },
      [splitter] { splitter->finish(); });
}

std::string exit_code_text(int code) {
  // Codes with the top bit set are shown as hex: -1 becomes "0xffffffff", while 3 stays "3".
  if (static_cast<std::uint32_t>(code) & 0x80000000u) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(code));
    return buf;
  }
  return std::to_string(code);
}

}  // namespace

Expected<std::string> run_captured_shell_command(CapturedRunRequest request) {
  LaunchSpec spec = std::move(request.command);
  if (!request.working_directory.empty()) spec.cwd = request.working_directory;
  // A command that reads its input sees the end at once instead of waiting for someone to type.
  spec.stdin_mode = Stdio::Null;
  spec.stdout_mode = Stdio::Pipe;
  spec.stderr_mode = Stdio::Pipe;
  // A one-shot CLI or a check whose leader died is over, whoever still holds its output.
  spec.ends_with_leader = true;
  apply_child_environment(spec);
  auto started = spawn_child(spec);
  if (!started.ok()) return Error{started.error()};
  SpawnedChild child = std::move(*started);
  if (!child.stdout_fd) return Error{"Failed to capture stdout"};
  if (!child.stderr_fd) return Error{"Failed to capture stderr"};

  // The kill only signals while the leader is unreaped, so it cannot race the wait below.
  std::stop_callback on_stop(request.stop, [process = child.process] { process->kill_tree(); });
  auto buffer = std::make_shared<PoisonMutex<std::string>>();
  const std::string system_speaker = "system";
  // The count must match the readers started below: each reports its stream closed once, and the
  // wait ends when it reaches zero.
  auto streams = std::make_shared<OpenStreams>(2);
  OutputLimit limit{child.process};
  Expected<WaitResult> waited = WaitResult{};
  {
    OwnedThreads readers;  // joined before the output is read
    start_line_reader(readers, streams, std::move(child.stdout_fd), request.speaker, buffer, request.on_line,
                      limit);
    start_line_reader(readers, streams, std::move(child.stderr_fd), system_speaker, buffer, request.on_line,
                      limit);
    // The limit covers the output too, should the leader's end not end what
    // it left holding a pipe (no pidfds).
    waited = wait_for_run(*child.process, *streams, std::chrono::milliseconds(request.limit_ms));
    // Once joined, no reader can still change the buffer or the cut flag, both read below.
    readers.stop_and_join();
  }
  if (!waited.ok()) return Error{waited.error()};
  if (waited->timed_out) return Error{"Process timed out after " + std::to_string(request.limit_ms) + "ms"};
  if (limit.cut.load()) {
    CapturedOutput cut;
    cut.output_cut = true;
    // The dereference holds because `output_cut` is set, for which bound_failure_text returns a
    // text.
    return Error{*bound_failure_text(
        spec.program,
        RunBounds(Deadline{std::chrono::milliseconds(request.limit_ms)}, OutputCap{kCapturedRunCap}), cut)};
  }

  auto guard = buffer->lock();
  if (!guard.ok()) return Error{guard.error()};
  std::string output = **guard;
  if (waited->exit_code == 0) return output;
  // On failure the output itself is the error text. Only a blank one falls back to the exit code,
  // so a silent child killed by SIGTERM reads as code 143 (128 + 15).
  if (!records::trim_unicode_whitespace(output).empty()) return Error{output};
  return Error{"Command exited with exit code: " + exit_code_text(waited->exit_code)};
}

std::string truncate_chars(std::string_view text, std::size_t count) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. For "aéb" (61 C3 A9 62)
    // and a count of 2, the cut comes at index 3, before "b", so "é" stays whole.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == count) return std::string(text.substr(0, i));
      ++chars;
    }
  }
  return std::string(text);
}

std::string summarize_output_text(std::string_view text) {
  const std::string trimmed = records::trim_unicode_whitespace(text);
  if (trimmed.empty()) return "No textual output was returned.";
  std::string head = truncate_chars(trimmed, 500);
  // Equal sizes mean nothing was cut, so exactly 500 characters get no "...".
  if (head.size() == trimmed.size()) return trimmed;
  return head + "...";
}

void run_workspace_checks_worker(CapturedRunRequest request, const ChecksOutcome& outcome) {
  auto result = run_captured_shell_command(std::move(request));
  if (!result.ok()) {
    if (outcome.failed) outcome.failed(result.error());
  } else if (outcome.passed) {
    outcome.passed(summarize_output_text(*result));
  }
  // Runs after success and failure alike, once the matching callback has made its changes.
  if (outcome.publish) outcome.publish();
}

}  // namespace quarrow::process
