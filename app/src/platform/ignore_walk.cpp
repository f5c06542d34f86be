/*
 * Lists what lies below a folder, leaving out what ignore files hide. walk_ignoring resolves the
 * root, Walker gathers the rules of the folders above it, and run() hands the root to the job
 * tree. Each visit lists one folder, adds that folder's rules to the chain, filters the entries
 * and queues the subfolders that remain. Chains are constant and shared between jobs, and results
 * are kept per worker, so just the cache of global excludes needs a lock. Entries come out in no
 * fixed order.
 */
#include "platform/ignore_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "platform/atomic_file.hpp"
#include "platform/call_progress.hpp"
#include "platform/child_path.hpp"
#include "platform/git_ignore_sources.hpp"
#include "platform/gitignore_rules.hpp"
#include "platform/job_tree.hpp"
#include "platform/os_error.hpp"
#include "platform/outside_file.hpp"

namespace quarrow {
namespace {

// Offset at which paths below `dir` begin inside a path that starts with it.
std::size_t base_of(const std::string& dir) { return dir == "/" ? 1 : dir.size() + 1; }

// A file that cannot be read gives empty rules, which hide nothing.
IgnoreRules read_rules(const std::string& path) {
  auto text = read_outside_file(path, kOutsideFileBytes);
  return text ? IgnoreRules::parse(*text) : IgnoreRules();
}

// The ignore sources of one folder, chained to those of the folders above.
// Folders without sources of their own share their parent's node.
struct Node {
  // Shared ownership keeps the folders above alive while a job or a deeper node still refers to
  // them.
  std::shared_ptr<const Node> parent;
  // Where paths below this folder begin inside a full path: for "/a/b" it is 5, so "/a/b/c/d" is
  // matched as "c/d".
  std::size_t base = 0;
  IgnoreRules dot_ignore;
  IgnoreRules git_ignore;
  // Set at the top of a work tree only; they match paths below that top.
  IgnoreRules git_exclude;
  // Null when no global excludes path could be worked out.
  std::shared_ptr<const IgnoreRules> global;
  bool work_tree_top = false;
  bool in_work_tree = false;
};

struct FolderSources {
  bool dot_ignore = false;
  bool git_ignore = false;
  bool git = false;
  bool any() const { return dot_ignore || git_ignore || git; }
};

// Asks the nearest folder first and stops at the first decision, "keep" included, so an inner "!x"
// overrides an outer "x". The path must lie below the folder of each node asked, or its base would
// cut in the wrong place.
IgnoreMatch first_decision(const Node* node, std::string_view path, std::string_view name, bool is_dir,
                           const IgnoreRules Node::*rules, bool stop_at_top) {
  for (const Node* n = node; n; n = n->parent.get()) {
    const IgnoreRules& r = n->*rules;
    if (!r.empty()) {
      const IgnoreMatch m = r.match(path.substr(n->base), name, is_dir);
      if (m != IgnoreMatch::none) return m;
    }
    // Tested after the top's own rules have been asked, so they still count.
    if (stop_at_top && n->work_tree_top) break;
  }
  return IgnoreMatch::none;
}

bool is_ignored(const Node* node, std::string_view path, std::string_view name, bool is_dir) {
  if (!node) return false;
  IgnoreMatch m = first_decision(node, path, name, is_dir, &Node::dot_ignore, false);
  if (m == IgnoreMatch::none && node->in_work_tree) {
    m = first_decision(node, path, name, is_dir, &Node::git_ignore, true);
    const Node* top = node;
    while (top && !top->work_tree_top) top = top->parent.get();
    if (m == IgnoreMatch::none && top) m = top->git_exclude.match(path.substr(top->base), name, is_dir);
    if (m == IgnoreMatch::none && top && top->global)
      m = top->global->match(path.substr(top->base), name, is_dir);
  }
  return m == IgnoreMatch::ignore;
}

// The node holds the rules from above `dir`; visit() adds the folder's own.
struct Job {
  std::string dir;
  std::shared_ptr<const Node> node;
};

struct WorkerOutput {
  std::vector<WalkEntry> entries;
  std::vector<WalkFailure> failures;
};

class Walker {
 public:
  Walker(std::string root, const IgnoreWalkOptions& options)
      : root_(std::move(root)), root_base_(base_of(root_)), options_(options) {}

  const std::string& root() const { return root_; }

  std::shared_ptr<const Node> ancestors_node() {
    std::shared_ptr<const Node> node;
    if (root_ == "/") return node;
    std::vector<std::string> chain;
    // For "/a/b/c" this collects "/a/b", "/a" and "/", then the loop below goes through them
    // backwards so each node finds its parent built. The root's own sources are left to visit().
    for (std::string dir = root_.substr(0, root_.rfind('/'));; dir = dir.substr(0, dir.rfind('/'))) {
      chain.push_back(dir.empty() ? "/" : dir);
      if (dir.empty()) break;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      FolderSources s;
      struct stat st {};
      s.dot_ignore = ::stat(child_path(*it, ".ignore").c_str(), &st) == 0;
      s.git_ignore = ::stat(child_path(*it, ".gitignore").c_str(), &st) == 0;
      s.git = ::stat(child_path(*it, ".git").c_str(), &st) == 0;
      node = node_for(*it, node, s);
    }
    return node;
  }

  // Walks from the root on the configured number of threads.
  Expected<IgnoreWalk> run() {
    // Opened only as a test: an unusable root fails the whole call, whereas a folder that fails
    // later becomes an entry in `failures`.
    const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Error{os_error_text(errno)};
    ::close(fd);

    const unsigned threads = job_tree_threads(options_.threads);
    // Sized before the threads start, so no worker's slot moves while in use.
    std::vector<WorkerOutput> outputs(threads);
    std::vector<Job> first;
    first.push_back(Job{root_, ancestors_node()});
    run_job_tree(std::move(first), threads, [&](unsigned worker, const Job& job, std::vector<Job>& found) {
      visit(job, outputs[worker], found);
    });

    IgnoreWalk walk;
    walk.root = root_;
    std::size_t total = 0;
    for (const auto& o : outputs) total += o.entries.size();
    walk.entries.reserve(total);
    for (auto& o : outputs) {
      for (auto& e : o.entries) walk.entries.push_back(std::move(e));
      for (auto& f : o.failures) walk.failures.push_back(std::move(f));
    }
    return walk;
  }

 private:
  std::shared_ptr<const Node> node_for(const std::string& dir, std::shared_ptr<const Node> parent,
                                       const FolderSources& s) {
    // Being in a work tree is inherited, so a .gitignore deep below the top still counts.
    const bool in_work_tree = s.git || (parent && parent->in_work_tree);
    // Outside a work tree a .gitignore file does nothing.
    if (!s.dot_ignore && !s.git && !(s.git_ignore && in_work_tree)) return parent;
    auto node = std::make_shared<Node>();
    node->base = base_of(dir);
    node->in_work_tree = in_work_tree;
    node->work_tree_top = s.git;
    if (s.dot_ignore) node->dot_ignore = read_rules(child_path(dir, ".ignore"));
    if (s.git_ignore && in_work_tree) node->git_ignore = read_rules(child_path(dir, ".gitignore"));
    if (s.git) {
      // May be none, for a ".git" that leads to no git folder; info/exclude then stays empty, but
      // the global excludes are still looked up.
      const auto common = git_common_dir(dir);
      if (common) node->git_exclude = read_rules(*common + "/info/exclude");
      if (auto global = git_global_excludes_path(dir, common)) node->global = global_rules(*global);
    }
    node->parent = std::move(parent);
    return node;
  }

  // Each global excludes file is read once per walk.
  std::shared_ptr<const IgnoreRules> global_rules(const std::string& path) {
    // Held during the read, so a second worker wanting the same file waits for the result.
    std::lock_guard<std::mutex> g(globals_mutex_);
    auto& slot = globals_[path];
    // An unreadable file also fills the slot, with empty rules, and is not tried again.
    if (!slot) slot = std::make_shared<const IgnoreRules>(read_rules(path));
    return slot;
  }

  void visit(const Job& job, WorkerOutput& out, std::vector<Job>& found) {
    // Comparing lengths is enough, since every path below the root is longer.
    const bool is_root = job.dir.size() == root_.size();
    // Below the root a folder is opened without following a link, in case
    // it was swapped for one since it was listed.
    const int fd = ::open(job.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (is_root ? 0 : O_NOFOLLOW));
    if (fd < 0) {
      out.failures.push_back({below_root(job.dir), os_error_text(errno)});
      return;
    }
    // From here closedir also closes fd; if fdopendir fails, fd is still ours to close.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), &::closedir);
    if (!dir) {
      // Saved first because close may change errno.
      const int err = errno;
      ::close(fd);
      out.failures.push_back({below_root(job.dir), os_error_text(err)});
      return;
    }

    struct Listed {
      std::string name;
      WalkEntryKind kind;
    };
    // The whole folder is listed before filtering, since an ignore file may turn up after the
    // entries it governs.
    std::vector<Listed> listed;
    FolderSources sources;
    for (;;) {
      // readdir returns null both at the end and on an error; only errno tells them apart. After
      // an error, the names read so far are still used.
      errno = 0;
      const dirent* d = ::readdir(dir.get());
      if (!d) {
        if (errno != 0) out.failures.push_back({below_root(job.dir), os_error_text(errno)});
        break;
      }
      note_call_progress();
      const std::string_view name(d->d_name);
      if (name == "." || name == "..") continue;
      unsigned char type = d->d_type;
      // Some filesystems do not report a type. Asking without following keeps a link a link.
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          out.failures.push_back({below_root(child_path(job.dir, name)), os_error_text(errno)});
          continue;
        }
        type = S_ISDIR(st.st_mode)   ? DT_DIR
               : S_ISREG(st.st_mode) ? DT_REG
               : S_ISLNK(st.st_mode) ? DT_LNK
                                     : DT_FIFO;
      }
      const WalkEntryKind kind = type == DT_DIR   ? WalkEntryKind::directory
                                 : type == DT_REG ? WalkEntryKind::file
                                 : type == DT_LNK ? WalkEntryKind::link
                                                  : WalkEntryKind::other;
      if (name == ".ignore") sources.dot_ignore = true;
      if (name == ".gitignore") sources.git_ignore = true;
      if (name == ".git") sources.git = true;
      listed.push_back({std::string(name), kind});
    }
    dir.reset();

    const std::shared_ptr<const Node> node = sources.any() ? node_for(job.dir, job.node, sources) : job.node;
    std::string path = job.dir;
    if (path != "/") path += '/';
    const std::size_t prefix = path.size();
    for (auto& l : listed) {
      path.resize(prefix);
      path += l.name;
      const bool is_dir = l.kind == WalkEntryKind::directory;
      // Pruned folders are neither reported nor entered, whatever the ignore rules say.
      if (is_dir && options_.prune_directory && options_.prune_directory(l.name)) continue;
      // A view into `path`, valid only until the next round changes it.
      const std::string_view name = std::string_view(path).substr(path.size() - l.name.size());
      // A hidden folder gets no job, so a "!" pattern for something inside it has no effect.
      if (is_ignored(node.get(), path, name, is_dir)) continue;
      out.entries.push_back({path.substr(root_base_), l.kind});
      // Links to folders are reported but not entered, which also rules out link cycles.
      if (is_dir) found.push_back(Job{path, node});
    }
  }

  std::string below_root(const std::string& path) const {
    // The root itself is shorter than the offset, or equal to it for "/", and gives an empty
    // string.
    return path.size() > root_base_ ? path.substr(root_base_) : std::string();
  }

  // Must stay declared before root_base_, which is computed from it.
  const std::string root_;
  const std::size_t root_base_;
  // A reference, so the caller's options must outlive the walk.
  const IgnoreWalkOptions& options_;

  std::mutex globals_mutex_;
  std::map<std::string, std::shared_ptr<const IgnoreRules>> globals_;
};

}  // namespace

Expected<IgnoreWalk> walk_ignoring(const std::string& root, const IgnoreWalkOptions& options) {
  char resolved[PATH_MAX];
  // The code above relies on an absolute path without links or a trailing slash; for a root
  // reached through a link, the rules come from above its target.
  if (!::realpath(root.c_str(), resolved)) return Error{os_error_text(errno)};
  Walker walker(resolved, options);
  return walker.run();
}

}  // namespace quarrow
