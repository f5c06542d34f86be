/*
 * Reads a folder tree through one reader, read_folder, under two drivers. The threaded walk makes
 * a job of each folder, numbers folders from a shared counter, lets each worker fill its own arena
 * and output, and joins the outputs by number once all jobs are done. The in-order walk recurses
 * on the calling thread and lets the visitor decide at each entry. items_in_walk_order replays a
 * finished threaded walk by following those numbers.
 */
#include "workspace/internal/workspace_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/call_progress.hpp"
#include "platform/child_path.hpp"
#include "platform/job_tree.hpp"
#include "platform/large_buffers.hpp"
#include "platform/os_error.hpp"
#include "platform/path_text.hpp"
#include "platform/unique_fd.hpp"
#include "records/case_mapping.hpp"
#include "workspace/workspace_paths.hpp"

namespace quarrow::workspace {

namespace {

// The folders from the root down to one being walked.
struct Ancestor {
  dev_t dev;
  ino_t ino;
  // Jobs for sibling folders share one chain and may run on different threads, so the chain lives
  // until the last of them lets go.
  std::shared_ptr<const Ancestor> parent;
};

bool is_ancestor(const Ancestor* chain, const struct stat& st) {
  for (const Ancestor* a = chain; a; a = a->parent.get())
    if (a->dev == st.st_dev && a->ino == st.st_ino) return true;
  return false;
}

// One folder read: its entries in the order it yielded them and, for each
// folder the walk may enter, where it lies.
struct FolderRead {
  std::span<WalkedEntry> entries;
  std::vector<std::pair<std::size_t, std::string>> enter;  // entry index and its folder, in order
  std::shared_ptr<const Ancestor> self;
  int error = 0;  // errno when the folder could not be read
};

// The resolved folder of a link when the walk may enter it, else "".
std::string enterable_link(const std::string& root, const std::string& link, const struct stat& target,
                           const Ancestor* above) {
  // Without this test a link such as a/b/up pointing to a would be walked without end. The chain
  // passed in starts with the folder that holds the link, so a link to "." is refused too. A link
  // to a folder elsewhere in the root passes, and that folder can then be listed under both paths.
  if (is_ancestor(above, target)) return {};
  auto real = canonical_path(link);
  if (!real || !is_within_root(root, *real)) return {};
  return std::move(*real);
}

bool is_ascii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The path's lower case, the path itself when lowering leaves it as it is.
std::string_view lower_case_of(std::string_view path, WalkArena& arena, std::string& scratch) {
  if (is_ascii(path)) {
    std::size_t upper = 0;
    while (upper < path.size() && !(path[upper] >= 'A' && path[upper] <= 'Z')) ++upper;
    if (upper == path.size()) return path;
    char* to = arena.room(path.size());
    // Bit 0x20 is all that parts the two cases in ASCII: 'A' is 0x41 and 'a' is 0x61. The length
    // stays the same, so the room asked for is exact.
    for (std::size_t i = 0; i < path.size(); ++i)
      to[i] = path[i] >= 'A' && path[i] <= 'Z' ? static_cast<char>(path[i] ^ 0x20) : path[i];
    return arena.commit(path.size());
  }
  scratch.clear();
  records::append_unicode_case(scratch, path, records::UnicodeCase::Lower);
  // The result must not view `scratch`, which the next entry overwrites, so a changed text is
  // copied into the arena.
  return scratch == path ? path : arena.keep(scratch);
}

// `found` is the caller's to reuse between folders: the entries gather there
// and are copied out once, so a large folder's list is not grown step by step.
FolderRead read_folder(const std::string& root, const std::string& path, const std::string& real_path,
                       const std::shared_ptr<const Ancestor>& above, const WorkspaceWalkOptions& options,
                       WalkArena& arena, LargeVector<WalkedEntry>& found) {
  FolderRead out;
  // Every folder is opened by its resolved path, so a folder swapped for a
  // link since it was listed is not followed.
  UniqueFd fd(::open(real_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  struct stat self {};
  if (!fd || ::fstat(fd.get(), &self) != 0) {
    out.error = errno;
    return out;
  }
  out.self = std::make_shared<const Ancestor>(Ancestor{self.st_dev, self.st_ino, above});
  // A stream from fdopendir owns the descriptor and closedir closes it, so the UniqueFd has to let
  // go first. When fdopendir fails the descriptor is still ours, and errno is saved before close
  // can change it.
  const int dir_fd = fd.release();
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(dir_fd), &::closedir);
  if (!dir) {
    out.error = errno;
    ::close(dir_fd);
    return out;
  }
  found.clear();
  std::string page;
  std::string scratch;
  for (;;) {
    const dirent* d = ::readdir(dir.get());
    if (!d) break;
    note_call_progress();
    const std::string_view raw(d->d_name);
    if (raw == "." || raw == "..") continue;
    WalkedEntry entry;
    unsigned char type = d->d_type;
    struct stat st {};
    // Some file systems do not report a type, so it is asked for without following links. Whatever
    // is neither folder nor link becomes DT_REG, since the code below tells only those two apart.
    if (type == DT_UNKNOWN) {
      if (::fstatat(dirfd(dir.get()), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_LNK) {
      entry.is_link = true;
      // Flags of 0 follow the link, leaving the target's device and inode in `st` for
      // enterable_link below. A dangling link fails here and is listed as a link that is no
      // directory.
      entry.is_directory = ::fstatat(dirfd(dir.get()), d->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    } else {
      entry.is_directory = type == DT_DIR;
    }
    // Most names are ASCII, which the page's form leaves as it is.
    if (is_ascii(raw)) {
      entry.name = arena.keep(raw);
    } else {
      page = path_for_page(raw);
      entry.name = arena.keep(page);
      if (page != raw) entry.os_name = arena.keep(raw);
    }
    if (entry.is_directory && options.skip_directory && options.skip_directory(entry.name)) continue;
    if (path.empty()) {
      entry.path = entry.name;
    } else {
      // room and commit must be given the same size, with nothing else taken from the arena in
      // between. For "src" and "a.txt" that is 3 + 1 + 5 = 9 bytes.
      char* to = arena.room(path.size() + 1 + entry.name.size());
      std::memcpy(to, path.data(), path.size());
      to[path.size()] = '/';
      std::memcpy(to + path.size() + 1, entry.name.data(), entry.name.size());
      entry.path = arena.commit(path.size() + 1 + entry.name.size());
    }
    if (options.lower_case_paths) entry.lower_path = lower_case_of(entry.path, arena, scratch);
    if (entry.is_directory) {
      // The raw name is used because the page's form may differ from the bytes on disk.
      std::string enter = child_path(real_path, raw);
      if (entry.is_link) enter = enterable_link(root, enter, st, out.self.get());
      // found.size() is the index this entry gets from the push_back below, so the pair has to be
      // recorded first. A refused link leaves `enter` empty and stays listed without being
      // entered.
      if (!enter.empty()) out.enter.emplace_back(found.size(), std::move(enter));
    }
    found.push_back(entry);
  }
  out.entries = arena.keep_all(std::span<const WalkedEntry>(found));
  return out;
}

// A folder still to be read; `id` is its future index in WorkspaceWalk::folders. The root keeps
// the defaults: id 0, an empty path and no ancestors.
struct Job {
  std::int32_t id = 0;
  std::string path;
  std::string real_path;
  std::shared_ptr<const Ancestor> above;
};

class Walk {
 public:
  Walk(const std::string& root, const WorkspaceWalkOptions& options) : root_(root), options_(options) {}

  Expected<WorkspaceWalk> run() {
    const unsigned threads = job_tree_threads(options_.threads);
    // Sized before the run and not after, since each visit holds a reference to its worker's
    // element.
    workers_.resize(threads);
    std::vector<Job> first(1);
    first[0].real_path = root_;
    run_job_tree(std::move(first), threads, [this](unsigned worker, const Job& job, std::vector<Job>& found) {
      visit(worker, job, found);
    });
    if (!root_error_.empty()) return Error{root_error_};

    WorkspaceWalk walk;
    walk.root = root_;
    // The counter starts at 1 for the root's id 0, so it ends as the number of folders: two
    // subfolders entered give 3, with ids 0 to 2.
    walk.folders.resize(static_cast<std::size_t>(next_id_.load()));
    for (auto& worker : workers_) {
      for (auto& [id, folder] : worker.output) walk.folders[static_cast<std::size_t>(id)] = std::move(folder);
      walk.arenas.push_back(std::move(worker.arena));
    }
    return walk;
  }

 private:
  void visit(unsigned worker, const Job& job, std::vector<Job>& found) {
    WalkedFolder folder;
    folder.path = job.path;
    folder.real_path = job.real_path;
    Worker& mine = workers_[worker];
    FolderRead read =
        read_folder(root_, job.path, job.real_path, job.above, options_, mine.arena, mine.found);
    if (read.error) {
      if (job.id == 0) root_error_ = os_error_text(read.error);
      folder.readable = false;
    }
    for (auto& [at, real] : read.enter) {
      WalkedEntry& entry = read.entries[at];
      // Written through the span into the arena, so the stored entry itself carries the link to
      // its folder. The counter is atomic because several workers number folders at once; which
      // folder gets which id depends on timing.
      entry.folder = next_id_.fetch_add(1);
      found.push_back(Job{entry.folder, std::string(entry.path), std::move(real), read.self});
    }
    folder.entries = read.entries;
    mine.output.emplace_back(job.id, std::move(folder));
  }

  // What one thread keeps for itself: nothing of it is shared during the walk.
  struct Worker {
    WalkArena arena;
    LargeVector<WalkedEntry> found;
    std::vector<std::pair<std::int32_t, WalkedFolder>> output;
  };

  const std::string root_;
  // Held by reference, so the caller's options must outlive the walk.
  const WorkspaceWalkOptions& options_;
  std::atomic<std::int32_t> next_id_{1};
  std::vector<Worker> workers_;
  std::string root_error_;  // written only by the root's visit, read after the run
};

// Depth first, each folder entered where it is met; false once `visit` stops.
bool walk_folder_in_order(const std::string& root, const std::string& path, const std::string& real_path,
                          const std::shared_ptr<const Ancestor>& above, const WorkspaceWalkOptions& options,
                          const InOrderVisit& visit) {
  // Each level of the recursion has its own arena, so a folder's entries stay valid while
  // everything below it is visited.
  WalkArena arena;
  LargeVector<WalkedEntry> found;
  FolderRead read = read_folder(root, path, real_path, above, options, arena, found);
  std::size_t next_enter = 0;
  for (std::size_t i = 0; i < read.entries.size(); ++i) {
    // read.enter ascends by entry index, so one cursor is enough. With folders at entries 2 and 5
    // it waits on the first pair until i is 2, then on the second until i is 5. It moves on even
    // when the visitor skips the folder, hence the `next_enter - 1` below.
    const bool enterable = next_enter < read.enter.size() && read.enter[next_enter].first == i;
    const WalkStep step = visit(read.entries[i], enterable);
    if (enterable) ++next_enter;
    if (step == WalkStep::Stop) return false;
    if (step == WalkStep::Enter && enterable &&
        !walk_folder_in_order(root, std::string(read.entries[i].path), read.enter[next_enter - 1].second,
                              read.self, options, visit))
      return false;
  }
  return true;
}

}  // namespace

Expected<WorkspaceWalk> walk_workspace(const std::string& canonical_root,
                                       const WorkspaceWalkOptions& options) {
  Walk walk(canonical_root, options);
  return walk.run();
}

Status walk_workspace_in_order(const std::string& canonical_root, const WorkspaceWalkOptions& options,
                               const InOrderVisit& visit) {
  {
    // walk_folder_in_order does not hand back a read error, so opening the root here is what
    // reports one. The scope closes this descriptor before the walk opens its own.
    UniqueFd fd(::open(canonical_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return Error{os_error_text(errno)};
  }
  walk_folder_in_order(canonical_root, "", canonical_root, nullptr, options, visit);
  return {};
}

LargeVector<WalkedItem> items_in_walk_order(const WorkspaceWalk& walk) {
  std::size_t total = 0;
  for (const auto& folder : walk.folders) total += folder.entries.size();
  LargeVector<WalkedItem> order;
  order.reserve(total);
  struct Frame {
    std::size_t folder;
    std::size_t next;
  };
  // An explicit stack stands in for recursion, starting at the root, folder 0.
  std::vector<Frame> stack{{0, 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    const WalkedFolder& folder = walk.folders[top.folder];
    if (top.next == folder.entries.size()) {
      stack.pop_back();
      if (!stack.empty()) {
        // The parent's `next` already moved past this folder when it was entered, so its entry is
        // at `next - 1`. A root holding folder a, with x inside, and then file b gives x, a, b.
        const WalkedFolder& parent = walk.folders[stack.back().folder];
        order.push_back({&parent, &parent.entries[stack.back().next - 1]});
      }
      continue;
    }
    const WalkedEntry& e = folder.entries[top.next++];
    if (e.folder >= 0) {
      // The push may move the frames and leave `top` dangling, so `next` is advanced before it and
      // `top` is not used after it.
      stack.push_back({static_cast<std::size_t>(e.folder), 0});
    } else {
      order.push_back({&folder, &e});
    }
  }
  return order;
}

}  // namespace quarrow::workspace
