#pragma once
// Paths of a local workspace: a request path from the page cleaned, joined with
// the canonical root and kept inside it; walked paths turned back into the
// "/"-joined workspace-relative form the records carry; and the folder names
// the listings and searches skip.

#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "platform/unique_fd.hpp"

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

// An item's folder held open beneath the root, reached without following a
// link, and the item's name in it: every write, creation and delete acts
// through it, so a folder swapped for a link after the checks cannot move the
// change out of the root.
struct HeldItem {
  UniqueFd folder;
  std::string name;
};

// `item` is the root joined with a path below it; its parent folder's links
// are resolved and must stay inside the root (else kOutsideRootMessage), its
// last segment is kept as it is.
Expected<HeldItem> hold_item(const std::string& canonical_root, const std::string& item);

// The target held for a change: with `through_link`, an existing target is
// resolved first (a link's target inside the root is what changes), else the
// last segment is acted on itself (a link as a link).
Expected<HeldItem> hold_target(const ResolvedWorkspacePath& path, bool through_link);

// Back to the name's bytes (path_text.hpp), trimmed of Unicode white space,
// every leading and trailing "/" removed; a "\" stays a character.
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
