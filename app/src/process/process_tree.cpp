#include "process/process_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "platform/ids.hpp"
#include "platform/unique_fd.hpp"

namespace quarrow::process {

namespace {

constexpr unsigned long kKernelThreadFlag = 0x00200000;  // PF_KTHREAD

struct ProcStat {
  pid_t pid = 0;
  char state = '?';
  pid_t ppid = 0;
  pid_t group = 0;
  pid_t session = 0;
  unsigned long flags = 0;
  unsigned long long start_time = 0;
};

std::optional<std::string> read_small_file(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

std::optional<ProcStat> read_stat(pid_t pid) {
  auto text = read_small_file("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  // The command name may hold anything, ")" included: the fields follow the last ")".
  const auto close = text->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::vector<std::string_view> f;  // f[0] is field 3 (state), f[19] field 22 (start time)
  std::string_view rest = std::string_view(*text).substr(close + 1);
  while (!rest.empty()) {
    const auto b = rest.find_first_not_of(" \n");
    if (b == std::string_view::npos) break;
    rest.remove_prefix(b);
    const auto e = rest.find_first_of(" \n");
    f.push_back(rest.substr(0, e));
    rest.remove_prefix(e == std::string_view::npos ? rest.size() : e);
  }
  if (f.size() < 20 || f[0].empty()) return std::nullopt;
  auto number = [&](std::size_t i) { return std::strtoull(std::string(f[i]).c_str(), nullptr, 10); };
  ProcStat st;
  st.pid = pid;
  st.state = f[0][0];
  st.ppid = static_cast<pid_t>(number(1));
  st.group = static_cast<pid_t>(number(2));
  st.session = static_cast<pid_t>(number(3));
  st.flags = static_cast<unsigned long>(number(6));
  st.start_time = number(19);
  return st;
}

std::vector<ProcStat> all_processes() {
  std::vector<ProcStat> out;
  DIR* dir = ::opendir("/proc");
  if (!dir) return out;
  while (const dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    if (auto st = read_stat(static_cast<pid_t>(pid))) out.push_back(*st);
  }
  ::closedir(dir);
  return out;
}

// "<pid>.<start time>" of a process: which run of a program it is.
std::string instance_of(pid_t pid, unsigned long long start_time) {
  return std::to_string(pid) + "." + std::to_string(start_time);
}

// The value of the mark variable in a process's environment, if any.
std::optional<std::string> mark_of(pid_t pid) {
  auto env = read_small_file("/proc/" + std::to_string(pid) + "/environ");
  if (!env) return std::nullopt;
  const std::string prefix = kTreeMarkVariable + std::string("=");
  std::size_t at = 0;
  while (at < env->size()) {
    const std::size_t end = std::min(env->find('\0', at), env->size());
    if (env->compare(at, prefix.size(), prefix) == 0)
      return env->substr(at + prefix.size(), end - at - prefix.size());
    at = end + 1;
  }
  return std::nullopt;
}

// "<pid>.<start time>" of this run.
const std::string& this_run() {
  static const std::string self = [] {
    auto st = read_stat(::getpid());
    return instance_of(::getpid(), st ? st->start_time : 0);
  }();
  return self;
}

// The live processes `seed` picks and all their descendants, never this process.
template <class Seed>
std::vector<TreeMember> seeds_and_descendants(Seed&& seed) {
  const pid_t self = ::getpid();
  const auto procs = all_processes();
  std::multimap<pid_t, std::size_t> children;
  std::set<std::size_t> members;
  std::vector<std::size_t> queue;
  for (std::size_t i = 0; i < procs.size(); ++i) {
    const ProcStat& p = procs[i];
    if (p.flags & kKernelThreadFlag) continue;
    children.emplace(p.ppid, i);
    if (seed(p) && members.insert(i).second) queue.push_back(i);
  }
  while (!queue.empty()) {
    const pid_t parent = procs[queue.back()].pid;
    queue.pop_back();
    auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it)
      if (members.insert(it->second).second) queue.push_back(it->second);
  }
  std::vector<TreeMember> out;
  for (std::size_t i : members) {
    const ProcStat& p = procs[i];
    if (p.pid == self || p.state == 'Z' || p.state == 'X') continue;
    out.push_back({p.pid, p.start_time});
  }
  return out;
}

// Whether a process's environment holds `name`.
bool holds_variable(pid_t pid, std::string_view name) {
  auto env = read_small_file("/proc/" + std::to_string(pid) + "/environ");
  if (!env) return false;
  const std::string prefix = std::string(name) + "=";
  for (std::size_t at = 0; at < env->size();) {
    const std::size_t end = std::min(env->find('\0', at), env->size());
    if (env->compare(at, prefix.size(), prefix) == 0) return true;
    at = end + 1;
  }
  return false;
}

// The live processes carrying a mark of this run, every child of this
// process but the programs opened for the user (what this program adopted
// when it left its tree: a grandchild that forked twice, called setsid and
// cleared its environment), and their descendants.
std::vector<TreeMember> members_of_this_run() {
  const pid_t self = ::getpid();
  const std::string prefix = this_run() + "-";
  return seeds_and_descendants([&](const ProcStat& p) {
    if (p.pid == self || p.state == 'Z') return false;
    auto mark = mark_of(p.pid);
    if (mark) return mark->compare(0, prefix.size(), prefix) == 0;
    return p.ppid == self && !holds_variable(p.pid, kOpenedProgramVariable);
  });
}

// A write run's mark leads with this, before its run's: a start of an older
// build, which kills whatever a dead run left, passes it over as no mark of ours.
constexpr char kWritesMarkLead = 'w';

// The mark without its lead.
std::string_view run_part(std::string_view mark) {
  return !mark.empty() && mark.front() == kWritesMarkLead ? mark.substr(1) : mark;
}

// Whether the run that made `mark` ("<pid>.<start time>-...") still runs.
bool run_is_alive(const std::string& mark) {
  const std::string owner(run_part(mark).substr(0, run_part(mark).find('-')));
  if (owner.find('.') == std::string::npos) return true;  // not a mark of ours: leave it
  const pid_t owner_pid = static_cast<pid_t>(std::strtol(owner.c_str(), nullptr, 10));
  if (owner_pid <= 0) return true;
  auto owner_now = read_stat(owner_pid);
  return owner_now && owner_now->state != 'Z' && instance_of(owner_pid, owner_now->start_time) == owner;
}

// The live write runs of this user whose marks `pick` chooses, with their descendants.
template <class Pick>
std::vector<TreeMember> write_runs(Pick&& pick) {
  const pid_t self = ::getpid();
  return seeds_and_descendants([&](const ProcStat& p) {
    if (p.pid == self || p.state == 'Z' || (p.flags & kKernelThreadFlag)) return false;
    struct stat st {};
    if (::stat(("/proc/" + std::to_string(p.pid)).c_str(), &st) != 0 || st.st_uid != ::getuid()) return false;
    auto mark = mark_of(p.pid);
    return mark && is_write_run_mark(*mark) && pick(*mark);
  });
}

// Waits up to `limit` while `members` (found again by `find`) are there.
template <class Find>
std::vector<TreeMember> wait_while_there(std::vector<TreeMember> members, Find&& find,
                                         std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!members.empty() && std::chrono::steady_clock::now() < until) {
    ::usleep(10 * 1000);
    members = find();
  }
  return members;
}

// Waits up to kWriteRunGrace for the write runs `pick` chooses to end by
// themselves; what is still there is asked to stop (TERM) and has
// kWriteRunStopWait more. None is killed outright.
template <class Pick>
void wait_for_write_runs(Pick&& pick) {
  auto find = [&] { return write_runs(pick); };
  auto members = wait_while_there(find(), find, kWriteRunGrace);
  if (members.empty()) return;
  signal_tree_members(members, SIGTERM);
  (void)wait_while_there(std::move(members), find, kWriteRunStopWait);
}

}  // namespace

bool is_write_run_mark(std::string_view mark) { return !mark.empty() && mark.front() == kWritesMarkLead; }

std::string new_tree_mark(bool writes) {
  static std::atomic<unsigned long long> counter{0};
  return (writes ? std::string(1, kWritesMarkLead) : std::string()) + this_run() + "-" +
         std::to_string(++counter) + "-" + new_uuid().substr(0, 8);
}

namespace {
std::atomic<bool> g_run_ending{false};
}  // namespace

bool this_run_is_ending() { return g_run_ending.load(); }

void start_no_more_runs() { g_run_ending = true; }

std::size_t end_trees_of_this_run(std::chrono::milliseconds grace) {
  g_run_ending = true;
  // A write in flight finishes first: ended half way it can leave the
  // repository locked or a file half written.
  wait_for_write_runs([](const std::string& mark) { return run_part(mark).starts_with(this_run() + "-"); });
  auto members = members_of_this_run();
  std::size_t sent = signal_tree_members(members, SIGTERM);
  members = wait_while_there(
      std::move(members), [] { return members_of_this_run(); }, grace);
  // Shells ignore SIGTERM, and a child may have started another meanwhile.
  // A write run that was asked goes on by itself: this program's end does not end it.
  std::erase_if(members, [](const TreeMember& m) {
    auto mark = mark_of(m.pid);
    return mark && is_write_run_mark(*mark);
  });
  if (!members.empty()) sent += signal_tree_members(members, SIGKILL);
  return sent;
}

void end_trees_of_ended_runs() {
  const pid_t self = ::getpid();
  // A write a killed program left running finishes (or is stopped) first.
  wait_for_write_runs([](const std::string& mark) { return !run_is_alive(mark); });
  std::vector<TreeMember> left;
  for (const auto& p : all_processes()) {
    if (p.pid == self || p.state == 'Z' || (p.flags & kKernelThreadFlag)) continue;
    struct stat st {};
    if (::stat(("/proc/" + std::to_string(p.pid)).c_str(), &st) != 0 || st.st_uid != ::getuid()) continue;
    auto mark = mark_of(p.pid);
    // A write run still there was asked to stop and finishes by itself.
    if (!mark || run_is_alive(*mark) || is_write_run_mark(*mark)) continue;
    left.push_back({p.pid, p.start_time});
  }
  signal_tree_members(left, SIGKILL);
}

std::vector<TreeMember> collect_tree_members(const TreeRoots& roots) {
  const pid_t self = ::getpid();
  return seeds_and_descendants([&](const ProcStat& p) {
    if (roots.leader > 0 &&
        (p.pid == roots.leader || p.group == roots.leader || (roots.session && p.session == roots.leader)))
      return true;
    return !roots.mark.empty() && p.pid != self && p.state != 'Z' && mark_of(p.pid) == roots.mark;
  });
}

std::size_t signal_tree_members(const std::vector<TreeMember>& members, int sig) {
  std::size_t sent = 0;
  for (const auto& m : members) {
    if (m.pid == ::getpid()) continue;
    // Hold the process before looking at it again, so the check and the signal
    // are about the same process.
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, m.pid, 0)));
    if (!pidfd && errno != ENOSYS) continue;  // gone
    auto now = read_stat(m.pid);
    if (!now || now->start_time != m.start_time || now->state == 'Z') continue;
    const long rc =
        pidfd ? ::syscall(SYS_pidfd_send_signal, pidfd.get(), sig, nullptr, 0) : ::kill(m.pid, sig);
    if (rc == 0) ++sent;
  }
  return sent;
}

}  // namespace quarrow::process
