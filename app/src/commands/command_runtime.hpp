#pragma once
// The asynchronous runtime of the commands: a worker pool for the tasks of the
// asynchronous commands, a blocking pool for their lengthy work, and the lanes
// of the calls that may wait on other parties.

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/expected.hpp"
#include "platform/lanes.hpp"
#include "platform/worker_pool.hpp"

namespace quarrow::commands {

struct RuntimeSizes {
  unsigned workers = 0;           // 0 picks a size from the machine
  unsigned blocking_threads = 0;  // 0 picks a size from the machine
  // Per lane of the outside kinds but the network's, and of the network's: 0
  // takes kLaneRunning and kLaneQueued.
  unsigned outside_threads = 0;
  unsigned outside_queued = 0;
  unsigned network_threads = 0;
  unsigned network_queued = 0;
};

// The calls of one lane that run at once, and how many more may wait for a
// thread; one beyond both is refused (outside_pool_full_text) rather than
// queued without end behind calls that may never return. All lanes together
// run at most kLaneThreads. A call stuck past its answer limit gives its
// place back and is kept aside. A lane holding one (its folder gave nothing
// for a whole limit) refuses its queued and new calls at once with the
// folder's reason until that call returns, and a workspace's lanes hold at
// most kLaneAsidePerWorkspace of them.
inline constexpr unsigned kLaneRunning = 16;
inline constexpr unsigned kLaneQueued = 64;
inline constexpr unsigned kLaneAside = 1;
inline constexpr unsigned kLaneAsidePerWorkspace = 64;
inline constexpr unsigned kLaneThreads = 512;

std::string outside_pool_full_text();

// A queued outside call that found no thread within this long is refused
// unrun: its caller has long given up, and a save run that late could land
// over what the file holds by then.
inline constexpr std::chrono::milliseconds kOutsideQueueLimit{std::chrono::seconds(20)};
std::string outside_queue_expired_text(std::chrono::milliseconds waited);

// How long a folder may leave a call without any answer, counted from when
// the call reaches it, before the call is refused and set aside: one
// folder's entries, a preview, a save; a walk of the whole workspace (the
// file index, both searches), which counts from the last entry it was given;
// and the git panel, whose git starts in the folder.
inline constexpr std::chrono::milliseconds kFolderCallLimit{std::chrono::seconds(20)};
inline constexpr std::chrono::milliseconds kFolderWalkLimit{std::chrono::seconds(45)};
inline constexpr std::chrono::milliseconds kGitPanelLimit{std::chrono::seconds(60)};
// `folder`: the folder the call went into, as the user knows it.
std::string folder_unanswered_text(std::string_view folder, std::chrono::milliseconds limit);

class CommandRuntime {
 public:
  explicit CommandRuntime(RuntimeSizes sizes);
  ~CommandRuntime();
  CommandRuntime(const CommandRuntime&) = delete;
  CommandRuntime& operator=(const CommandRuntime&) = delete;

  // A task on the worker pool. A task still queued when the runtime stops is
  // destroyed without running.
  void spawn(std::function<void()> task);
  // A task that runs on the blocking pool from the start.
  void spawn_blocking(std::function<void()> task);
  // A task in an outside lane (`network`: the network's limits); one refused
  // (the lane is full or stuck, or the runtime stopped) is destroyed unrun.
  Lanes::Posted spawn_outside(LanePlace place, bool network, std::function<void()> task,
                              LaneTicketPtr ticket = {});
  // The running outside call `ticket`, stuck, gives its lane place back.
  bool set_aside(const LaneTicketPtr& ticket);
  // The lane of `ticket` holds its bound of calls set aside (Lanes::stuck).
  bool lane_stuck(const LaneTicketPtr& ticket) const;

  // Runs `work` on the blocking pool and waits for it (inline when the caller
  // already is a blocking-pool thread). Fails with a description of the worker
  // naming `task` when the work threw or the runtime stopped before it ran.
  Status run_blocking(std::string_view task, std::function<void()> work);

  // Stops the pools: queued work is dropped, running work gets until `limit`.
  // False when some was still running then: it is left to end by itself, and
  // what it uses must outlive it.
  bool stop(std::chrono::milliseconds limit);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarrow::commands
