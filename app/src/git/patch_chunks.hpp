#pragma once
// git's patches cut at their file headers: the patch of each file of a
// commit cut out of the commit's whole patch, giving exactly what
// `git show <commit> -- <path>` gives for that file, and the test that a
// work tree diff shows one file changed in place.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarrow::git {

struct CommitPatchFile {
  std::string path;
  std::optional<std::string> old_path;  // a rename's
};

// The header lines git may write for a file ("diff --git a/<old> b/<path>"):
// with or without the a/ and b/ prefixes, and with core.quotePath on or off.
std::vector<std::string> patch_headers(const std::string& path, const std::optional<std::string>& old_path);

struct PatchChunk {
  std::string_view header;  // its first line
  std::string_view text;    // up to the next header
};
// The chunks of a patch, each from one file header to the next; nothing when
// text stands before the first header.
std::optional<std::vector<PatchChunk>> patch_chunks(std::string_view patch);

// One text per file, in the order of `files` (as diff-tree lists them), or
// nothing where one `show` per file could say something else: a path that
// git would read as a pattern, one file inside another's folder, or a
// patch whose file headers do not follow the list.
std::optional<std::vector<std::string>> split_commit_patch(std::string_view whole,
                                                           const std::vector<CommitPatchFile>& files);

// True when `diff` (of HEAD against the work tree, for `path` alone) shows
// just that file, of one kind at both ends, changed in place: no file added,
// deleted, renamed or turned into another kind, and no submodule.
bool changed_in_place(std::string_view diff, const std::string& path);

}  // namespace quarrow::git
