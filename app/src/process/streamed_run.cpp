/*
 * Runs a child and hands its stdout to a callback piece by piece, while stderr is collected in the
 * result. Two reader threads feed one CappedStream each; these share a flag for cut output and a
 * time of last activity. The calling thread waits for the exit and for both streams, either with
 * an overall limit or with a limit on silence. Cancelling, too much output and a timeout all end
 * the run by killing the process tree, and the final flags tell which one is reported.
 */
#include "process/streamed_run.hpp"

#include <atomic>
#include <chrono>

#include "platform/owned_threads.hpp"

namespace quarrow::process {

namespace {

using Clock = std::chrono::steady_clock;

// A plain integer so that it fits an atomic; wait_while_active turns it back into a time point of
// the same clock.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// One stream kept up to the cap; the first piece past it ends the tree once.
class CappedStream {
 public:
  CappedStream(std::size_t cap, std::atomic<bool>& cut, std::atomic<std::int64_t>& activity,
               ProcessHandlePtr process, std::function<void(std::string_view)> keep)
      : cap_(cap), cut_(cut), activity_(activity), process_(std::move(process)), keep_(std::move(keep)) {}

  // kept_ is not atomic, so one stream must be fed by one thread at a time. After a cut in either
  // stream, later pieces are dropped but still count as activity.
  void feed(std::string_view piece) {
    activity_.store(now_ms());
    if (cut_.load()) return;
    // kept_ never exceeds cap_, so the subtraction cannot wrap. With a cap of 10 and 8 kept, a
    // piece of 5 passes on 2 bytes and ends the run; a piece of exactly 2 fits.
    if (piece.size() > cap_ - kept_) {
      keep_(piece.substr(0, cap_ - kept_));
      kept_ = cap_;
      if (!cut_.exchange(true)) process_->kill_tree();
      return;
    }
    kept_ += piece.size();
    keep_(piece);
  }

 private:
  std::size_t cap_;
  std::size_t kept_ = 0;
  std::atomic<bool>& cut_;
  std::atomic<std::int64_t>& activity_;
  ProcessHandlePtr process_;
  std::function<void(std::string_view)> keep_;
};

// Waits while either stream gave a byte within the idle limit; silence past
// it ends the tree.
Expected<WaitResult> wait_while_active(ProcessHandle& process, OpenStreams& streams,
                                       const std::atomic<std::int64_t>& activity,
                                       std::chrono::milliseconds idle) {
  WaitResult result;
  for (;;) {
    // Read again each round, so new output moves the deadline: with an idle limit of 5 s, a byte
    // at 12 s allows waiting until 17 s, and one at 16 s until 21 s.
    const auto last = Clock::time_point(std::chrono::milliseconds(activity.load()));
    const auto until = last + idle;
    if (until <= Clock::now()) {
      result.timed_out = true;
      process.kill_tree();
      streams.wait_until(Clock::now() + kDrainAfterKill);
      break;
    }
    // The exit alone is not enough, because the streams may still hold output or be open in a
    // descendant.
    if (process.wait_exit_until(until) && streams.wait_until(until)) break;
  }
  auto code = process.wait();
  if (!code.ok()) return Error{code.error()};
  result.exit_code = *code;
  result.signal = process.exit_signal();
  return result;
}

}  // namespace

// `on_stdout` runs on a reader thread, and its text is not stored in the returned output.
Expected<CapturedOutput> run_streaming_stdout(LaunchSpec spec, const RunBounds& bounds,
                                              const std::function<void(std::string_view)>& on_stdout) {
  // A stop that arrives after this check is not lost: a stop_callback built on an already stopped
  // token runs at once.
  if (bounds.cancel().stop_requested()) {
    CapturedOutput out;
    out.cancelled = true;
    out.exit_code = 130;
    return out;
  }
  auto started = spawn_child(spec);
  if (!started.ok()) return Error{started.error()};
  SpawnedChild child = std::move(*started);
  child.stdin_fd.reset();
  // The kill only signals while the leader is unreaped, so it cannot race the wait below.
  std::stop_callback on_stop(bounds.cancel(), [process = child.process] { process->kill_tree(); });
  CapturedOutput out;
  std::atomic<bool> cut{false};
  std::atomic<std::int64_t> activity{now_ms()};
  CappedStream kept_stdout(bounds.cap(), cut, activity, child.process, on_stdout);
  CappedStream kept_stderr(bounds.cap(), cut, activity, child.process,
                           [&](std::string_view p) { out.stderr_bytes.append(p); });
  // Counts only the pipes that exist, since the wait would otherwise expect an end from a stream
  // without a reader.
  auto streams = std::make_shared<OpenStreams>((child.stdout_fd ? 1 : 0) + (child.stderr_fd ? 1 : 0));
  Expected<WaitResult> waited = WaitResult{};
  {
    OwnedThreads readers;  // joined before the texts they fill are read
    if (child.stdout_fd) {
      start_stream_reader(readers, streams, std::move(child.stdout_fd),
                          [&](std::string_view p) { kept_stdout.feed(p); });
    }
    if (child.stderr_fd) {
      start_stream_reader(readers, streams, std::move(child.stderr_fd),
                          [&](std::string_view p) { kept_stderr.feed(p); });
    }
    // The same limit is the longest allowed silence in idle mode and the limit for the run
    // otherwise.
    waited = bounds.idle() ? wait_while_active(*child.process, *streams, activity, bounds.limit())
                           : wait_for_run(*child.process, *streams, bounds.limit());
    readers.stop_and_join();
  }
  if (!waited.ok()) return Error{waited.error()};
  out.exit_code = waited->exit_code;
  out.signal = waited->signal;
  // Each cause can trigger the others' signs, so at most one flag is set: cancelled wins over
  // output_cut, which wins over timed_out.
  out.cancelled = bounds.cancel().stop_requested();
  out.output_cut = cut.load() && !out.cancelled;
  out.timed_out = waited->timed_out && !out.cancelled && !out.output_cut;
  return out;
}

}  // namespace quarrow::process
