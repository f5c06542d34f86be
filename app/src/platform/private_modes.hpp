#pragma once
// Files only their owner may read: folders 0700, files 0600, for the program's
// own trees whose files something else (the web engine) creates as it likes.

#include <string>

namespace quarrow {

// Takes group and other access from `path` (a folder or a regular file; links
// are left alone). Quiet: a path that cannot be changed stays as it is.
void make_private(const std::string& path);

// make_private on `root` and everything below it, without following links.
void make_tree_private(const std::string& root);

}  // namespace quarrow
