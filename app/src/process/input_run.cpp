#include "process/input_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/os_error.hpp"
#include "process/leader_watch.hpp"
#include "process/sigpipe_held.hpp"

namespace quarrow::process {

namespace {

using Clock = std::chrono::steady_clock;

// Far beyond any real limit, and still far from the clock's range.
constexpr std::chrono::milliseconds kLongestLimit = std::chrono::hours(24 * 365 * 100);

int millis_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

enum class WriteEnd { Written, Failed, PastLimit };

// Writes without blocking past the deadline; the readers drain meanwhile.
WriteEnd write_input(int fd, std::string_view input, Clock::time_point deadline, std::string& error) {
  SigpipeHeld held;
  while (!input.empty()) {
    if (Clock::now() >= deadline) return WriteEnd::PastLimit;
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, millis_until(deadline));
    if (ready < 0 && errno != EINTR) {
      error = os_error_text(errno);
      return WriteEnd::Failed;
    }
    if (ready <= 0) continue;
    const ssize_t n = ::write(fd, input.data(), input.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      error = os_error_text(errno);
      return WriteEnd::Failed;
    }
    input.remove_prefix(static_cast<std::size_t>(n));
  }
  return WriteEnd::Written;
}

}  // namespace

Expected<InputRunOutput> run_with_input(LaunchSpec spec, std::string_view input,
                                        std::chrono::milliseconds limit,
                                        const std::function<void(const ProcessHandlePtr&)>& on_input_written,
                                        KeptOutput kept, std::stop_token cancel) {
  spec.stdin_mode = Stdio::Pipe;
  spec.stdout_mode = Stdio::Pipe;
  spec.stderr_mode = Stdio::Pipe;
  auto started = spawn_child(spec);
  if (!started.ok()) return Error{started.error()};
  SpawnedChild child = std::move(*started);
  // A one-shot CLI whose wrapper died is over, whoever still holds its output.
  end_tree_with_leader(child.process);
  std::stop_callback on_stop(cancel, [process = child.process] { process->kill_tree(); });
  // Armed before the first byte goes out: a child that never reads still ends at the limit.
  const auto deadline = Clock::now() + std::min<std::chrono::milliseconds>(limit, kLongestLimit);

  InputRunOutput out;
  auto streams = std::make_shared<OpenStreams>(2);
  Expected<WaitResult> waited = WaitResult{};
  WriteEnd written = WriteEnd::Written;
  {
    OwnedThreads readers;  // joined before the texts they fill are read
    start_stream_reader(readers, streams, std::move(child.stdout_fd), [&](std::string_view p) {
      const std::size_t room = kept.stdout_head - std::min(kept.stdout_head, out.stdout_bytes.size());
      if (p.size() > room) out.stdout_cut = true;
      out.stdout_bytes.append(p.substr(0, room));
    });
    start_stream_reader(readers, streams, std::move(child.stderr_fd), [&](std::string_view p) {
      out.stderr_bytes.append(p);
      // Cut in steps of at least the tail, so each byte moves a bounded number of times.
      if (out.stderr_bytes.size() / 2 > kept.stderr_tail)
        out.stderr_bytes.erase(0, out.stderr_bytes.size() - kept.stderr_tail);
    });

    // Only our end becomes non-blocking; the child's end is its own open file.
    const int flags = ::fcntl(child.stdin_fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(child.stdin_fd.get(), F_SETFL, flags | O_NONBLOCK);
    std::string error;
    written = write_input(child.stdin_fd.get(), input, deadline, error);
    child.stdin_fd.reset();  // the end of the input
    if (written == WriteEnd::Failed) out.input_error = error;
    if (written != WriteEnd::Written) {
      child.process->kill_tree();
    } else if (on_input_written) {
      on_input_written(child.process);
    }

    // The output is bounded by the same deadline: a grandchild holding a pipe
    // open after the child ended does not hold the run past it.
    waited = wait_for_run(*child.process, *streams, std::chrono::milliseconds(millis_until(deadline)));
    readers.stop_and_join();
  }
  if (!waited.ok()) return Error{waited.error()};
  out.exit_code = waited->exit_code;
  out.signal = waited->signal;
  out.cancelled = cancel.stop_requested();
  out.timed_out = !out.cancelled && (waited->timed_out || written == WriteEnd::PastLimit);
  if (out.cancelled) out.input_error.reset();  // the pipe broke because the run was ended
  if (out.stderr_bytes.size() > kept.stderr_tail)
    out.stderr_bytes.erase(0, out.stderr_bytes.size() - kept.stderr_tail);
  return out;
}

}  // namespace quarrow::process
