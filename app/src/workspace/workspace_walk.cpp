/*
 * Walks a folder tree on several workers and returns the folders it visited in one vector indexed
 * by folder id. A job stands for one folder; reading it fills that folder's entries and pushes a
 * job for each subfolder that may be entered. Ids come from a shared atomic counter as subfolders
 * are found, so an entry knows its child's slot before the child is read. Each worker collects
 * into its own list, and the lists are merged by id after the run. Only an unreadable root fails
 * the walk; a deeper folder is just marked unreadable.
 */
#include "workspace/workspace_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <utility>

#include "platform/job_tree.hpp"
#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"
#include "process/utf8_text.hpp"
#include "records/case_mapping.hpp"
#include "workspace/workspace_paths.hpp"

namespace quarrow::workspace {

namespace {

// The folders from the root down to one being walked.
struct Ancestor {
  // Device and inode identify a folder whatever path led to it, so links cannot hide a loop.
  dev_t dev;
  ino_t ino;
  // Sibling jobs on different workers share one parent node; it is const so they can read it
  // without a lock.
  std::shared_ptr<const Ancestor> parent;
};

bool is_ancestor(const Ancestor* chain, const struct stat& st) {
  for (const Ancestor* a = chain; a; a = a->parent.get())
    if (a->dev == st.st_dev && a->ino == st.st_ino) return true;
  return false;
}

// The root's job has id 0, an empty path and no ancestors. Below a link the two paths part: a link
// "a" to "lib/x" has path "a" but a real_path ending in "lib/x".
struct Job {
  std::int32_t id = 0;
  std::string path;
  std::string real_path;
  std::shared_ptr<const Ancestor> above;
};

std::string child_path(const std::string& dir, std::string_view name) {
  std::string path;
  path.reserve(dir.size() + 1 + name.size());
  path += dir;
  if (dir != "/") path += '/';
  path += name;
  return path;
}

class Walk {
 public:
  Walk(const std::string& root, const WorkspaceWalkOptions& options) : root_(root), options_(options) {}

  Expected<WorkspaceWalk> run() {
    const unsigned threads = job_tree_threads(options_.threads);
    outputs_.resize(threads);
    std::vector<Job> first(1);
    first[0].real_path = root_;
    run_job_tree(std::move(first), threads, [this](unsigned worker, const Job& job, std::vector<Job>& found) {
      visit(worker, job, found);
    });
    if (!root_error_.empty()) return Error{root_error_};

    WorkspaceWalk walk;
    walk.root = root_;
    // The counter starts at 1 for the root and grows by one per job, so a root with two subfolders
    // leaves 3, giving slots 0 to 2.
    walk.folders.resize(static_cast<std::size_t>(next_id_.load()));
    for (auto& output : outputs_)
      for (auto& [id, folder] : output) walk.folders[static_cast<std::size_t>(id)] = std::move(folder);
    return walk;
  }

 private:
  void visit(unsigned worker, const Job& job, std::vector<Job>& found) {
    WalkedFolder folder;
    folder.path = job.path;
    folder.real_path = job.real_path;
    read_folder(job, folder, found);
    outputs_[worker].emplace_back(job.id, std::move(folder));
  }

  void read_folder(const Job& job, WalkedFolder& folder, std::vector<Job>& found) {
    // Every folder is opened by its resolved path, so a folder swapped for a
    // link since it was listed is not followed.
    UniqueFd fd(::open(job.real_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    struct stat self {};
    if (!fd || ::fstat(fd.get(), &self) != 0) {
      if (job.id == 0) root_error_ = os_error_text(errno);
      folder.readable = false;
      return;
    }
    auto here = std::make_shared<const Ancestor>(Ancestor{self.st_dev, self.st_ino, job.above});
    // A successful fdopendir takes the descriptor over and closedir closes it, so it must leave
    // the UniqueFd first.
    const int dir_fd = fd.release();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(dir_fd), &::closedir);
    if (!dir) {
      ::close(dir_fd);
      if (job.id == 0) root_error_ = os_error_text(errno);
      folder.readable = false;
      return;
    }
    for (;;) {
      const dirent* d = ::readdir(dir.get());
      if (!d) break;
      const std::string_view raw(d->d_name);
      if (raw == "." || raw == "..") continue;
      WalkedEntry entry;
      unsigned char type = d->d_type;
      struct stat st {};
      if (type == DT_UNKNOWN) {
        if (::fstatat(dirfd(dir.get()), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
      }
      // With flags 0 the link is followed, so `st` now describes its target, which
      // enterable_link() relies on. A dangling link stays listed as a non-folder.
      if (type == DT_LNK) {
        entry.is_link = true;
        entry.is_directory = ::fstatat(dirfd(dir.get()), d->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
      } else {
        entry.is_directory = type == DT_DIR;
      }
      if (process::is_valid_utf8(raw)) {
        entry.name.assign(raw);
      } else {
        entry.name = process::decode_utf8_lossy(raw);
        entry.os_name.assign(raw);
      }
      if (entry.is_directory && options_.skip_directory && options_.skip_directory(entry.name)) continue;
      entry.path = job.path.empty() ? entry.name : job.path + "/" + entry.name;
      if (options_.lower_case_paths)
        entry.lower_path = records::to_unicode_case(entry.path, records::UnicodeCase::Lower);
      if (entry.is_directory) {
        // Built from the raw bytes, since a lossily decoded name would not match the one on disk.
        std::string real = child_path(job.real_path, raw);
        if (entry.is_link) real = enterable_link(real, st, here.get());
        if (!real.empty()) {
          entry.folder = next_id_.fetch_add(1);
          found.push_back(Job{entry.folder, entry.path, std::move(real), here});
        }
      }
      folder.entries.push_back(std::move(entry));
    }
  }

  // The resolved folder of a link when the walk may enter it, else "".
  std::string enterable_link(const std::string& link, const struct stat& target,
                             const Ancestor* above) const {
    // A link to a folder on the current chain, the one being read included, would recurse without
    // end. It is still listed, but not entered.
    if (is_ancestor(above, target)) return {};
    auto real = canonical_path(link);
    if (!real || !is_within_root(root_, *real)) return {};
    return std::move(*real);
  }

  const std::string root_;
  const WorkspaceWalkOptions& options_;
  std::atomic<std::int32_t> next_id_{1};
  std::vector<std::vector<std::pair<std::int32_t, WalkedFolder>>> outputs_;
  std::string root_error_;  // written only by the root's visit, read after the run
};

}  // namespace

Expected<WorkspaceWalk> walk_workspace(const std::string& canonical_root,
                                       const WorkspaceWalkOptions& options) {
  Walk walk(canonical_root, options);
  return walk.run();
}

}  // namespace quarrow::workspace
