/*
 * Follows local work trees, one thread per tree, and keeps the table of local and remote watches.
 * Each thread walks its tree and adds inotify watches, then loops: it drains events, or compares
 * git status output when polling, and sends one event once the tree is quiet and the minimum gap
 * has passed. The watch tables inside a WorkTreeWatch belong to its thread, and other threads read
 * only the atomics. watch_work_tree picks the kind of watch from the resolved target and lets the
 * oldest go when that kind's table is full.
 */
#include "git/work_tree_watch.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/workspace_sources.hpp"
#include "git/git_runner.hpp"
#include "git/remote_work_tree_watch.hpp"
#include "platform/git_ignore_sources.hpp"
#include "platform/ignore_walk.hpp"
#include "platform/unique_fd.hpp"
#include "process/workspace_target.hpp"

namespace quarrow::git {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kTreeMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                    IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF;
// The folder is watched, not the two files: git renames a lock file over HEAD or index, which
// arrives here as IN_MOVED_TO, while a watch on the file would stay with the replaced inode.
constexpr std::uint32_t kGitDirMask = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE;
// How often a quiet watch looks at its stop token.
constexpr std::chrono::milliseconds kStopCheck{200};

// git's own files that change what the panels show.
bool panel_file_of_git_dir(std::string_view name) { return name == "HEAD" || name == "index"; }

}  // namespace

class WorkTreeWatch {
 public:
  WorkTreeWatch(std::string root, EventSinkPtr app, WorkTreeWatchLimits limits)
      : root_(std::move(root)), app_(std::move(app)), limits_(limits) {
    // Non-blocking, so drain can read until the queue is empty without hanging the thread.
    fd_ = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    // The walk of a large tree takes a while: it is the watch's own work, not the caller's.
    thread_ = std::jthread([this](std::stop_token stop) {
      rescan();
      // The baseline is taken before ready_ is set, so a change made after ready() turns true
      // differs from it.
      if (polling_) last_status_ = status();
      ready_ = true;
      run(stop);
    });
  }

  bool polls() const { return polling_.load(); }
  bool ready() const { return ready_.load(); }

 private:
  // Watches every folder git does not ignore, up to the bound; past it the
  // tree is polled instead, and a tree without inotify is polled as well.
  void rescan() {
    if (!fd_) {
      polling_ = true;
      return;
    }
    // The walk itself stops going deeper once the bound is passed.
    std::size_t seen = 1;
    bool over = false;
    IgnoreWalkOptions options;
    options.prune_directory = [&](std::string_view name) {
      // Cut off before it is counted; HEAD and index get a watch of their own below.
      if (name == ".git") return true;
      // The count starts at 1 for the root, so with a bound of 4096 the 4096th folder below it
      // sets over, and from then on every folder is pruned.
      if (++seen > limits_.max_folders) over = true;
      return over;
    };
    // The callback changes seen and over without a lock, so the walk has to stay on one thread.
    options.threads = 1;
    std::vector<std::string> folders{root_};
    if (auto walk = walk_ignoring(root_, options); walk.ok())
      for (const auto& entry : walk->entries)
        if (entry.kind == WalkEntryKind::directory) folders.push_back(root_ + "/" + entry.path);
    // A walk that was cut short can list few enough folders, so over is tested as well as the
    // size.
    if (over || folders.size() > limits_.max_folders) {
      // The git folder's watch is not in watched_, so one from an earlier scan stays. The
      // IN_IGNORED events these removals queue find no entry in drain and change nothing.
      for (const auto& [wd, path] : watched_) ::inotify_rm_watch(fd_.get(), wd);
      watched_.clear();
      paths_.clear();
      // Polling is not turned off again. When a later rescan sets it, last_status_ is still empty,
      // so the first status that succeeds counts as a change.
      polling_ = true;
      return;
    }
    for (const auto& folder : folders) add(folder, kTreeMask);
    // A linked work tree's HEAD and index are in the folder its ".git" file names.
    git_dir_wd_ = ::inotify_add_watch(fd_.get(), quarrow::git_dir(root_).value_or(root_ + "/.git").c_str(),
                                      kGitDirMask);
  }

  void add(const std::string& folder, std::uint32_t mask) {
    // A rescan passes the folders already watched too; only new ones go further.
    if (paths_.contains(folder)) return;
    // IN_ONLYDIR refuses a path that has become something other than a folder since the walk; that
    // one, like a folder already gone, is passed over.
    const int wd = ::inotify_add_watch(fd_.get(), folder.c_str(), mask | IN_ONLYDIR);
    if (wd < 0) return;
    watched_[wd] = folder;
    paths_.insert(folder);
  }

  // Reads what inotify has; answers whether any of it changes the panels.
  bool drain(bool& new_folder) {
    bool changed = false;
    // Events are read in place through a cast, hence the alignment. The size leaves room for many
    // events, and read fails if not even one fits.
    alignas(struct inotify_event) std::array<char, 16384> buffer;
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(buffer.data() + at);
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        // len counts the null padding after the name, so the view ends at the first null. A len of
        // 0 means the event concerns the watched folder itself.
        const std::string_view name = event->len ? std::string_view(event->name) : std::string_view();
        // Events were lost, so a change is assumed. This event carries wd -1, which is also
        // git_dir_wd_ when that watch is not set, so it must be tested before the next branch.
        if (event->mask & IN_Q_OVERFLOW) {
          changed = true;
          continue;
        }
        if (event->wd == git_dir_wd_) {
          changed |= panel_file_of_git_dir(name);
          continue;
        }
        // The kernel has dropped this watch, as it does when the folder is deleted. Forgetting the
        // path lets a rescan watch a folder made again under the same name, which add would
        // otherwise skip.
        if (event->mask & IN_IGNORED) {
          if (auto it = watched_.find(event->wd); it != watched_.end()) {
            paths_.erase(it->second);
            watched_.erase(it);
          }
          continue;
        }
        // A new or moved-in folder has no watch yet, so run must walk the tree again to see
        // changes inside it.
        if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO))) new_folder = true;
        changed = true;
      }
    }
    return changed;
  }

  std::optional<std::string> status() const {
    // A poll never takes the index lock the user's own git commands need; the
    // names keep their bytes, so a rename between two names outside UTF-8 is a change.
    auto ran = run_git_output(
        process::LocalTarget{root_},
        {"--no-optional-locks", "status", "--porcelain=v1", "-z", "--untracked-files=all"}, GitOutput::paths);
    if (!ran || !ran->success) return std::nullopt;
    return std::move(ran->stdout_text);
  }

  void run(std::stop_token stop) {
    std::optional<Clock::time_point> pending_since;
    Clock::time_point last_change{};
    // One gap in the past, so the first change waits only for the settle time.
    Clock::time_point last_sent = Clock::now() - limits_.min_gap;
    Clock::time_point next_poll_at = Clock::now() + limits_.poll_period;
    bool rescan_due = false;
    while (!stop.stop_requested()) {
      auto wait = kStopCheck;
      const auto now = Clock::now();
      if (pending_since) {
        // With the default limits, a change at 5000 ms after an event sent at 4800 ms is due at
        // max(5300, 5800) = 5800. Each further change moves the settle time on. The wait is cut to
        // kStopCheck so that a stop is still noticed.
        const auto due = std::max(last_change + limits_.settle, last_sent + limits_.min_gap);
        wait = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(due - now),
                          std::chrono::milliseconds(0), kStopCheck);
      }
      if (fd_) {
        pollfd p{fd_.get(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) > 0 && (p.revents & POLLIN)) {
          bool new_folder = false;
          if (drain(new_folder)) {
            last_change = Clock::now();
            pending_since = pending_since.value_or(last_change);
          }
          rescan_due |= new_folder;
        }
      } else {
        std::this_thread::sleep_for(wait);
      }
      if (polling_ && Clock::now() >= next_poll_at) {
        next_poll_at = Clock::now() + limits_.poll_period;
        auto current = status();
        // The optionals are compared whole, so a status that begins to fail, or works again, is a
        // change too.
        if (current != last_status_) {
          last_status_ = std::move(current);
          last_change = Clock::now();
          pending_since = pending_since.value_or(last_change);
        }
      }
      const auto after = Clock::now();
      if (pending_since && after >= last_change + limits_.settle && after >= last_sent + limits_.min_gap) {
        // Folders made since the last walk are watched before the pages look again.
        if (rescan_due && !polling_) rescan();
        rescan_due = false;
        pending_since.reset();
        last_sent = after;
        app_->emit(kWorkTreeChangedEvent.name, records::to_json_compact(WorkTreeChangedEvent{root_}));
      }
    }
  }

  const std::string root_;
  EventSinkPtr app_;
  const WorkTreeWatchLimits limits_;
  UniqueFd fd_;
  // Descriptor to folder; paths_ holds the same folders for lookup by path. The two must change
  // together, or add would skip a folder that has no watch.
  std::unordered_map<int, std::string> watched_;
  std::unordered_set<std::string> paths_;
  int git_dir_wd_ = -1;
  std::optional<std::string> last_status_;
  std::atomic<bool> polling_{false};
  std::atomic<bool> ready_{false};
  // Last: it stops and is joined before the rest goes.
  std::jthread thread_;
};

WorkTreeWatches::WorkTreeWatches() = default;
WorkTreeWatches::~WorkTreeWatches() = default;

std::shared_ptr<WorkTreeWatch> start_work_tree_watch(const std::string& root, EventSinkPtr app,
                                                     WorkTreeWatchLimits limits) {
  return std::make_shared<WorkTreeWatch>(root, std::move(app), limits);
}

bool work_tree_watch_polls(const WorkTreeWatch& watch) { return watch.polls(); }

bool work_tree_watch_ready(const WorkTreeWatch& watch) { return watch.ready(); }

Status watch_work_tree(EventSinkPtr app, core::AppStore& store, const std::string& project_root,
                       const std::optional<std::string>& workspace_id) {
  auto target =
      process::resolve_workspace_target(core::workspace_target_sources(store), workspace_id, project_root);
  if (!target) return Error{target.error()};
  // With no sink there is no one to tell, but a target that does not resolve has already been
  // reported.
  if (!app) return {};
  auto watches = store.part<WorkTreeWatches>()->lock();
  if (!watches) return Error{watches.error()};
  auto& w = **watches;
  if (const auto* remote = std::get_if<process::RemoteTarget>(&*target)) {
    // Keyed by the page's root, which its events name; an edited connection
    // or folder starts a watch of its own.
    if (auto it = w.remote_trees.find(project_root); it != w.remote_trees.end()) {
      if (remote_work_tree_watch_target(*it->second).connection == remote->connection &&
          remote_work_tree_watch_target(*it->second).remote_path == remote->remote_path) {
        renew_remote_work_tree_watch(*it->second);
        return {};
      }
      w.remote_trees.erase(it);
      // The map and the order list must lose the root together, or a later eviction would take a
      // stale name and free no room.
      std::erase(w.remote_order, project_root);
    }
    if (w.remote_order.size() >= kMaxWatchedTrees) {
      // The front is the watch started longest ago; a renewal does not move a root back in the
      // order.
      w.remote_trees.erase(w.remote_order.front());
      w.remote_order.erase(w.remote_order.begin());
    }
    w.remote_trees.emplace(project_root, start_remote_work_tree_watch(*remote, project_root, std::move(app)));
    w.remote_order.push_back(project_root);
    return {};
  }
  // Keyed by the resolved folder, so workspaces that share one share its watch. A local watch has
  // no lease and stays until it is evicted or the table goes.
  const std::string root = process::target_folder(*target);
  if (w.trees.contains(root)) return {};
  if (w.order.size() >= kMaxWatchedTrees) {
    w.trees.erase(w.order.front());
    w.order.erase(w.order.begin());
  }
  w.trees.emplace(root, start_work_tree_watch(root, std::move(app)));
  w.order.push_back(root);
  return {};
}

void renew_work_tree_watch(core::AppStore& store, const std::string& project_root) {
  auto watches = store.part<WorkTreeWatches>()->lock();
  if (!watches) return;
  // Only an existing remote watch is renewed; a root without one does not get one here.
  if (auto it = (*watches)->remote_trees.find(project_root); it != (*watches)->remote_trees.end())
    renew_remote_work_tree_watch(*it->second);
}

void add_startup_steps(core::StartupSteps& steps) {
  // Registers the part that watch_work_tree and renew_work_tree_watch ask the store for.
  steps.assemble.push_back(
      [](core::AppStore& store, EventSink*) { store.area_parts.add<WorkTreeWatches>(); });
}

}  // namespace quarrow::git
