#pragma once
// The runs in flight on a workspace target, by what they are, so the page's
// stop can end them: network git (the fetch, pull and push dialogs) and every
// call carried by ssh to a workspace host (the file tree, search, the git
// views and file reads on a host that may say nothing).

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>

#include "process/workspace_target.hpp"

namespace quarrow::process {

enum class RunKind : unsigned { network_git = 1, remote_call = 2 };

// What the page sees of a call on a workspace host ended by its stop.
inline constexpr const char* kRemoteCallCancelled = "已取消：SSH 工作区的调用已停止。";

// Holds one run in the registry while it lives, under every kind it is; a
// run that is none of them is not held. Its token also stops with `outer`
// (the caller's own cancel).
class CancellableRun {
 public:
  CancellableRun(const WorkspaceTarget& target, unsigned kinds, std::stop_token outer = {});
  ~CancellableRun();
  CancellableRun(const CancellableRun&) = delete;
  CancellableRun& operator=(const CancellableRun&) = delete;

  std::stop_token token() const { return source_.get_token(); }
  // Whether a cancel of this kind ended it.
  bool cancelled_as(RunKind kind) const { return (fired_.load() & static_cast<unsigned>(kind)) != 0; }
  void cancel(RunKind kind);
  unsigned kinds() const { return kinds_; }

 private:
  std::stop_source source_;
  std::atomic<unsigned> fired_{0};
  unsigned kinds_;
  std::optional<std::stop_callback<std::function<void()>>> forward_;
  std::multimap<std::string, CancellableRun*>::iterator entry_;
  bool held_ = false;
};

// The kinds of a run on `target`: remote_call for any run carried by ssh,
// plus `extra`.
unsigned run_kinds(const WorkspaceTarget& target, unsigned extra = 0);

// Ends every run of `kind` in flight on the target (its whole tree ends);
// gives how many there were.
std::size_t cancel_target_runs(const WorkspaceTarget& target, RunKind kind);

}  // namespace quarrow::process
