#pragma once
// The walk of a local workspace that the file index and the searches filter.
// Folders are read on several threads, each once; what each folder yielded is
// kept in its own order with a link to the subfolders walked, so a caller can
// replay the walk in the order a one-thread walk would have met the entries.
//
// Links to folders are entered only when they resolve inside the root and not
// onto a folder the walk is already in (the same device and inode); other
// links to folders are listed as folders and not entered. A folder or entry
// that cannot be read is passed over; only the root failing is an error.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"
#include "platform/large_buffers.hpp"
#include "workspace/internal/walk_arena.hpp"

namespace quarrow::workspace {

// The texts are views into the arenas of the walk that met the entry (or, for
// a walk in order, of the folder being visited) and live as long as it.
struct WalkedEntry {
  std::string_view name;        // as text, in the page's form (path_text.hpp)
  std::string_view os_name;     // the name's own bytes when they differ from `name`, else empty
  std::string_view path;        // workspace-relative
  std::string_view lower_path;  // when WorkspaceWalkOptions::lower_case_paths
  bool is_directory = false;    // following links
  bool is_link = false;
  // Position of the entry's own folder in WorkspaceWalk::folders, or -1 when
  // the walk did not enter it.
  std::int32_t folder = -1;

  std::string_view file_name() const { return os_name.empty() ? name : os_name; }
};

struct WalkedFolder {
  std::string path;                // workspace-relative, "" for the root
  std::string real_path;           // where its entries are read, links resolved
  std::span<WalkedEntry> entries;  // in the order the folder yielded them, in the walk's arenas
  bool readable = true;
};

struct WorkspaceWalkOptions {
  // Folders whose name this accepts are neither listed nor entered.
  std::function<bool(std::string_view name)> skip_directory;
  // Fills WalkedEntry::lower_path (full Unicode lower case) on the walk's threads.
  bool lower_case_paths = false;
  // 0 takes one thread per core.
  unsigned threads = 0;
};

struct WorkspaceWalk {
  std::string root;                   // canonical
  std::vector<WalkedFolder> folders;  // the root first, the others in no fixed order
  std::vector<WalkArena> arenas;      // what the folders' lists and the entries' texts view
};

// `canonical_root` must already be canonical. Fails with the system's error
// text when the root cannot be read.
Expected<WorkspaceWalk> walk_workspace(const std::string& canonical_root,
                                       const WorkspaceWalkOptions& options);

// One entry of a finished walk and the folder it was met in.
struct WalkedItem {
  const WalkedFolder* folder = nullptr;
  const WalkedEntry* entry = nullptr;
};

// The entries in the order a one-thread depth-first walk meets them: each
// folder's entries in the order it yielded them, a folder walked where it is
// met and listed after everything below it.
LargeVector<WalkedItem> items_in_walk_order(const WorkspaceWalk& walk);

enum class WalkStep { Enter, Skip, Stop };

// Called for each entry in walk order; `enterable` tells whether a folder may
// be entered (links by the rule above). Enter walks a folder at once, Skip
// goes on with the next entry, Stop ends the whole walk.
using InOrderVisit = std::function<WalkStep(const WalkedEntry& entry, bool enterable)>;

// The same walk on the calling thread, in order, for walks that stop early.
// Fails with the system's error text when the root cannot be read.
Status walk_workspace_in_order(const std::string& canonical_root, const WorkspaceWalkOptions& options,
                               const InOrderVisit& visit);

}  // namespace quarrow::workspace
