#pragma once
// Paths of a local workspace: a request path from the page cleaned, joined with
// the canonical root and kept inside it; walked paths turned back into the
// "/"-joined workspace-relative form the records carry; and the folder names
// the listings and searches skip.

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "platform/outside_file.hpp"
#include "platform/unique_fd.hpp"

namespace quarrow::workspace {

inline constexpr const char* kOutsideRootMessage = "Requested path is outside the workspace root.";
// A request path that ends with "/" names a folder: a file of that name is
// another item, never acted on in its place.
inline constexpr const char* kNotAFolderMessage = "路径以“/”结尾，指的是文件夹，但这里的同名项目不是文件夹。";
inline constexpr const char* kFolderPathForFileMessage = "路径以“/”结尾，指的是文件夹，不能当作文件读写。";

// A workspace item as a request path names it: the folder that holds it, held
// open beneath the root (the folder the checks resolved, never looked up by
// its name again), and its name, byte for byte as listed.
struct WorkspaceItem {
  std::string canonical_root;
  std::string folder_path;  // the held folder's canonical path: the root or below it
  UniqueFd folder;
  std::string name;
  bool names_folder = false;  // the request path ended with "/"

  // The item's path, for records and the trash; acted on only through `folder`.
  std::string place() const;
  // Its "/"-joined path below the root.
  std::string relative() const;
};

// The one resolver of a path a page sends back: the root must be a folder; the
// request path names an item strictly below it, its bytes kept (nothing
// trimmed; only separators cleaned, "." and ".." taken as steps). The item's
// folder, with its links resolved, must lie inside the root. Fails with the
// message the calling command returns as its own.
Expected<WorkspaceItem> resolve_workspace_path(const std::string& workspace_root,
                                               std::string_view request_path);

// The item a link names, held the same way, when `item` is a link whose whole
// target lies inside the root (else kOutsideRootMessage; a dangling one: the
// system's text); the item itself, held again, when it is no link.
Expected<WorkspaceItem> through_link(const WorkspaceItem& item);

// The item's own status (a link as a link), or nothing when it is missing.
std::optional<struct stat> item_status(const WorkspaceItem& item);

// The item opened for reading: a regular file, reached through a link only
// when the link leads inside the root; refused for a path that names a folder.
Expected<OutsideFile> open_workspace_item(const WorkspaceItem& item);

// A folder of the workspace held for listing: "" (or only separators) is the
// root itself; links resolved, it must lie inside the root.
struct WorkspaceFolder {
  std::string canonical_root;
  std::string path;  // canonical
  UniqueFd folder;
};
// Nothing when the request names no folder; an error outside the root or when
// the root cannot be resolved.
Expected<std::optional<WorkspaceFolder>> resolve_workspace_folder(const std::string& workspace_root,
                                                                  std::string_view request_path);

// Back to the name's bytes (path_text.hpp), every leading and trailing "/"
// removed, nothing else: blanks are characters of a name, and so is a "\".
std::string clean_request_path(std::string_view request_path);

// The root joined with a cleaned request path, textually: empty and "."
// segments dropped, ".." taking off the last segment built so far.
std::string join_request_path(std::string_view canonical_root, std::string_view cleaned);

// The path with every link resolved, or the system's error text (a path
// holding NUL: kNulInPathMessage).
Expected<std::string> canonical_path(const std::string& path);

// True when `path` is the root or lies below it, segment by segment.
bool is_within_root(std::string_view canonical_root, std::string_view path);

// In the page's form (path_text.hpp), invalid UTF-8 shown as U+FFFD. The separator is already "/"; a "\" in a
// walked name is part of the name, as the SSH scripts keep it too.
std::string path_to_forward_slashes(std::string_view path);

// The "/"-joined path of `full_path` below the canonical root ("" for the root
// itself); a path not below the root gives its own last segment.
std::string workspace_relative_path(std::string_view canonical_root, std::string_view full_path);

// True for the fourteen folder names of build output, dependencies and tool
// state, compared after lower-casing ASCII letters only.
bool is_ignored_directory_name(std::string_view name);

}  // namespace quarrow::workspace
