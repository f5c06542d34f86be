#pragma once
// Whether a process still runs, its parent and group, as /proc tells it.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quarrow_test {

struct ProcStat {
  char state = 0;
  pid_t ppid = 0;
  pid_t pgid = 0;
};

// The process's /proc stat line read past its name; none once it is gone.
inline std::optional<ProcStat> proc_stat(const std::filesystem::path& proc_dir) {
  std::ifstream stat(proc_dir / "stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
  std::istringstream rest(line.substr(close + 2));
  ProcStat out;
  rest >> out.state >> out.ppid >> out.pgid;
  return out;
}

// Running and not a zombie (an orphan may wait a while for its reaper).
inline bool running(pid_t pid) {
  const auto stat = proc_stat("/proc/" + std::to_string(pid));
  return stat && stat->state != 'Z';
}

// The processes (zombies left out) whose parent is `parent`, or, with `by_group`, of group `parent`.
inline std::vector<pid_t> live_processes_of(pid_t parent, bool by_group = false) {
  std::vector<pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto stat = proc_stat(entry.path());
    if (stat && stat->state != 'Z' && (by_group ? stat->pgid : stat->ppid) == parent)
      out.push_back(std::stoi(name));
  }
  return out;
}

}  // namespace quarrow_test
