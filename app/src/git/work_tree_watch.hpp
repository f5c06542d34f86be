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

// The watched trees by their root; at most kMaxWatchedTrees, the oldest let go first.
struct WorkTreeWatches {
  WorkTreeWatches();
  ~WorkTreeWatches();
  std::map<std::string, std::shared_ptr<WorkTreeWatch>> trees;
  std::vector<std::string> order;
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

// The command: watches the workspace's folder; a remote workspace is not watched.
Status watch_work_tree(EventSinkPtr app, core::AppStore& store, const std::string& project_root,
                       const std::optional<std::string>& workspace_id);

void add_startup_steps(core::StartupSteps& steps);

}  // namespace quarrow::git

template <>
struct quarrow::records::Record<quarrow::git::WorkTreeChangedEvent> {
  using T = quarrow::git::WorkTreeChangedEvent;
  static constexpr std::string_view name = "WorkTreeChangedEvent";
  static constexpr auto fields() { return FieldList{field("projectRoot", &T::project_root)}; }
};
