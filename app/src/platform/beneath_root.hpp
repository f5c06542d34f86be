#pragma once
// Writes, creations, renames and deletes of items below a root folder, made
// through folders held open: every step resolves beneath the root and follows
// no link, so a folder swapped for a link after a path was checked cannot send
// the change out of the root. Errors are the system's text.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "platform/unique_fd.hpp"

namespace quarrow {

// A folder handle for the *at calls (no read or write access of its own).
Expected<UniqueFd> open_folder(const std::string& path);

// The folder `relative` names below `root` ("a/b", "/"-joined; "" is the root
// itself). No segment may be a link, ".." or "."; a link met on the way fails
// with ELOOP's text.
Expected<UniqueFd> open_folder_beneath(int root, std::string_view relative);
// The same a segment at a time with O_NOFOLLOW, for kernels without openat2.
Expected<UniqueFd> open_folder_by_segments(int root, std::string_view relative);

// The folder at `path`, an absolute path with no link in it (a canonical
// path), opened following no link anywhere on the way: what a check resolved
// is what is held, and a folder swapped for a link since fails with ELOOP's
// text instead of leading elsewhere.
Expected<UniqueFd> open_canonical_folder(const std::string& path);

// The folder `relative` names below `root`, every missing folder on the way
// made (with `mode`, less the umask), none reached through a link: a link
// planted in the way fails with ELOOP's text and makes nothing beyond it.
Expected<UniqueFd> open_or_make_folders_beneath(int root, std::string_view relative, mode_t mode = 0777);

// Moves `name` of the held folder `from` to `to_name` of `to`, only where
// nothing is there yet: EEXIST's text when the name is taken.
Status rename_noreplace_at(int from, const std::string& name, int to, const std::string& to_name);

// Replaces the whole content of `name` in `folder` (a link there is replaced,
// not followed): the bytes go to an unnamed file in that folder, are synced,
// get `mode` and are linked into place, so a crash leaves the old content or
// the new, and no stray file for the user to find.
Status replace_file_at(int folder, const std::string& name, std::string_view bytes, mode_t mode);

// A new file `name` in `folder` holding `bytes` with `mode`, written whole
// beside it and linked in only where the name is still free: EEXIST's text
// when it is taken, and nothing left behind.
Status create_whole_file_at(int folder, const std::string& name, std::string_view bytes, mode_t mode);

// A new regular file, made exclusively and not through a link (mode 0666 less
// the umask); EEXIST's text when the name is taken.
Expected<UniqueFd> create_file_at(int folder, const std::string& name);

// A new folder (mode 0777 less the umask); EEXIST's text when the name is taken.
Status make_folder_at(int folder, const std::string& name);

// A path naming `name` inside the held folder through the folder's handle, for
// whole-tree calls that take paths: the folder is not looked up by name again.
std::string held_path(int folder, std::string_view name);

// The process's file-creation mask, read without changing it.
mode_t current_umask();

}  // namespace quarrow
