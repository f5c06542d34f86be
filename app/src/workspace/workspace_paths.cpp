/*
 * Turns the path text a page sends into a folder held open plus a name inside it, and turns full
 * paths back into text below the root. A request is cleaned, joined to the canonical root as text,
 * and checked once the system has resolved the links. The text steps alone keep nothing inside the
 * root; the check on the resolved path does. Later steps look the name up in the held descriptor,
 * so the folder that was checked is the one acted on.
 */
#include "workspace/workspace_paths.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/ascii_text.hpp"
#include "platform/beneath_root.hpp"
#include "platform/file_kind.hpp"
#include "platform/nul_text.hpp"
#include "platform/os_error.hpp"
#include "platform/path_text.hpp"

namespace quarrow::workspace {

namespace {

// Length of the text below `root` in `path`, or npos when it does not lie
// below (or on) the root.
std::size_t below_root_offset(std::string_view root, std::string_view path) {
  // With "/" as root the slash is already part of the prefix, so the general test for a slash
  // after it would refuse "/etc".
  if (root == "/") return path.rfind('/', 0) == 0 ? 1 : std::string_view::npos;
  if (path.substr(0, root.size()) != root) return std::string_view::npos;
  if (path.size() == root.size()) return path.size();
  // The byte after the prefix must be a slash, or a sibling would pass: with root "/w", "/w/a"
  // gives 3 and "/work" gives npos.
  return path[root.size()] == '/' ? root.size() + 1 : std::string_view::npos;
}

}  // namespace

Expected<std::string> canonical_path(const std::string& path) {
  if (holds_nul(path)) return Error{kNulInPathMessage};
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return Error{os_error_text(errno)};
  return std::string(resolved);
}

bool is_within_root(std::string_view canonical_root, std::string_view path) {
  return below_root_offset(canonical_root, path) != std::string_view::npos;
}

std::string clean_request_path(std::string_view request_path) {
  // A "\" is a character of a name here, never a separator; a blank at
  // either end is part of the name too.
  std::string cleaned = path_from_page(request_path);
  const std::size_t begin = cleaned.find_first_not_of('/');
  if (begin == std::string::npos) return {};
  const std::size_t end = cleaned.find_last_not_of('/');
  return cleaned.substr(begin, end - begin + 1);
}

// Works on text alone, so ".." goes back over the name before it even where that name is a link,
// and may climb above the root; the caller must check the result. With "/w" and "a/./b/../c" the
// text grows to "/w/a/b", is cut to "/w/a" and ends as "/w/a/c".
std::string join_request_path(std::string_view canonical_root, std::string_view cleaned) {
  std::string joined(canonical_root);
  std::size_t i = 0;
  while (i <= cleaned.size()) {
    std::size_t slash = cleaned.find('/', i);
    if (slash == std::string_view::npos) slash = cleaned.size();
    const std::string_view segment = cleaned.substr(i, slash - i);
    i = slash + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      const std::size_t cut = joined.rfind('/');
      // Cutting at index 0 would leave nothing, so the leading slash is kept: ".." from "/w" gives
      // "/".
      joined.resize(cut == 0 || cut == std::string::npos ? 1 : cut);
      continue;
    }
    if (joined.empty() || joined.back() != '/') joined += '/';
    joined += segment;
  }
  return joined;
}

std::string WorkspaceItem::place() const {
  return folder_path == "/" ? "/" + name : folder_path + "/" + name;
}

std::string WorkspaceItem::relative() const {
  // Needs folder_path to be the root or below it, as hold_in checks, since substr throws on npos.
  // Root "/w", folder "/w/src" and name "a.c" give offset 3 and "src/a.c".
  const std::size_t offset = below_root_offset(canonical_root, folder_path);
  const std::string_view folder = std::string_view(folder_path).substr(offset);
  return folder.empty() ? name : std::string(folder) + "/" + name;
}

namespace {

// The item `name` of the canonical folder `folder_path`, its folder held.
Expected<WorkspaceItem> hold_in(const std::string& canonical_root, std::string folder_path,
                                std::string name) {
  if (!is_within_root(canonical_root, folder_path)) return Error{kOutsideRootMessage};
  auto folder = open_canonical_folder(folder_path);
  if (!folder) return std::move(folder).take_error();
  return WorkspaceItem{canonical_root, std::move(folder_path), std::move(*folder), std::move(name), false};
}

// Needs an absolute path other than "/", which both callers rule out first. "/w/a" gives "/w" and
// "a"; "/a" gives "/" rather than an empty folder.
std::pair<std::string, std::string> split_last(const std::string& path) {
  const std::size_t cut = path.rfind('/');
  return {cut == 0 ? std::string("/") : path.substr(0, cut), path.substr(cut + 1)};
}

}  // namespace

// Only the parent is resolved through its links and so must exist. The last name stays as written:
// an item still to be created can be named, and a link stands for itself.
Expected<WorkspaceItem> resolve_workspace_path(const std::string& workspace_root,
                                               std::string_view request_path) {
  // Cut at a NUL, the root would name another folder.
  if (holds_nul(workspace_root) || !is_folder(workspace_root)) return Error{"Workspace root does not exist."};
  auto root = canonical_path(workspace_root);
  if (!root) return Error{"Unable to resolve workspace root: " + root.error()};
  const std::string cleaned = clean_request_path(request_path);
  if (cleaned.empty()) return Error{"Path cannot be empty."};
  if (holds_nul(cleaned)) return Error{"Invalid workspace path."};
  const std::string target = join_request_path(*root, cleaned);
  if (target == "/") return Error{"Invalid workspace path."};
  auto [parent_text, name] = split_last(target);
  auto parent = canonical_path(parent_text);
  if (!parent) return Error{"Unable to resolve parent directory: " + parent.error()};
  // This also refuses the root itself: with root "/a/w" the request "." joins to "/a/w", whose
  // parent "/a" lies outside.
  if (!is_within_root(*root, *parent)) return Error{kOutsideRootMessage};
  auto item = hold_in(*root, std::move(*parent), std::move(name));
  if (!item) {
    if (item.error() == kOutsideRootMessage) return item;
    return Error{"Unable to resolve parent directory: " + item.error()};
  }
  // Read from the raw request, since cleaning has removed the trailing slash.
  item->names_folder = !request_path.empty() && request_path.back() == '/';
  if (item->names_folder) {
    const auto st = item_status(*item);
    // A missing item passes, so a folder still to be created can be named this way. A link is not
    // followed here and is refused even if it leads to a folder.
    if (st && !S_ISDIR(st->st_mode)) return Error{kNotAFolderMessage};
  }
  return item;
}

std::optional<struct stat> item_status(const WorkspaceItem& item) {
  struct stat st {};
  if (::fstatat(item.folder.get(), item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return st;
}

Expected<WorkspaceItem> through_link(const WorkspaceItem& item) {
  // No link, or nothing there: the caller gets its own descriptor of the same folder, closed
  // separately from the one in `item` and not inherited across exec.
  const auto st = item_status(item);
  if (!st || !S_ISLNK(st->st_mode)) {
    UniqueFd again(::fcntl(item.folder.get(), F_DUPFD_CLOEXEC, 0));
    if (!again) return Error{os_error_text(errno)};
    return WorkspaceItem{item.canonical_root, item.folder_path, std::move(again), item.name,
                         item.names_folder};
  }
  // The link is read through its held folder, and where it leads is held anew.
  auto real = canonical_path(held_path(item.folder.get(), item.name));
  if (!real) return std::move(real).take_error();
  // The root itself is refused too: splitting it would hold the folder above the root.
  if (!is_within_root(item.canonical_root, *real) || *real == item.canonical_root)
    return Error{kOutsideRootMessage};
  auto [folder, name] = split_last(*real);
  auto held = hold_in(item.canonical_root, std::move(folder), std::move(name));
  if (held) held->names_folder = item.names_folder;
  return held;
}

Expected<OutsideFile> open_workspace_item(const WorkspaceItem& item) {
  if (item.names_folder) return Error{kFolderPathForFileMessage};
  auto target = through_link(item);
  if (!target) return std::move(target).take_error();
  return open_outside_file_at(target->folder.get(), target->name);
}

Expected<std::optional<WorkspaceFolder>> resolve_workspace_folder(const std::string& workspace_root,
                                                                  std::string_view request_path) {
  using Found = std::optional<WorkspaceFolder>;
  // A missing root or folder is an answer of nothing here, not an error as in
  // resolve_workspace_path.
  if (holds_nul(workspace_root) || !is_folder(workspace_root)) return Found{};
  auto root = canonical_path(workspace_root);
  if (!root) return Error{"Unable to resolve workspace root: " + root.error()};
  const std::string cleaned = clean_request_path(request_path);
  if (holds_nul(cleaned)) return Found{};
  const std::string joined = cleaned.empty() ? *root : join_request_path(*root, cleaned);
  if (!is_folder(joined)) return Found{};
  auto real = canonical_path(joined);
  if (!real) return Error{"Unable to resolve target directory: " + real.error()};
  if (!is_within_root(*root, *real)) return Error{"Requested directory is outside the workspace root."};
  auto folder = open_canonical_folder(*real);
  if (!folder) return Error{"Unable to read workspace directory: " + folder.error()};
  return Found{WorkspaceFolder{std::move(*root), std::move(*real), std::move(*folder)}};
}

std::string path_to_forward_slashes(std::string_view path) {
  // "/" is the only separator here: a "\" is part of a name and stays.
  return path_for_page(path);
}

// With root "/w", "/w/src/a" gives "src/a", and "/x/b", lying outside, gives just "b".
std::string workspace_relative_path(std::string_view canonical_root, std::string_view full_path) {
  const std::size_t offset = below_root_offset(canonical_root, full_path);
  if (offset != std::string_view::npos) return path_to_forward_slashes(full_path.substr(offset));
  const std::size_t slash = full_path.rfind('/');
  return path_to_forward_slashes(slash == std::string_view::npos ? full_path : full_path.substr(slash + 1));
}

bool is_ignored_directory_name(std::string_view name) {
  // The count is part of the type: an extra name fails to compile, while a removed one leaves an
  // empty view that would match an empty name.
  static constexpr std::array<std::string_view, 14> kIgnored = {
      ".git", ".vs",   ".idea",    ".vscode",          ".next",        ".turbo", "node_modules", "target",
      "dist", "build", "binaries", "deriveddatacache", "intermediate", "saved"};
  // Asked of every listed entry: compared in place, without a lower-cased copy.
  return std::any_of(kIgnored.begin(), kIgnored.end(),
                     [&](std::string_view ignored) { return ascii_iequal(name, ignored); });
}

}  // namespace quarrow::workspace
