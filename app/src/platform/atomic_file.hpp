#pragma once
// Whole-file writes of the state files: the text goes to a temporary file in
// the same folder, is flushed, and is renamed into place, with one writer per
// file at a time. A file that exists but could not be read is moved aside
// before anything overwrites it, so a broken file is never lost silently.

#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace quarrow {

// Writes `text` as the whole content of `path`, as a file only its owner may
// read or write (0600). Errors are the operating system's text.
Status write_file_atomically(const std::string& path, const std::string& text);

// Replaces the whole content of a file that is not ours the same way: a link is
// resolved and its target replaced, an existing file keeps its mode, a new one
// gets the usual mode (0666 less the umask). Errors are the system's text.
Status replace_file_contents(const std::string& path, std::string_view bytes);

// Reads the whole file as bytes. The error is the operating system's text.
Expected<std::string> read_file_bytes(const std::string& path);

// Reads the whole file and checks it is UTF-8, without marking it (a file
// another process keeps); "stream did not contain valid UTF-8" when it is not.
// Files a workspace, a repository or a CLI folder names are read through
// outside_file.hpp instead.
Expected<std::string> read_utf8_text(const std::string& path);

// Reads the whole file and checks it is UTF-8; on any failure the path is
// marked unreadable (see below) and the error text is given.
Expected<std::string> read_utf8_file(const std::string& path);

// Marks a file whose content could not be used: the next write of that path
// first renames it to path + ".unreadable-" + "%Y%m%d-%H%M%S" with one line on
// standard error.
void mark_unreadable(const std::string& path);

// At start: a file marked unreadable (or that cannot be opened) is moved
// aside now, not at its next save. Every file moved aside, now or by a later
// write, is told to the page once ("<name> 无法读取，已原样另存为
// <name>.unreadable-...。").
void set_aside_unreadable(const std::string& path);

// A file that could be used only in part (`unread` says which part) is
// copied aside under the same kind of name before anything writes it again,
// and the page is told once. Gives the copy's path.
Expected<std::string> keep_copy_aside(const std::string& path, std::string_view unread);

// Removes what whole-file writes into `folder` left behind when they were
// interrupted (their temporary ".<name>.tmp-XXXXXX" files). Only for the
// process that owns the folder: another one's write may be in flight.
void remove_interrupted_writes(const std::string& folder);

// True when the path exists (its metadata can be read).
bool path_exists(const std::string& path);

}  // namespace quarrow
