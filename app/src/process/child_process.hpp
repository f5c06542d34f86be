#pragma once
// Local child processes: started from an argument vector (never a shell), each
// in its own process group and marked as the root of its own tree, with the
// cleaned search path and UTF-8 settings for Python. Kills end the whole tree
// and reach the leader's group only while the leader is not reaped, so a signal
// never reaches a reused process id.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "platform/expected.hpp"
#include "platform/os_error.hpp"
#include "platform/owned_threads.hpp"
#include "platform/unique_fd.hpp"

namespace quarrow::process {

enum class Stdio { Inherit, Null, Pipe };

struct LaunchSpec {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::string> cwd;
  // Changes to the inherited environment; nullopt removes the variable.
  std::map<std::string, std::optional<std::string>> env;
  Stdio stdin_mode = Stdio::Null;
  Stdio stdout_mode = Stdio::Pipe;
  Stdio stderr_mode = Stdio::Pipe;
  // A session of its own (still its own group): no controlling terminal, so
  // nothing it starts can ask on the user's terminal.
  bool new_session = false;
  // No controlling terminal either, but in this program's session: a session
  // of its own is also a scheduling group of its own, which makes a short
  // run (one git command) far slower on a busy machine.
  bool detach_terminal = false;
  // The leader's exit ends the rest of its tree (see leader_watch.hpp): for a
  // CLI, whose npm wrapper may die while its worker keeps the pipes.
  bool ends_with_leader = false;
  // A run that writes the user's files or repository (git's index and refs):
  // this program's death never ends it half way (no parent-death signal), a
  // quit and a later start give it kWriteRunGrace to finish (process_tree.hpp),
  // and a stop asks it first (TERM), so git removes the locks it took.
  bool finishes_after_owner = false;
};

struct WaitResult {
  int exit_code = 0;  // a signal N gives 128 + N
  int signal = 0;     // the signal that ended the child; 0 after a normal exit
  bool timed_out = false;
};

// A started child. Reaping happens under the handle's lock and kills check it
// first, so the leader's group is signalled only while its leader holds the id.
class ProcessHandle {
 public:
  // Takes over a child of this process, not yet reaped. `tree_mark`: the mark
  // its environment carries. `terminal`: it leads its own session on a
  // pseudo-terminal; an interactive shell ignores TERM, so its tree goes with
  // KILL at once.
  explicit ProcessHandle(pid_t pid, std::string tree_mark = {}, bool terminal = false);
  ~ProcessHandle();
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  pid_t pid() const { return pid_; }
  std::uint32_t id() const { return static_cast<std::uint32_t>(pid_); }
  const std::string& tree_mark() const { return tree_mark_; }
  bool terminal() const { return terminal_; }

  // Ends the whole tree: TERM to every member and a grace period for the
  // leader (not for a terminal), then KILL until no member is left. Does not
  // reap the leader; once it has been reaped only marked members are found.
  void kill_tree();
  // One signal to every member of the tree and to the leader's group; gives
  // how many members were signalled.
  std::size_t signal_tree(int sig);
  // Sends one signal to the group unless the leader has been reaped.
  void signal_group(int sig);
  // The exit code when the child has ended (reaping it), nothing while it runs.
  Expected<std::optional<int>> try_wait();
  // Blocks until the child ends.
  Expected<int> wait();
  // Waits at most `limit`; past it the tree is killed before the child is
  // reaped and the result says it timed out.
  Expected<WaitResult> wait_for(std::chrono::milliseconds limit);
  // Blocks until the leader has ended or `deadline` passed, without reaping
  // it. True when it has ended.
  bool wait_exit_until(std::chrono::steady_clock::time_point deadline);
  bool reaped();
  // The signal that ended the reaped child; 0 after a normal exit or while it runs.
  int exit_signal();

 private:
  // Blocks up to `timeout` (negative: forever) for the leader to end, without
  // reaping it. True when it has ended.
  bool wait_exit_unreaped(int timeout_ms);
  std::optional<int> reap_locked(bool block);

  pid_t pid_;
  int pidfd_;
  std::string tree_mark_;
  bool terminal_;
  std::mutex mutex_;
  bool reaped_ = false;
  int exit_code_ = 0;
  int exit_signal_ = 0;
};

using ProcessHandlePtr = std::shared_ptr<ProcessHandle>;

struct SpawnedChild {
  ProcessHandlePtr process;
  UniqueFd stdin_fd;
  UniqueFd stdout_fd;
  UniqueFd stderr_fd;
};

// Starts the child; the error is the operating system's text.
Expected<SpawnedChild> spawn_child(const LaunchSpec& spec);

// This program's environment with `changes` applied, as "NAME=value" texts.
std::vector<std::string> child_environment(const std::map<std::string, std::optional<std::string>>& changes);

// Refuses an exec whose program, arguments, folder or environment hold a NUL,
// where the system would cut them: kNulInPathMessage.
Status refuse_nul_in_exec(std::string_view program, const std::vector<std::string>& args,
                          const std::optional<std::string>& cwd,
                          const std::map<std::string, std::optional<std::string>>& env);

// The argument vector and environment of an exec, made before the fork.
class ExecImage {
 public:
  ExecImage(std::vector<std::string> argv, std::vector<std::string> env);
  ExecImage(const ExecImage&) = delete;
  ExecImage& operator=(const ExecImage&) = delete;
  char** argv() { return argv_.data(); }
  char** envp() { return envp_.data(); }

 private:
  std::vector<std::string> argv_text_, env_text_;
  std::vector<char*> argv_, envp_;
};

// ---- lookup and environment ----

// PATH entries that exist, in order, without empty entries and repeats.
std::vector<std::string> child_search_path();
// Sets PATH (the cleaned search path), PYTHONIOENCODING and PYTHONUTF8.
void apply_child_environment(LaunchSpec& spec);
// A name with "/" is tested as a path (anything that exists); a bare name is the
// first executable regular file of that name on the search path.
std::optional<std::string> find_executable_in_path(const std::string& program);
// "claude" and "gemini" exactly; anything else is "codex".
std::string normalize_cli_id(const std::string& id);
bool toolchain_available();
std::vector<std::string> toolchain_environment_note();

// A command that runs through /bin/sh -c; only for constant command texts.
LaunchSpec constant_shell_command(const std::string& text);

// ---- running to completion ----

// Every run to completion names both of its bounds; there is no form without
// them. A deadline counts from the start; an idle limit (long network work:
// fetch, pull, push, clone) counts from the last byte either stream gave and
// goes with the caller's cancel.
struct Deadline {
  std::chrono::milliseconds value;
};
struct IdleLimit {
  std::chrono::milliseconds value;
};
// Bytes kept of each stream; standard output handed on piece by piece counts
// as kept.
struct OutputCap {
  std::size_t bytes;
};

class RunBounds {
 public:
  RunBounds(Deadline deadline, OutputCap cap, std::stop_token cancel = {})
      : limit_(deadline.value), cap_(cap.bytes), cancel_(std::move(cancel)) {}
  RunBounds(IdleLimit idle, OutputCap cap, std::stop_token cancel)
      : limit_(idle.value), idle_(true), cap_(cap.bytes), cancel_(std::move(cancel)) {}

  std::chrono::milliseconds limit() const { return limit_; }
  bool idle() const { return idle_; }
  std::size_t cap() const { return cap_; }
  const std::stop_token& cancel() const { return cancel_; }

 private:
  std::chrono::milliseconds limit_;
  bool idle_ = false;
  std::size_t cap_;
  std::stop_token cancel_;
};

struct CapturedOutput {
  std::string stdout_bytes;
  std::string stderr_bytes;
  int exit_code = 0;
  int signal = 0;  // the signal that ended the child; 0 after a normal exit
  bool timed_out = false;
  bool output_cut = false;  // a stream passed the cap and the tree was ended
  bool cancelled = false;   // the caller's cancel ended it
};

// Runs the command with standard input empty (unless the launch says otherwise)
// and both streams read on their own threads, each kept up to the cap. Past
// the time limit or the cap, or at the cancel, the whole tree is ended and the
// result says which.
Expected<CapturedOutput> run_to_completion(LaunchSpec spec, const RunBounds& bounds);

// Why a run met a bound, in the words the user sees: "<program> did not answer
// within N s.", "<program>'s output was cut at N MB.", "<program> was
// cancelled."; nothing for a run that ended by itself.
std::optional<std::string> bound_failure_text(std::string_view program, const RunBounds& bounds,
                                              const CapturedOutput& out);

struct ProgramOutput {
  std::string stdout_text;  // lossy UTF-8, trimmed
  std::string stderr_text;
  bool success = false;
  bool timed_out = false;  // ended at a bound; never a success
};

// What is kept of a CLI's version, help or listing run: far more than any gives.
inline constexpr std::size_t kListingOutputCap = std::size_t{4} << 20;

std::optional<ProgramOutput> run_program_output(const std::string& program,
                                                const std::vector<std::string>& args,
                                                const RunBounds& bounds);
// The one text of a run: after success standard output, else standard error;
// after failure the other way round; nothing when both are empty.
std::optional<std::string> program_output_text(const ProgramOutput& output);

// ---- stream readers ----

// Reads `fd` in pieces of up to 8192 bytes until the end (or an error, which
// counts as the end, or `stop`), handing each piece to `on_piece`.
void read_pieces(int fd, const std::function<void(std::string_view)>& on_piece,
                 const std::stop_token& stop = {});

// Splits a byte stream into lines: "\n" ends a line and one "\r" before it is
// removed; the last unterminated line counts.
class LineSplitter {
 public:
  // A line that never ends is handed on in pieces of `max_line` bytes, so
  // what waits here stays bounded whatever a program writes.
  static constexpr std::size_t kMaxLine = std::size_t{16} << 20;
  explicit LineSplitter(std::function<void(std::string)> on_line, std::size_t max_line = kMaxLine)
      : on_line_(std::move(on_line)), max_line_(max_line) {}
  void feed(std::string_view piece);
  void finish();

 private:
  void take(std::string_view part);
  std::function<void(std::string)> on_line_;
  std::size_t max_line_;
  std::string pending_;
};

// Reads `fd` line by line until the end.
void read_lines(int fd, const std::function<void(std::string)>& on_line);

// The output readers of one run still open, so the end of a run can wait for
// its output, within a limit.
class OpenStreams {
 public:
  explicit OpenStreams(int count) : open_(count) {}
  void closed();
  // True once every reader has ended; false when `deadline` came first.
  bool wait_until(std::chrono::steady_clock::time_point deadline);
  void wait();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int open_;
};

// Starts a thread in `threads` that reads `fd` in pieces until its end or a
// stop, calls `at_end`, and counts itself closed in `streams`.
void start_stream_reader(OwnedThreads& threads, const std::shared_ptr<OpenStreams>& streams, UniqueFd fd,
                         std::function<void(std::string_view)> on_piece, std::function<void()> at_end = {});

// How long the readers of a run ended at a bound get to drain what is left.
inline constexpr std::chrono::milliseconds kDrainAfterKill{2000};

// Waits for the child and for the end of its output. With a limit both must
// come before it: past it, or while output stays open after the child ended (a
// grandchild holding a pipe), the whole tree is killed, the readers get a
// short while to drain, and the result says it timed out. Reaps the child; the
// caller then stops and joins its readers.
Expected<WaitResult> wait_for_run(ProcessHandle& process, OpenStreams& streams,
                                  std::optional<std::chrono::milliseconds> limit);

// ---- time limits for callers that wait elsewhere ----

struct WatchdogFlags {
  std::shared_ptr<std::atomic<bool>> finished;
  std::shared_ptr<std::atomic<bool>> timed_out;
};

// Arms one shared timer (no thread per run): at the limit, unless `finished`
// is set by then, `timed_out` is set and the group is killed (only while the
// child is not reaped). The caller sets `finished` once its wait returned.
WatchdogFlags spawn_process_timeout_watchdog(const ProcessHandlePtr& process, std::uint64_t limit_ms);

// Checks every 3 seconds how long `activity_ms` (unix millis) lies back; from
// `idle_limit_ms` on it sets `timed_out` and kills the group, unless `finished`.
void spawn_idle_killer(const ProcessHandlePtr& process, std::shared_ptr<std::atomic<bool>> finished,
                       std::shared_ptr<std::atomic<std::int64_t>> activity_ms,
                       std::shared_ptr<std::atomic<bool>> timed_out, std::uint64_t idle_limit_ms,
                       std::chrono::milliseconds check_every = std::chrono::seconds(3));

}  // namespace quarrow::process
