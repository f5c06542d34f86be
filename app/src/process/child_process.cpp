/*
 * Starts child processes, reads their output and makes sure they and their descendants end.
 * spawn_child prepares everything before the child starts and returns a ProcessHandle with the
 * parent's pipe ends. The handle's mutex guards the reap: the leader's id is signalled only while
 * it is unreaped, since the system may reuse it later. Reader threads feed callbacks and count
 * down an OpenStreams, which wait_for_run watches beside the process itself. Delayed kills run on
 * one timer thread that holds handles weakly, so a pending kill does not keep a handle alive.
 */
#include "process/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <queue>
#include <set>

#include "platform/child_reaper.hpp"
#include "platform/nul_text.hpp"
#include "platform/stoppable.hpp"
#include "process/leader_watch.hpp"
#include "process/process_tree.hpp"
#include "process/spawner.hpp"
#include "process/streamed_run.hpp"
#include "process/utf8_text.hpp"
#include "records/cli_facts.hpp"

extern char** environ;

namespace quarrow::process {

namespace {

// Follows the shell's convention for signals: a child killed by SIGKILL (9) gives 137.
int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

constexpr int kKillGraceMs = 500;
// KILL rounds of a tree kill: each catches what members forked meanwhile.
constexpr int kKillRounds = 50;
constexpr auto kKillRoundPause = std::chrono::milliseconds(10);
// How long the readers of a run that was killed get to see their end.

std::string trim_ascii(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  // Directories commonly carry the execute bit too, so access() alone would accept them.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

// ---- ProcessHandle ----

ProcessHandle::ProcessHandle(pid_t pid, std::string tree_mark, bool terminal)
    : pid_(pid),
      pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))),
      tree_mark_(std::move(tree_mark)),
      terminal_(terminal) {
  // Without pidfds (old kernels) waits look at the child in short steps.
  if (pidfd_ >= 0) ::fcntl(pidfd_, F_SETFD, FD_CLOEXEC);
}

ProcessHandle::~ProcessHandle() {
  // A handle dropped while its child runs ends the tree rather than leaving it.
  bool running;
  {
    std::lock_guard<std::mutex> l(mutex_);
    // Only the flag is read under the lock. kill_tree locks the same mutex through signal_tree, so
    // it must be called with the mutex released.
    running = !reaped_;
  }
  if (running) {
    kill_tree();
    std::lock_guard<std::mutex> l(mutex_);
    // Collects the killed leader, which would otherwise stay behind as a zombie.
    reap_locked(true);
  }
  if (pidfd_ >= 0) ::close(pidfd_);
}

// Waits for the leader's exit without reaping it, so its id stays reserved and can still be
// signalled. A negative timeout waits without limit, and 0 only looks.
bool ProcessHandle::wait_exit_unreaped(int timeout_ms) {
  if (pidfd_ >= 0) {
    pollfd p{pidfd_, POLLIN, 0};
    for (;;) {
      const int r = ::poll(&p, 1, timeout_ms);
      if (r > 0) return true;
      if (r == 0) return false;
      // A poll that fails for another reason falls through to the stepwise check below.
      if (errno != EINTR) break;
    }
  }
  // Without a pidfd: look without reaping, in short steps.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    siginfo_t info{};
    // WNOWAIT leaves the child to be reaped later. With WNOHANG the call also returns 0 while the
    // child still runs, so the zeroed `si_pid` is what tells the two cases apart.
    const int r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r == 0 && info.si_pid == pid_) return true;
    if (r != 0 && errno == ECHILD) return true;  // already reaped elsewhere
    if (timeout_ms >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The caller must hold `mutex_`. The first reap stores the exit code and later calls return the
// stored one, so try_wait and wait can be mixed and repeated. An empty result means the child
// still runs and occurs only when `block` is false.
std::optional<int> ProcessHandle::reap_locked(bool block) {
  if (reaped_) return exit_code_;
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      child_reaped(pid_);
      exit_code_ = exit_code_of(status);
      exit_signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      return exit_code_;
    }
    if (r == 0) return std::nullopt;
    if (errno == EINTR) continue;
    // ECHILD: someone else reaped it (a SIGCHLD handler); the code is lost.
    reaped_ = true;
    child_reaped(pid_);
    exit_code_ = 1;
    return exit_code_;
  }
}

void ProcessHandle::signal_group(int sig) {
  std::lock_guard<std::mutex> l(mutex_);
  // The negative id addresses the whole group, whose id is the leader's own because the child
  // makes itself a group leader before exec.
  if (!reaped_) ::kill(-pid_, sig);
}

std::size_t ProcessHandle::signal_tree(int sig) {
  // Under the lock: the leader's ids stay ours while the members are found and signalled.
  std::lock_guard<std::mutex> l(mutex_);
  // Once the leader is reaped, 0 goes in place of its id, which may by then belong to an unrelated
  // process.
  const auto members = collect_tree_members({reaped_ ? 0 : pid_, terminal_, tree_mark_});
  if (!reaped_) ::kill(-pid_, sig);
  return signal_tree_members(members, sig);
}

// Blocks through the grace period and the KILL rounds, and must be called without `mutex_` held.
// The wait after TERM ends early if the leader exits, but the KILL rounds follow even then, since
// other members may live on. Terminal handles go straight to KILL.
void ProcessHandle::kill_tree() {
  if (!terminal_) {
    signal_tree(SIGTERM);
    // A write run (git) removes its locks on TERM: it has longer to do so
    // before a KILL could leave them.
    wait_exit_unreaped(is_write_run_mark(tree_mark_) ? static_cast<int>(kWriteRunGrace.count())
                                                     : kKillGraceMs);
  }
  // Members that ignore TERM, outlive the leader or fork while they are found.
  for (int round = 0; round < kKillRounds; ++round) {
    // Zero means the round found nothing to signal, which ends the loop before its 50 rounds are
    // used up.
    if (signal_tree(SIGKILL) == 0) break;
    std::this_thread::sleep_for(kKillRoundPause);
  }
}

Expected<std::optional<int>> ProcessHandle::try_wait() {
  std::lock_guard<std::mutex> l(mutex_);
  return reap_locked(false);
}

Expected<int> ProcessHandle::wait() {
  // The long wait happens without the lock. Blocking in waitpid under `mutex_` would keep another
  // thread's kill_tree from signalling the very child waited for.
  wait_exit_unreaped(-1);
  std::lock_guard<std::mutex> l(mutex_);
  // A blocking reap has no empty result, so the dereference holds.
  return *reap_locked(true);
}

Expected<WaitResult> ProcessHandle::wait_for(std::chrono::milliseconds limit) {
  WaitResult result;
  if (!wait_exit_until(std::chrono::steady_clock::now() + limit)) {
    result.timed_out = true;
    kill_tree();
  }
  // Also reached after a timeout, so the result then carries the killed child's exit code beside
  // `timed_out`.
  auto code = wait();
  if (!code.ok()) return Error{code.error()};
  result.exit_code = *code;
  result.signal = exit_signal();
  return result;
}

bool ProcessHandle::wait_exit_until(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // poll takes its timeout as an int, so a far deadline is waited for in rounds. With 30 days
    // left (2592000000 ms) the first round waits 2147483647 ms and the second about 444516353. A
    // deadline already past is clamped to 0 and still gets one look.
    if (wait_exit_unreaped(static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT32_MAX))))
      return true;
    if (left.count() <= INT32_MAX) return false;
  }
}

bool ProcessHandle::reaped() {
  std::lock_guard<std::mutex> l(mutex_);
  return reaped_;
}

int ProcessHandle::exit_signal() {
  std::lock_guard<std::mutex> l(mutex_);
  return exit_signal_;
}

// ---- spawning ----

namespace {

struct Pipe {
  UniqueFd read_end, write_end;
};

Expected<Pipe> make_pipe() {
  int fds[2];
  // Close-on-exec must be set as the pipe is made. A child started by another thread in between
  // would otherwise inherit a write end, and the reader would not see the end of output while that
  // child lives.
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error{os_error_text(errno)};
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace

// Builds the child's "name=value" list from this process's environment with `changes` laid over
// it. A change without a value removes the variable, while an empty string keeps it set but empty.
std::vector<std::string> child_environment(const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    // Splits at the first '=', so "A=b=c" is the variable A with the value "b=c".
    const auto eq = kv.find('=');
    if (eq == std::string_view::npos) continue;
    vars[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
  }
  for (const auto& [k, v] : changes) {
    if (v) {
      vars[k] = *v;
    } else {
      vars.erase(k);
    }
  }
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

// exec takes C strings, which end at the first NUL: an argument holding one would reach the
// program cut short. The launch is refused instead.
Status refuse_nul_in_exec(std::string_view program, const std::vector<std::string>& args,
                          const std::optional<std::string>& cwd,
                          const std::map<std::string, std::optional<std::string>>& env) {
  bool nul = holds_nul(program) || (cwd && holds_nul(*cwd));
  for (const auto& a : args) nul = nul || holds_nul(a);
  for (const auto& [k, v] : env) nul = nul || holds_nul(k) || (v && holds_nul(*v));
  if (nul) return Error{kNulInPathMessage};
  return {};
}

ExecImage::ExecImage(std::vector<std::string> argv, std::vector<std::string> env)
    : argv_text_(std::move(argv)), env_text_(std::move(env)) {
  // The pointer arrays point into the strings held by this object, so those strings must not
  // change while the image is in use. execve needs the closing null in both arrays.
  for (auto& a : argv_text_) argv_.push_back(a.data());
  argv_.push_back(nullptr);
  for (auto& e : env_text_) envp_.push_back(e.data());
  envp_.push_back(nullptr);
}

Expected<SpawnedChild> spawn_child(const LaunchSpec& spec) {
  if (auto refused = refuse_nul_in_exec(spec.program, spec.args, spec.cwd, spec.env); !refused)
    return std::move(refused).take_error();
  std::string program = spec.program;
  // A bare name is searched in this process's own PATH, not in one set through `spec.env`. The
  // path found is what gets executed, while argv[0] keeps the name as it was given.
  if (program.find('/') == std::string::npos) {
    auto found = find_executable_in_path(program);
    if (!found) return Error{os_error_text(ENOENT)};
    program = *found;
  }

  if (this_run_is_ending()) return Error{std::string(kRunEndingText)};
  Pipe in_pipe, out_pipe, err_pipe;
  for (auto [mode, pipe] : {std::pair{spec.stdin_mode, &in_pipe}, std::pair{spec.stdout_mode, &out_pipe},
                            std::pair{spec.stderr_mode, &err_pipe}}) {
    // Streams that are not piped leave their pipe empty, so the matching descriptor in the
    // returned SpawnedChild is unset and callers must check for it.
    if (mode != Stdio::Pipe) continue;
    auto made = make_pipe();
    if (!made.ok()) return Error{made.error()};
    *pipe = std::move(*made);
  }
  const std::string mark = new_tree_mark(spec.finishes_after_owner);
  auto changes = spec.env;
  // Set after the caller's changes, so it wins over an entry of the same name. Descendants inherit
  // the variable with their environment, and the handle below keeps the same mark for finding the
  // tree's members.
  changes[kTreeMarkVariable] = mark;
  std::vector<std::string> argv{spec.program};
  argv.insert(argv.end(), spec.args.begin(), spec.args.end());
  ExecImage image(std::move(argv), child_environment(changes));
  struct Placement {
    Stdio mode;
    int from;  // the pipe end, when piped
    int target;
    int null_flags;
  };
  // The child gets the read end for its input and the write ends for its outputs; the opposite
  // ends stay with the parent.
  const Placement placements[] = {{spec.stdin_mode, in_pipe.read_end.get(), 0, O_RDONLY},
                                  {spec.stdout_mode, out_pipe.write_end.get(), 1, O_WRONLY},
                                  {spec.stderr_mode, err_pipe.write_end.get(), 2, O_WRONLY}};

  // Everything is prepared above: the child only makes async-signal-safe calls.
  const bool new_session = spec.new_session;
  const bool detach_terminal = spec.detach_terminal;
  auto pid = start_child(
      [&](int report_fd) {
        // A new session makes the child the leader of a new group as well.
        if (new_session) {
          ::setsid();
        } else {
          ::setpgid(0, 0);
        }
        // Outside a session's leader this drops the terminal for the child alone.
        if (detach_terminal && !new_session) {
          // O_NOCTTY keeps the open itself from acquiring a controlling terminal. A child in a new
          // session has none to drop, so it skips this.
          const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
          if (tty >= 0) {
            ::ioctl(tty, TIOCNOTTY);
            ::close(tty);
          }
        }
        for (const auto& p : placements) {
          // Nothing is moved for an inherited stream: the child keeps the parent's descriptor at
          // that number.
          if (p.mode == Stdio::Inherit) continue;
          const int from = p.mode == Stdio::Null ? ::open("/dev/null", p.null_flags | O_CLOEXEC) : p.from;
          if (from < 0 || !move_fd_in_child(from, p.target)) fail_in_child(report_fd);
        }
        ::execve(program.c_str(), image.argv(), image.envp());
      },
      spec.cwd, spec.finishes_after_owner ? ParentDeath::lets_finish : ParentDeath::ends_child);
  if (!pid.ok()) return Error{pid.error()};

  SpawnedChild child;
  child.process = std::make_shared<ProcessHandle>(*pid, mark);
  if (spec.ends_with_leader) end_tree_with_leader(child.process);
  // Only the parent's ends are handed on. The child's ends close with the local pipes on return; a
  // write end left open here would keep the readers from ever seeing the end of output.
  child.stdin_fd = std::move(in_pipe.write_end);
  child.stdout_fd = std::move(out_pipe.read_end);
  child.stderr_fd = std::move(err_pipe.read_end);
  return child;
}

// ---- lookup and environment ----

std::vector<std::string> child_search_path() {
  std::vector<std::string> out;
  const char* path = std::getenv("PATH");
  if (!path) return out;
  std::set<std::string> seen;
  std::string_view rest(path);
  for (;;) {
    const auto colon = rest.find(':');
    std::string entry = decode_utf8_lossy(rest.substr(0, colon));
    struct stat st {};
    // Keeps entries that exist, in order and at their first place, and drops empty ones. If both
    // directories exist, "/usr/bin::/bin:/usr/bin" gives /usr/bin and /bin.
    if (!entry.empty() && ::stat(entry.c_str(), &st) == 0 && !seen.count(entry)) {
      seen.insert(entry);
      out.push_back(entry);
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return out;
}

void apply_child_environment(LaunchSpec& spec) {
  const auto dirs = child_search_path();
  bool joinable = !dirs.empty();
  std::string joined;
  for (const auto& d : dirs) {
    if (d.find(':') != std::string::npos) joinable = false;  // cannot be written into PATH
    if (!joined.empty()) joined += ':';
    joined += d;
  }
  // With no usable entry PATH is not touched here, and the child gets whatever the spec or this
  // process already has.
  if (joinable) spec.env["PATH"] = joined;
  spec.env["PYTHONIOENCODING"] = "utf-8";
  spec.env["PYTHONUTF8"] = "1";
}

std::optional<std::string> find_executable_in_path(const std::string& program) {
  if (program.empty()) return std::nullopt;
  // A name with a slash is taken as a path and only has to exist. The regular-file and execute
  // checks apply to names looked up in PATH, where the first match wins.
  if (program.find('/') != std::string::npos) {
    struct stat st {};
    if (::stat(program.c_str(), &st) == 0) return program;
    return std::nullopt;
  }
  for (const auto& dir : child_search_path()) {
    const std::string candidate = dir + "/" + program;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string normalize_cli_id(const std::string& id) {
  return std::string(records::cli_facts_or_fallback(id).id);
}

bool toolchain_available() { return find_executable_in_path("cmake") && find_executable_in_path("g++"); }

std::vector<std::string> toolchain_environment_note() {
  if (toolchain_available()) return {"C++ toolchain detected (cmake, g++)."};
  return {"C++ toolchain (cmake, g++) is not reachable from the current shell."};
}

LaunchSpec constant_shell_command(const std::string& text) {
  LaunchSpec spec;
  spec.program = "/bin/sh";
  // The shell parses this text, so quotes, expansions and operators in it take effect, unlike the
  // arguments of a program launched directly.
  spec.args = {"-c", text};
  return spec;
}

// ---- readers ----

void read_pieces(int fd, const std::function<void(std::string_view)>& on_piece, const std::stop_token& stop) {
  char buf[8192];
  for (;;) {
    const ssize_t n =
        stop.stop_possible() ? read_or_stop(fd, buf, sizeof buf, stop) : ::read(fd, buf, sizeof buf);
    if (n > 0) {
      // The view points into a buffer that the next read overwrites, so the callback must copy
      // what it wants to keep.
      on_piece(std::string_view(buf, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The end of the stream, a stop and a read error all end here alike, and the caller is not
    // told which it was.
    return;
  }
}

void LineSplitter::take(std::string_view part) {
  // Breaks an overlong line into pieces of `max_line_` bytes. With a limit of 4, "ab" pending and
  // "cdefg" arriving, the room is 2: "abcd" goes out and "efg" stays pending. The limit must be
  // above 0, or the loop would make no progress.
  while (pending_.size() + part.size() > max_line_) {
    const std::size_t room = max_line_ - std::min(pending_.size(), max_line_);
    pending_.append(part.substr(0, room));
    part.remove_prefix(std::min(room, part.size()));
    on_line_(std::move(pending_));
    // A moved-from string has an unspecified content, so it is cleared before it is used again.
    pending_.clear();
  }
  pending_.append(part);
}

void LineSplitter::feed(std::string_view piece) {
  std::size_t start = 0;
  for (;;) {
    const auto nl = piece.find('\n', start);
    if (nl == std::string_view::npos) break;
    take(piece.substr(start, nl - start));
    // Checked on the joined line, not on the piece, so a CRLF split over two reads is still
    // removed: "ab\r" and then "\ncd" gives the line "ab" and leaves "cd" pending.
    if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
    on_line_(std::move(pending_));
    pending_.clear();
    start = nl + 1;
  }
  take(piece.substr(start));
}

void LineSplitter::finish() {
  // Hands out a last line that had no newline. An empty tail gives none, so "a\n" makes one line,
  // not two.
  if (!pending_.empty()) {
    on_line_(std::move(pending_));
    pending_.clear();
  }
}

void read_lines(int fd, const std::function<void(std::string)>& on_line) {
  LineSplitter splitter(on_line);
  read_pieces(fd, [&](std::string_view p) { splitter.feed(p); });
  splitter.finish();
}

void OpenStreams::closed() {
  std::lock_guard<std::mutex> l(mutex_);
  --open_;
  cv_.notify_all();
}

bool OpenStreams::wait_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> l(mutex_);
  // Returns false when the deadline passes with a stream still open. The predicate is checked
  // first, so streams already closed give true even for a past deadline.
  return cv_.wait_until(l, deadline, [&] { return open_ <= 0; });
}

void OpenStreams::wait() {
  std::unique_lock<std::mutex> l(mutex_);
  cv_.wait(l, [&] { return open_ <= 0; });
}

void start_stream_reader(OwnedThreads& threads, const std::shared_ptr<OpenStreams>& streams, UniqueFd fd,
                         std::function<void(std::string_view)> on_piece, std::function<void()> at_end) {
  threads.start([streams, fd = std::move(fd), on_piece = std::move(on_piece),
                 at_end = std::move(at_end)](std::stop_token stop) {
    read_pieces(fd.get(), on_piece, stop);
    // Runs before the stream counts as closed, so whoever waits on the streams finds the last
    // unfinished line already delivered.
    if (at_end) at_end();
    streams->closed();
  });
}

// ---- running to completion ----

Expected<WaitResult> wait_for_run(ProcessHandle& process, OpenStreams& streams,
                                  std::optional<std::chrono::milliseconds> limit) {
  WaitResult result;
  if (limit) {
    // A limit beyond any run (or one that wrapped to negative) is a century.
    constexpr std::chrono::milliseconds kLongest = std::chrono::hours(24 * 365 * 100);
    const auto deadline =
        std::chrono::steady_clock::now() + (limit->count() < 0 ? kLongest : std::min(*limit, kLongest));
    // The output counts as part of the run: a grandchild that keeps a pipe
    // open after the leader ended holds the run open until the limit.
    const bool ended = process.wait_exit_until(deadline) && streams.wait_until(deadline);
    if (!ended) {
      result.timed_out = true;
      process.kill_tree();
      // The readers get a bounded time to drain what the killed tree left in the pipes. Its result
      // is ignored, since the run has already timed out.
      streams.wait_until(std::chrono::steady_clock::now() + kDrainAfterKill);
    }
  } else {
    // Without a limit the streams are waited for first and the leader afterwards, so the run lasts
    // until both have ended.
    streams.wait();
  }
  auto code = process.wait();
  if (!code.ok()) return Error{code.error()};
  result.exit_code = *code;
  result.signal = process.exit_signal();
  return result;
}

Expected<CapturedOutput> run_to_completion(LaunchSpec spec, const RunBounds& bounds) {
  std::string stdout_bytes;
  auto ran =
      run_streaming_stdout(std::move(spec), bounds, [&](std::string_view p) { stdout_bytes.append(p); });
  // The text is collected here through the callback, and the result gets it only when the run
  // itself gave one.
  if (ran) ran->stdout_bytes = std::move(stdout_bytes);
  return ran;
}

std::optional<std::string> bound_failure_text(std::string_view program, const RunBounds& bounds,
                                              const CapturedOutput& out) {
  std::string text(program);
  // The order decides what is reported when several marks are set: a cancel hides a cut, and a cut
  // hides a timeout. With none set there is no text, so callers must set one before they
  // dereference the result.
  if (out.cancelled) return text + " was cancelled.";
  if (out.output_cut) {
    // Rounds up to whole units of 1048576 bytes and shows at least 1: a cap of 1572864 bytes reads
    // as "2 MB".
    const std::size_t mb = std::max<std::size_t>(1, (bounds.cap() + (1u << 20) - 1) >> 20);
    return text + "'s output was cut at " + std::to_string(mb) + " MB.";
  }
  if (out.timed_out) {
    // Rounds up to whole seconds and shows at least 1: 1500 ms gives (1500 + 999) / 1000 = 2, and
    // 0 ms gives 1.
    const auto s = std::max<std::int64_t>(1, (bounds.limit().count() + 999) / 1000);
    return text + " did not answer within " + std::to_string(s) + " s.";
  }
  return std::nullopt;
}

std::optional<ProgramOutput> run_program_output(const std::string& program,
                                                const std::vector<std::string>& args,
                                                const RunBounds& bounds) {
  LaunchSpec spec;
  spec.program = program;
  spec.args = args;
  spec.ends_with_leader = true;
  apply_child_environment(spec);
  auto ran = run_to_completion(std::move(spec), bounds);
  // An empty result means the run gave no outcome to report. A program that ran and failed, or was
  // cut off by a bound, still returns its output with `success` false.
  if (!ran.ok()) return std::nullopt;
  const bool bounded = ran->timed_out || ran->output_cut || ran->cancelled;
  return ProgramOutput{trim_ascii(decode_utf8_lossy(ran->stdout_bytes)),
                       trim_ascii(decode_utf8_lossy(ran->stderr_bytes)), ran->exit_code == 0 && !bounded,
                       bounded};
}

std::optional<std::string> program_output_text(const ProgramOutput& output) {
  // A success is described by standard output and a failure by standard error. The other stream is
  // used only when the preferred one is empty.
  const std::string& first = output.success ? output.stdout_text : output.stderr_text;
  const std::string& second = output.success ? output.stderr_text : output.stdout_text;
  if (!first.empty()) return first;
  if (!second.empty()) return second;
  return std::nullopt;
}

// ---- the shared timer ----

namespace {

// One thread runs delayed tasks one at a time in order of their due time. A task that blocks holds
// up each kill queued behind it, so long waits are split into separate timed tasks.
class ProcessTimer {
 public:
  using Task = std::function<void()>;
  // Its thread stops and is joined when the program ends; a kill still
  // waiting then is dropped with the program.
  static ProcessTimer& instance() {
    static ProcessTimer timer;
    return timer;
  }
  ProcessTimer() : thread_([this](std::stop_token stop) { run(stop); }) {}
  void at(std::chrono::steady_clock::time_point when, Task task) {
    std::lock_guard<std::mutex> l(mutex_);
    queue_.push(Entry{when, seq_++, std::move(task)});
    cv_.notify_one();
  }

 private:
  struct Entry {
    std::chrono::steady_clock::time_point when;
    std::uint64_t seq;
    Task task;
    // Used through std::greater to put the earliest entry on top of the queue. For equal times the
    // lower sequence number wins, so tasks run in the order they were added.
    bool operator>(const Entry& o) const { return when != o.when ? when > o.when : seq > o.seq; }
  };
  void run(const std::stop_token& stop) {
    std::unique_lock<std::mutex> l(mutex_);
    while (!stop.stop_requested()) {
      if (queue_.empty()) {
        // A stop request ends this wait too, with the queue still empty, so the loop goes round
        // and checks the stop before it touches the top entry.
        cv_.wait(l, stop, [&] { return !queue_.empty(); });
        continue;
      }
      const auto when = queue_.top().when;
      if (std::chrono::steady_clock::now() < when) {
        // A task added for an earlier time wakes the wait.
        cv_.wait_until(l, stop, when, [&] { return queue_.top().when < when; });
        continue;
      }
      // Copied, because top() gives only const access to the entry.
      Task task = queue_.top().task;
      queue_.pop();
      // Tasks add follow-up tasks through at(), which takes this mutex; running them with it held
      // would deadlock.
      l.unlock();
      try {
        // An exception that left the thread's function would end the whole program, so a failing
        // task is dropped and the timer goes on.
        task();
      } catch (...) {
      }
      l.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable_any cv_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue_;
  std::uint64_t seq_ = 0;
  std::jthread thread_;  // last: started once everything it uses exists
};

// KILL rounds on the timer, so its thread never sleeps through a grace period.
void schedule_kill_rounds(std::weak_ptr<ProcessHandle> weak, std::chrono::milliseconds after,
                          int rounds_left) {
  ProcessTimer::instance().at(std::chrono::steady_clock::now() + after, [weak, rounds_left] {
    auto p = weak.lock();
    // Stops when the handle is gone, when nothing was left to signal, or after the last round.
    // Started with 50, the rounds run from 50 down to 1, each 10 ms after the one before.
    if (!p || p->signal_tree(SIGKILL) == 0 || rounds_left <= 1) return;
    schedule_kill_rounds(weak, kKillRoundPause, rounds_left - 1);
  });
}

// The counterpart of kill_tree for the timer thread: TERM goes out now and the first KILL round is
// queued for 500 ms later, so the thread is free in between.
void schedule_group_kill(const std::weak_ptr<ProcessHandle>& weak) {
  if (auto p = weak.lock()) p->signal_tree(SIGTERM);
  schedule_kill_rounds(weak, std::chrono::milliseconds(kKillGraceMs), kKillRounds);
}

}  // namespace

WatchdogFlags spawn_process_timeout_watchdog(const ProcessHandlePtr& process, std::uint64_t limit_ms) {
  WatchdogFlags flags{std::make_shared<std::atomic<bool>>(false), std::make_shared<std::atomic<bool>>(false)};
  std::weak_ptr<ProcessHandle> weak = process;
  // The cap of 2^40 ms, nearly 35 years, keeps a huge limit from overflowing the clock arithmetic
  // and landing in the past.
  const auto when = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(std::min<std::uint64_t>(limit_ms, std::uint64_t{1} << 40));
  ProcessTimer::instance().at(when, [weak, flags] {
    // The queued task is not removed when the process finishes. It stays until it is due and then
    // does nothing if the owner has set `finished`.
    if (flags.finished->load()) return;
    // Set before the first signal, so whoever sees the process end from this kill can already tell
    // it was a timeout.
    flags.timed_out->exchange(true);
    schedule_group_kill(weak);
  });
  return flags;
}

void spawn_idle_killer(const ProcessHandlePtr& process, std::shared_ptr<std::atomic<bool>> finished,
                       std::shared_ptr<std::atomic<std::int64_t>> activity_ms,
                       std::shared_ptr<std::atomic<bool>> timed_out, std::uint64_t idle_limit_ms,
                       std::chrono::milliseconds check_every) {
  // A check that queues a copy of itself until the run finishes or falls idle. The flags and the
  // activity time are shared pointers, so the copies see the values the owner writes.
  struct Check {
    std::weak_ptr<ProcessHandle> weak;
    std::shared_ptr<std::atomic<bool>> finished;
    std::shared_ptr<std::atomic<std::int64_t>> activity;
    std::shared_ptr<std::atomic<bool>> timed_out;
    std::uint64_t limit;
    std::chrono::milliseconds every;
    void operator()() const {
      if (finished->load()) return;
      // `activity_ms` must hold system-clock milliseconds since the epoch, since it is compared
      // with this value.
      const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
      const std::uint64_t now_ms = now < 0 ? 0 : static_cast<std::uint64_t>(now);
      const std::int64_t a = activity->load();
      const std::uint64_t last = a < 0 ? 0 : static_cast<std::uint64_t>(a);
      // An activity time ahead of the clock counts as no idle time, where an unsigned subtraction
      // would wrap to a huge one.
      const std::uint64_t idle = now_ms > last ? now_ms - last : 0;
      // With a limit of 60000 and the last activity at 100000, a check at 130000 finds 30000 idle
      // and queues another; one at 160000 finds 60000 and ends the tree. The kill can come about
      // one check interval after the limit is reached.
      if (idle < limit) {
        ProcessTimer::instance().at(std::chrono::steady_clock::now() + every, *this);
        return;
      }
      timed_out->exchange(true);
      schedule_group_kill(weak);
    }
  };
  Check check{process,       std::move(finished), std::move(activity_ms), std::move(timed_out),
              idle_limit_ms, check_every};
  ProcessTimer::instance().at(std::chrono::steady_clock::now() + check_every, check);
}

}  // namespace quarrow::process
