#pragma once
// The user's recycle bin: the freedesktop.org home trash under the local
// application-data folder, so file managers list the item and can restore it.
// An entry is whole or absent: its info file waits under a passing name until
// the item is in place, and whatever a killed move left is finished or cleared
// before the next move (finish_interrupted_trashes).

#include <string>

#include "platform/expected.hpp"

namespace quarrow {

// One item in the trash: its name in Trash/files (and of its
// Trash/info/<name>.trashinfo), and the path where the user finds it. A name
// too long to have an info file beside it is shortened, kept unique, and the
// info file holds the whole path.
struct TrashEntry {
  std::string name;
  std::string path;
};

// Moves the item at the absolute `path` (a link itself, not what it points
// to; a folder with its content) to the trash. The error is the system's text.
Expected<TrashEntry> move_to_trash(const std::string& path);
// The same for an item reached as `from` (through a held folder, say) whose
// place the trash records as `path`.
Expected<TrashEntry> move_to_trash_from(const std::string& from, const std::string& path);

// Puts a copy of the item at `path` in the trash as move_to_trash would put
// the item itself, leaving the original: the way back before it is rewritten.
Expected<TrashEntry> copy_to_trash(const std::string& path);
// The same for an item reached as `from`, recorded as `path`.
Expected<TrashEntry> copy_to_trash_from(const std::string& from, const std::string& path);

// The place an entry's info file records (its Path, decoded).
Expected<std::string> trashed_from(const std::string& entry);

// Moves the entry `entry` back to `name` in the held `folder`, and its info
// goes: only where nothing is there, or with `replace` over the file there.
// An entry whose info does not record `place` is refused.
Status restore_from_trash(const std::string& entry, const std::string& place, int folder,
                          const std::string& name, bool replace);

// Completes an entry whose item arrived before a kill, and clears an info
// file whose item never came; every move and restore does it first, and the
// program once at its start.
void finish_interrupted_trashes();

}  // namespace quarrow
