#pragma once
// What a CLI wrote to its standard error, gathered while it runs and shown
// when its turn fails: the last lines only, without the prompt it may echo and
// without anything that looks like a credential.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "platform/unique_fd.hpp"

namespace quarrow::runtimes {

inline constexpr std::size_t kStderrTailBytes = 2048;
// What is kept of a CLI's standard error while it runs: its end, far more
// than the tail shown, and never more whatever the CLI prints.
inline constexpr std::size_t kStderrKeptBytes = 64 * 1024;

// How long a CLI's standard error may drain after the CLI ended: output a
// grandchild keeps open is not waited for past this.
inline constexpr auto kStderrDrain = std::chrono::seconds(2);

// The failure headline of `stderr_text` (no stack frames or printed objects,
// its last lines), of it what fits in `limit` bytes (a longer last line keeps
// its end), trimmed; lines that repeat a line of `prompt` are left out and
// credentials are replaced by "[redacted]".
std::string cli_stderr_tail(std::string_view stderr_text, std::string_view prompt,
                            std::size_t limit = kStderrTailBytes);

// The starts of the lines a CLI writes to its standard error as it always
// does (its start-up timings, a terminal it finds wanting), which never say
// why it failed: they stay out of a failure's cause.
using StderrNoise = std::span<const std::string_view>;

// `text` without its lines that start (after blanks) with one of `noise`.
std::string without_noise(std::string_view text, StderrNoise noise);

// `error`, then "\n\nstderr:\n" and the tail when there is one.
std::string with_cli_stderr(const std::string& error, std::string_view stderr_text, std::string_view prompt);

// Reads a CLI's standard error line by line (invalid UTF-8 as U+FFFD), each
// line stamping `activity` (unix milliseconds) when given; keeps the last
// `kept` bytes, from the start of a line.
class StderrCollector {
 public:
  StderrCollector(UniqueFd fd, std::shared_ptr<std::atomic<std::int64_t>> activity = nullptr,
                  std::size_t kept = kStderrKeptBytes, StderrNoise noise = {});
  ~StderrCollector();
  StderrCollector(const StderrCollector&) = delete;
  StderrCollector& operator=(const StderrCollector&) = delete;

  // Waits for the end of the stream for at most `grace` (a grandchild may keep
  // the pipe open), then stops reading; whether the stream had ended.
  bool finish(std::chrono::milliseconds grace);
  // What it wrote, its noise left out.
  std::string text();

 private:
  std::mutex mutex_;
  std::string text_;
  std::size_t kept_;
  StderrNoise noise_;
  std::atomic<bool> done_{false};
  std::jthread thread_;
};

// Milliseconds since the Unix epoch (0 before it), the activity clock's unit.
std::int64_t unix_now_ms();

}  // namespace quarrow::runtimes
