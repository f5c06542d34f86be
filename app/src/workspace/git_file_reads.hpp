#pragma once
// What the git views read of a local work tree themselves: the patch that adds
// a file git does not track yet, and a file's raw bytes. The path is resolved
// inside the root first, links included, so a link in the work tree never
// makes them read a file outside it.

#include <optional>
#include <string>
#include <string_view>

namespace quarrow::workspace {

// A patch in git's form for a new file; never fails (a file that cannot be
// read gives a patch that says so, a file holding a zero byte the binary form).
std::string build_untracked_file_patch(const std::string& workspace_root, const std::string& relative_path);

// The file's bytes, or nothing when it cannot be read or lies outside the root.
std::optional<std::string> read_text_file_under_root(const std::string& workspace_root,
                                                     const std::string& relative_path);

// As text (invalid UTF-8 as U+FFFD) with every CR LF made LF.
std::string decode_text_lf(std::string_view bytes);

}  // namespace quarrow::workspace
