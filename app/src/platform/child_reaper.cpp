#include "platform/child_reaper.hpp"

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace quarrow {

namespace {

std::atomic<bool> g_foreign{false};

struct Owned {
  std::mutex mu;
  std::set<pid_t> ids;
  int starting = 0;  // starts not yet named
};

Owned& owned() {
  // Left to the end of the program: the reaper's thread uses it until then.
  static Owned* held = new Owned;
  return *held;
}

// How often the reaper looks for orphans that ended.
constexpr std::chrono::milliseconds kReapEvery{500};

// The children of this process, from each of its threads' lists (an adopted
// orphan becomes the child of any one of them).
std::vector<pid_t> own_children() {
  std::vector<pid_t> out;
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return out;
  while (dirent* e = ::readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/children");
    for (pid_t p; in >> p;) out.push_back(p);
  }
  ::closedir(tasks);
  return out;
}

struct Seen {
  char state = 0;
  unsigned long long start_time = 0;
};

std::optional<Seen> stat_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
  std::istringstream rest(line.substr(close + 2));
  Seen seen;
  rest >> seen.state;
  std::string skip;
  for (int field = 4; field < 22 && rest >> skip; ++field) {
  }
  rest >> seen.start_time;
  return seen;
}

bool carries_tree_mark(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  const std::string prefix = std::string(kTreeMarkVariable) + "=";
  std::string entry;
  while (std::getline(in, entry, '\0'))
    if (entry.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

void reap_orphans_forever() {
  // Orphans of this program's trees seen running: (id, start time).
  std::set<std::pair<pid_t, unsigned long long>> adopted;
  for (;;) {
    std::this_thread::sleep_for(kReapEvery);
    std::set<std::pair<pid_t, unsigned long long>> still;
    for (pid_t pid : own_children()) {
      const auto seen = stat_of(pid);
      if (!seen) continue;
      const std::pair key{pid, seen->start_time};
      std::lock_guard lock(owned().mu);
      if (owned().ids.count(pid) || owned().starting > 0) continue;
      if (seen->state != 'Z') {
        if (adopted.count(key) || carries_tree_mark(pid)) still.insert(key);
        continue;
      }
      if (adopted.count(key) || !g_foreign.load()) (void)::waitpid(pid, nullptr, WNOHANG);
    }
    adopted = std::move(still);
  }
}

}  // namespace

void hold_orphans() {
  static bool held = false;
  if (held) return;
  held = true;
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return;
  try {
    // Detached on purpose: it reaps until the program ends.
    std::thread(reap_orphans_forever).detach();
  } catch (const std::system_error&) {
    // No thread: adopted orphans stay zombies until the program ends.
  }
}

void children_may_be_foreign() { g_foreign = true; }

ChildBeingStarted::ChildBeingStarted() {
  std::lock_guard lock(owned().mu);
  ++owned().starting;
}

ChildBeingStarted::~ChildBeingStarted() {
  std::lock_guard lock(owned().mu);
  --owned().starting;
}

void ChildBeingStarted::started(pid_t pid) {
  std::lock_guard lock(owned().mu);
  owned().ids.insert(pid);
}

void child_reaped(pid_t pid) {
  std::lock_guard lock(owned().mu);
  owned().ids.erase(pid);
}

}  // namespace quarrow
