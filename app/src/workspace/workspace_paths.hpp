#pragma once
// Paths of a local workspace: a request path from the page cleaned, joined with
// the canonical root and kept inside it; walked paths turned back into the
// "/"-joined workspace-relative form the records carry; and the folder names
// the listings and searches skip.

#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace quarrow::workspace {

inline constexpr const char* kOutsideRootMessage = "Requested path is outside the workspace root.";

struct ResolvedWorkspacePath {
  std::string canonical_root;
  // The root joined with the request path; its parent folder lies inside the
  // root, its last segment is not resolved (it may not exist, or be a link).
  std::string target;
};

// The root must be a folder; the request path names an item strictly below it.
// Fails with the message the calling command returns as its own.
Expected<ResolvedWorkspacePath> resolve_workspace_path(const std::string& workspace_root,
                                                       std::string_view request_path);

// The step every read, write and trash takes after resolve_workspace_path: the
// whole target with every link resolved, refused with kOutsideRootMessage when
// it lies outside the root. A target that cannot be resolved (it does not
// exist, say) fails with the system's error text.
Expected<std::string> resolve_contained_target(const ResolvedWorkspacePath& path);

// Trimmed of Unicode white space, "\" made "/", every leading and trailing "/"
// removed.
std::string clean_request_path(std::string_view request_path);

// The root joined with a cleaned request path, textually: empty and "."
// segments dropped, ".." taking off the last segment built so far.
std::string join_request_path(std::string_view canonical_root, std::string_view cleaned);

// The path with every link resolved, or the system's error text (a path
// holding NUL: kNulInPathMessage).
Expected<std::string> canonical_path(const std::string& path);

// True when `path` is the root or lies below it, segment by segment.
bool is_within_root(std::string_view canonical_root, std::string_view path);

// As text, invalid UTF-8 as U+FFFD. The separator is already "/"; a "\" in a
// walked name is part of the name, as the SSH scripts keep it too.
std::string path_to_forward_slashes(std::string_view path);

// The "/"-joined path of `full_path` below the canonical root ("" for the root
// itself); a path not below the root gives its own last segment.
std::string workspace_relative_path(std::string_view canonical_root, std::string_view full_path);

// True for the fourteen folder names of build output, dependencies and tool
// state, compared after lower-casing ASCII letters only.
bool is_ignored_directory_name(std::string_view name);

}  // namespace quarrow::workspace
