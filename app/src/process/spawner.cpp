#include "process/spawner.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>

#include "platform/child_reaper.hpp"
#include "platform/folder_access.hpp"
#include "platform/open_file_limit.hpp"
#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace quarrow::process {

namespace {

// Set once the spawner is gone at exit; a start after that fails instead of
// starting a child on a thread that no longer exists.
std::atomic<bool> g_spawner_gone{false};

// What a child is started with.
struct ChildStart {
  const std::function<void(int report_fd)>* in_child;
  int report_fd;
  pid_t parent;
  // The folder the child starts in, opened by the caller: a folder on a dead
  // mount then holds only its caller, never the one thread every start uses.
  int cwd_fd;  // -1: the child stays where this program is
  bool dies_with_parent;
};

// A failed chdir is reported as the negated errno, to be told apart from the
// other failures of a start.
[[noreturn]] void fail_to_enter(int report_fd) {
  const int e = -errno;
  (void)!::write(report_fd, &e, sizeof e);
  ::_exit(127);
}

// First thing in a child: it dies with the spawning thread (but a run that
// writes the user's files, which must not stop half way), and none of this
// program's signal handling survives into it. Async-signal-safe calls only.
void become_child(pid_t parent, bool dies_with_parent) {
  if (dies_with_parent) ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Kept across its exec: what the program starts and then leaves (a child
  // that forks twice and calls setsid) stays below it, where its tree is
  // found and ended, instead of going to init.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // The spawning thread may have ended between the start and the line above.
  if (::getppid() != parent) ::_exit(127);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);
  sigset_t empty;
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
}

// A child keeps only what it is given on 0 to 2. Descriptors opened without
// close-on-exec (the page server's sockets among them) would otherwise live on
// in it: a shell holding a connection keeps it open after the server closed
// its end, and the browser's next request on it is never answered.
void close_on_exec_beyond_stdio() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  struct rlimit limit {};
  const rlim_t top =
      ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 65536;
  for (rlim_t fd = 3; fd < top; ++fd) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

// The child's first frame. It shares this program's memory until its exec,
// as posix_spawn's children do: a fork would copy the page tables and mark
// every page copy-on-write, and each thread would then take a fault on every
// page it next writes (tens of thousands in a large process, each costly on
// a virtual machine). What the child does is async-signal-safe; besides its
// own stack and descriptors it writes only errno, the waiting thread's.
int child_main(void* arg) {
  const ChildStart& start = *static_cast<const ChildStart*>(arg);
  become_child(start.parent, start.dies_with_parent);
  close_on_exec_beyond_stdio();
  restore_started_open_file_limit();
  if (start.cwd_fd >= 0 && ::fchdir(start.cwd_fd) != 0) fail_to_enter(start.report_fd);
  (*start.in_child)(start.report_fd);
  fail_in_child(start.report_fd);
}

// The stack children start on, with a guard page below it.
class ChildStack {
 public:
  ChildStack() {
    void* at = ::mmap(nullptr, kGuard + kSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (at == MAP_FAILED) return;
    base_ = static_cast<char*>(at);
    ::mprotect(base_, kGuard, PROT_NONE);
  }
  ~ChildStack() {
    if (base_) ::munmap(base_, kGuard + kSize);
  }
  ChildStack(const ChildStack&) = delete;
  ChildStack& operator=(const ChildStack&) = delete;
  // Nothing when the room could not be made (the start then fails).
  void* top() const { return base_ ? base_ + kGuard + kSize : nullptr; }

 private:
  static constexpr std::size_t kGuard = 4096;
  static constexpr std::size_t kSize = 256 * 1024;
  char* base_ = nullptr;
};

class Spawner {
 public:
  static Spawner& instance() {
    static Spawner spawner;
    return spawner;
  }

  // From any thread: the child starts on the spawning thread.
  pid_t run(ChildStart& child) {
    Job job{&child};
    std::unique_lock lock(mutex_);
    if (thread_.get_stop_token().stop_requested()) return -ESHUTDOWN;
    jobs_.push_back(&job);
    wake_.notify_all();
    done_.wait(lock, [&] { return job.done; });
    return job.result;
  }

  ~Spawner() { g_spawner_gone = true; }

 private:
  // On the spawning thread: the child runs on the spawner's own stack, in
  // this program's memory, and the thread waits until it has exec'd or ended.
  pid_t start(ChildStart& child) {
    if (!stack_.top()) return -ENOMEM;
    // Named as this program's own before the orphans' reaper can take it.
    ChildBeingStarted named;
    const pid_t pid =
        ::clone(child_main, stack_.top(), CLONE_VM | CLONE_VFORK | SIGCHLD, static_cast<void*>(&child));
    if (pid < 0) return -errno;
    named.started(pid);
    return pid;
  }

  struct Job {
    ChildStart* child;
    pid_t result = -ECHILD;
    bool done = false;
  };

  Spawner() : thread_([this](std::stop_token stop) { loop(stop); }) {}

  void loop(const std::stop_token& stop) {
    // Children start with every signal blocked, so none of this program's
    // handlers can run in them before their dispositions are reset.
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, stop, [&] { return !jobs_.empty(); });
      if (stop.stop_requested()) break;
      Job* job = jobs_.front();
      jobs_.pop_front();
      lock.unlock();
      job->result = start(*job->child);
      lock.lock();
      job->done = true;
      done_.notify_all();
    }
    // The program is ending: what still waits starts nothing.
    for (Job* job : jobs_) {
      job->result = -ESHUTDOWN;
      job->done = true;
    }
    jobs_.clear();
    done_.notify_all();
  }

  ChildStack stack_;  // one child starts at a time
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable done_;
  std::deque<Job*> jobs_;
  std::jthread thread_;  // last: started once everything it uses exists
};

}  // namespace

Expected<pid_t> start_child(const std::function<void(int report_fd)>& in_child,
                            const std::optional<std::string>& cwd, ParentDeath parent_death) {
  if (g_spawner_gone) return Error{os_error_text(ESHUTDOWN)};
  // The exec's outcome: closed unread on success, an errno otherwise.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error{os_error_text(errno)};
  UniqueFd report_read(fds[0]), report_write(fds[1]);
  const int report_fd = report_write.get();
  UniqueFd folder;
  if (cwd) {
    folder.reset(::open(cwd->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return Error{folder_entry_failure(*cwd, errno)};
  }
  ChildStart start{&in_child, report_fd, ::getpid(), folder ? folder.get() : -1,
                   parent_death == ParentDeath::ends_child};
  const pid_t pid = Spawner::instance().run(start);
  if (pid < 0) return Error{os_error_text(-pid)};
  report_write.reset();
  int child_errno = 0;
  ssize_t got;
  do {
    got = ::read(report_read.get(), &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    child_reaped(pid);
    if (child_errno < 0) return Error{folder_entry_failure(*cwd, -child_errno)};
    return Error{os_error_text(child_errno)};
  }
  return pid;
}

void fail_in_child(int report_fd) {
  const int e = errno;
  (void)!::write(report_fd, &e, sizeof e);
  ::_exit(127);
}

bool move_fd_in_child(int from, int target) {
  if (from == target) return ::fcntl(target, F_SETFD, 0) == 0;
  return ::dup2(from, target) == target;
}

}  // namespace quarrow::process
