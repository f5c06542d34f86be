#pragma once
// Panels that follow the work tree: a watch on each local workspace's folders
// tells the pages "work-tree-changed" when files there change, so the git
// panel, the workbench and the project list's counts refresh without a click.
// Changes are coalesced; git's own files count only for HEAD and the index; a
// tree with more folders than the bound is watched by polling `git status`.

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_store.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "records/page_event.hpp"
#include "records/record_kit.hpp"

namespace quarrow::git {

struct WorkTreeChangedEvent {
  std::string project_root;
};

inline constexpr records::PageEvent<WorkTreeChangedEvent> kWorkTreeChangedEvent{"work-tree-changed"};

struct WorkTreeWatchLimits {
  std::size_t max_folders = 4096;               // past it, the tree is polled
  std::chrono::milliseconds settle{300};        // quiet time before one event goes out
  std::chrono::milliseconds min_gap{1000};      // at most one event a second per tree
  std::chrono::milliseconds poll_period{3000};  // `git status` past the folder bound
};

class WorkTreeWatch;
class RemoteWorkTreeWatch;

// The watched trees: local ones by their root, SSH ones by the page's root of
// their workspace; at most kMaxWatchedTrees of each, the oldest let go first.
struct WorkTreeWatches {
  WorkTreeWatches();
  ~WorkTreeWatches();
  std::map<std::string, std::shared_ptr<WorkTreeWatch>> trees;
  std::vector<std::string> order;
  std::map<std::string, std::shared_ptr<RemoteWorkTreeWatch>> remote_trees;
  std::vector<std::string> remote_order;
};
inline constexpr std::size_t kMaxWatchedTrees = 32;

// Starts the watch of one folder on a thread of its own, stopped and joined
// when the watch goes.
std::shared_ptr<WorkTreeWatch> start_work_tree_watch(const std::string& root, EventSinkPtr app,
                                                     WorkTreeWatchLimits limits = {});
// Whether the watch polls (its tree has more folders than the bound).
bool work_tree_watch_polls(const WorkTreeWatch& watch);
// Whether the watch has walked its tree: changes from then on are seen.
bool work_tree_watch_ready(const WorkTreeWatch& watch);

// The command: watches the workspace's folder, or polls an SSH workspace's
// (remote_work_tree_watch.hpp); a second call for an SSH one renews its lease.
Status watch_work_tree(EventSinkPtr app, core::AppStore& store, const std::string& project_root,
                       const std::optional<std::string>& workspace_id);
// A page read the panels of an SSH workspace: its watch, if any, renews its lease.
void renew_work_tree_watch(core::AppStore& store, const std::string& project_root);

void add_startup_steps(core::StartupSteps& steps);

}  // namespace quarrow::git

template <>
struct quarrow::records::Record<quarrow::git::WorkTreeChangedEvent> {
  using T = quarrow::git::WorkTreeChangedEvent;
  static constexpr std::string_view name = "WorkTreeChangedEvent";
  static constexpr auto fields() { return FieldList{field("projectRoot", &T::project_root)}; }
};
