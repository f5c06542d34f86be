#pragma once
// The work tree of an SSH workspace followed from here: no file event crosses
// the connection, so a digest of what its panels show is polled over the
// bounded ssh run, and a change tells the pages "work-tree-changed" as the
// local watch does. Polls run only while a page has asked within the lease,
// come slower when the host is slow or fails, and end with the watch.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/event_sink.hpp"
#include "process/workspace_target.hpp"

namespace quarrow::git {

struct RemoteWatchLimits {
  std::chrono::milliseconds period{2000};       // between the polls of a quick host
  std::chrono::milliseconds max_gap{60000};     // the longest wait, for a host that fails or crawls
  std::chrono::milliseconds poll_limit{20000};  // one poll's deadline
  // Polling stops this long after a page last asked (the watch command or a
  // panel read) and starts again at the next ask.
  std::chrono::milliseconds lease{std::chrono::minutes(15)};
};

// The wait before the next poll: the period, or as long as the last poll
// took on a slow host (so one is busy with the host at most half the time),
// doubled for each failure in a row; never past max_gap.
std::chrono::milliseconds remote_watch_wait(const RemoteWatchLimits& limits, std::chrono::milliseconds took,
                                            unsigned failures);

class RemoteWorkTreeWatch;

// Starts polling on a thread of its own; the poll in flight is cancelled (its
// ssh tree ended) and the thread joined when the watch goes. Events name
// `project_root`, the page's root of the workspace.
std::shared_ptr<RemoteWorkTreeWatch> start_remote_work_tree_watch(process::RemoteTarget target,
                                                                  std::string project_root, EventSinkPtr app,
                                                                  RemoteWatchLimits limits = {});
// A page asked again: the lease starts anew.
void renew_remote_work_tree_watch(RemoteWorkTreeWatch& watch);
// The target it polls, to tell whether a workspace still resolves to it.
const process::RemoteTarget& remote_work_tree_watch_target(const RemoteWorkTreeWatch& watch);
// Polls finished so far, and whether one has read the tree.
std::size_t remote_work_tree_watch_polls(const RemoteWorkTreeWatch& watch);
bool remote_work_tree_watch_ready(const RemoteWorkTreeWatch& watch);

}  // namespace quarrow::git
