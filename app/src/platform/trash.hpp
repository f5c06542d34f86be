#pragma once
// The user's recycle bin: the freedesktop.org home trash under the local
// application-data folder, so file managers list the item and can restore it.

#include <string>

#include "platform/expected.hpp"

namespace quarrow {

// Moves the item at the absolute `path` (a link itself, not what it points
// to; a folder with its content) to Trash/files and writes its
// Trash/info/<name>.trashinfo. The error is the system's text.
Status move_to_trash(const std::string& path);
// The same for an item reached as `from` (through a held folder, say) whose
// place the trash records as `path`.
Status move_to_trash_from(const std::string& from, const std::string& path);

// Puts a copy of the item at `path` in the trash as move_to_trash would put
// the item itself, leaving the original: the way back before it is rewritten.
Status copy_to_trash(const std::string& path);
// The same for an item reached as `from`, recorded as `path`.
Status copy_to_trash_from(const std::string& from, const std::string& path);

}  // namespace quarrow
