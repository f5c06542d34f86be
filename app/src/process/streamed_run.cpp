#include "process/streamed_run.hpp"

#include "platform/owned_threads.hpp"

namespace quarrow::process {

Expected<CapturedOutput> run_streaming_stdout(LaunchSpec spec,
                                              const std::function<void(std::string_view)>& on_stdout,
                                              std::optional<std::chrono::milliseconds> limit,
                                              const std::stop_token& stop) {
  auto started = spawn_child(spec);
  if (!started.ok()) return Error{started.error()};
  SpawnedChild child = std::move(*started);
  child.stdin_fd.reset();
  // The kill only signals while the leader is unreaped, so it cannot race the wait below.
  std::stop_callback on_stop(stop, [process = child.process] { process->kill_tree(); });
  CapturedOutput out;
  auto streams = std::make_shared<OpenStreams>((child.stdout_fd ? 1 : 0) + (child.stderr_fd ? 1 : 0));
  Expected<WaitResult> waited = WaitResult{};
  {
    OwnedThreads readers;  // joined before the texts they fill are read
    if (child.stdout_fd) start_stream_reader(readers, streams, std::move(child.stdout_fd), on_stdout);
    if (child.stderr_fd) {
      start_stream_reader(readers, streams, std::move(child.stderr_fd),
                          [&](std::string_view p) { out.stderr_bytes.append(p); });
    }
    waited = wait_for_run(*child.process, *streams, limit);
    readers.stop_and_join();
  }
  if (!waited.ok()) return Error{waited.error()};
  out.exit_code = waited->exit_code;
  out.signal = waited->signal;
  out.timed_out = waited->timed_out;
  return out;
}

}  // namespace quarrow::process
