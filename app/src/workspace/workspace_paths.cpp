#include "workspace/workspace_paths.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <sys/stat.h>

#include "platform/ascii_text.hpp"
#include "platform/beneath_root.hpp"
#include "platform/file_kind.hpp"
#include "platform/nul_text.hpp"
#include "platform/os_error.hpp"
#include "platform/path_text.hpp"
#include "process/utf8_text.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::workspace {

namespace {

// Length of the text below `root` in `path`, or npos when it does not lie
// below (or on) the root.
std::size_t below_root_offset(std::string_view root, std::string_view path) {
  if (root == "/") return path.rfind('/', 0) == 0 ? 1 : std::string_view::npos;
  if (path.substr(0, root.size()) != root) return std::string_view::npos;
  if (path.size() == root.size()) return path.size();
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
  // A "\" is a character of a name here, never a separator.
  std::string cleaned = path_from_page(records::trim_unicode_whitespace(request_path));
  const std::size_t begin = cleaned.find_first_not_of('/');
  if (begin == std::string::npos) return {};
  const std::size_t end = cleaned.find_last_not_of('/');
  return cleaned.substr(begin, end - begin + 1);
}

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
      joined.resize(cut == 0 || cut == std::string::npos ? 1 : cut);
      continue;
    }
    if (joined.empty() || joined.back() != '/') joined += '/';
    joined += segment;
  }
  return joined;
}

Expected<ResolvedWorkspacePath> resolve_workspace_path(const std::string& workspace_root,
                                                       std::string_view request_path) {
  // Cut at a NUL, the root would name another folder.
  if (holds_nul(workspace_root) || !is_folder(workspace_root)) return Error{"Workspace root does not exist."};
  auto root = canonical_path(workspace_root);
  if (!root) return Error{"Unable to resolve workspace root: " + root.error()};
  const std::string cleaned = clean_request_path(request_path);
  if (cleaned.empty()) return Error{"Path cannot be empty."};
  if (holds_nul(cleaned)) return Error{"Invalid workspace path."};
  std::string target = join_request_path(*root, cleaned);
  if (target == "/") return Error{"Invalid workspace path."};
  const std::size_t cut = target.rfind('/');
  auto parent = canonical_path(cut == 0 ? std::string("/") : target.substr(0, cut));
  if (!parent) return Error{"Unable to resolve parent directory: " + parent.error()};
  if (!is_within_root(*root, *parent)) return Error{kOutsideRootMessage};
  return ResolvedWorkspacePath{std::move(*root), std::move(target)};
}

Expected<std::string> resolve_contained_target(const ResolvedWorkspacePath& path) {
  auto real = canonical_path(path.target);
  if (!real) return real;
  if (!is_within_root(path.canonical_root, *real)) return Error{kOutsideRootMessage};
  return real;
}

Expected<HeldItem> hold_item(const std::string& canonical_root, const std::string& item) {
  const std::size_t cut = item.rfind('/');
  if (cut == std::string::npos) return Error{"Invalid workspace path."};
  std::string name = item.substr(cut + 1);
  if (name.empty() || name == "." || name == "..") return Error{kOutsideRootMessage};
  auto parent = canonical_path(cut == 0 ? std::string("/") : item.substr(0, cut));
  if (!parent) return Error{parent.error()};
  const std::size_t offset = below_root_offset(canonical_root, *parent);
  if (offset == std::string_view::npos) return Error{kOutsideRootMessage};
  auto root = open_folder(canonical_root);
  if (!root) return Error{root.error()};
  auto folder = open_folder_beneath(root->get(), std::string_view(*parent).substr(offset));
  if (!folder) return Error{folder.error()};
  return HeldItem{std::move(*folder), std::move(name)};
}

Expected<HeldItem> hold_target(const ResolvedWorkspacePath& path, bool through_link) {
  struct stat st {};
  if (!through_link || ::lstat(path.target.c_str(), &st) != 0)
    return hold_item(path.canonical_root, path.target);
  auto real = resolve_contained_target(path);
  if (!real) return Error{real.error()};
  return hold_item(path.canonical_root, *real);
}

std::string path_to_forward_slashes(std::string_view path) {
  // "/" is the only separator here: a "\" is part of a name and stays.
  return path_for_page(path);
}

std::string workspace_relative_path(std::string_view canonical_root, std::string_view full_path) {
  const std::size_t offset = below_root_offset(canonical_root, full_path);
  if (offset != std::string_view::npos) return path_to_forward_slashes(full_path.substr(offset));
  const std::size_t slash = full_path.rfind('/');
  return path_to_forward_slashes(slash == std::string_view::npos ? full_path : full_path.substr(slash + 1));
}

bool is_ignored_directory_name(std::string_view name) {
  static constexpr std::array<std::string_view, 14> kIgnored = {
      ".git", ".vs",   ".idea",    ".vscode",          ".next",        ".turbo", "node_modules", "target",
      "dist", "build", "binaries", "deriveddatacache", "intermediate", "saved"};
  // Asked of every listed entry: compared in place, without a lower-cased copy.
  return std::any_of(kIgnored.begin(), kIgnored.end(),
                     [&](std::string_view ignored) { return ascii_iequal(name, ignored); });
}

}  // namespace quarrow::workspace
