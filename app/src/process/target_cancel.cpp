/*
 * Keeps one process-wide table, guarded by a mutex, from a workspace target to the runs in flight
 * there, so that a stop on another thread can reach them. A run of some kind enters itself when
 * built and leaves when destroyed. Cancelling walks one target's entries under the same mutex, so
 * no run can go away while it is being cancelled.
 */
#include "process/target_cancel.hpp"

#include <mutex>
#include <variant>

namespace quarrow::process {

namespace {

struct HeldRuns {
  std::mutex mutex;
  std::multimap<std::string, CancellableRun*> runs;
};

HeldRuns& held_runs() {
  static HeldRuns* runs = new HeldRuns;  // outlives every worker that may still run a program
  return *runs;
}

// The newline keeps the two sorts of target apart: root "/a" gives "\n/a", while "/a" on
// connection "c1" gives "c1\n/a".
std::string target_key(const WorkspaceTarget& target) {
  if (const auto* remote = std::get_if<RemoteTarget>(&target))
    return remote->connection.id + "\n" + remote->remote_path;
  return "\n" + std::get<LocalTarget>(target).root;
}

}  // namespace

CancellableRun::CancellableRun(const WorkspaceTarget& target, unsigned kinds, std::stop_token outer)
    : kinds_(kinds) {
  if (outer.stop_possible())
    forward_.emplace(std::move(outer), std::function<void()>([this] { source_.request_stop(); }));
  if (kinds_ == 0) return;
  auto& runs = held_runs();
  std::lock_guard lock(runs.mutex);
  entry_ = runs.runs.emplace(target_key(target), this);
  held_ = true;
}

CancellableRun::~CancellableRun() {
  if (held_) {
    auto& runs = held_runs();
    std::lock_guard lock(runs.mutex);
    // Erasing by iterator takes out this run alone; others on the same target share its key.
    runs.runs.erase(entry_);
  }
  forward_.reset();
}

void CancellableRun::cancel(RunKind kind) {
  // The kind is set before the stop is requested, so whoever sees the stop already finds
  // cancelled_as true.
  fired_.fetch_or(static_cast<unsigned>(kind));
  source_.request_stop();
}

unsigned run_kinds(const WorkspaceTarget& target, unsigned extra) {
  return extra |
         (std::holds_alternative<RemoteTarget>(target) ? static_cast<unsigned>(RunKind::remote_call) : 0u);
}

std::size_t cancel_target_runs(const WorkspaceTarget& target, RunKind kind) {
  auto& runs = held_runs();
  std::lock_guard lock(runs.mutex);
  std::size_t count = 0;
  auto [from, to] = runs.runs.equal_range(target_key(target));
  for (auto it = from; it != to; ++it) {
    if ((it->second->kinds() & static_cast<unsigned>(kind)) == 0) continue;
    // Stop callbacks run here with the mutex held, so none of them may build or destroy a held
    // CancellableRun.
    it->second->cancel(kind);
    ++count;
  }
  return count;
}

}  // namespace quarrow::process
