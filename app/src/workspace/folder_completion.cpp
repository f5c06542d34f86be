/*
 * Completes a typed folder path by splitting it at its last slash, listing the folder before it
 * and keeping the sub-folders that start with the rest. Apart from a NUL in the path, failures are
 * not errors: the answer comes back with whatever was filled in so far, so the home folder is
 * known even when nothing can be listed.
 */
#include "workspace/folder_completion.hpp"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/file_kind.hpp"
#include "process/utf8_text.hpp"
#include "workspace/pickers.hpp"

namespace quarrow::workspace {

namespace {

std::string home_folder() {
  const char* home = std::getenv("HOME");
  // An unset or relative HOME counts as unknown.
  if (!home || *home != '/') return {};
  auto path = absolute_folder_path(home);
  return path ? *path : std::string{};
}

}  // namespace

Expected<FolderCompletion> complete_folder_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) return Error{"Path must not contain NUL characters."};
  FolderCompletion out;
  out.home_dir = home_folder();
  // With no known home folder, an empty path becomes "/" and lists the root.
  const std::string typed = path.empty() ? out.home_dir + "/" : path;
  // "/srv/pro" lists /srv for names from "pro"; "/srv/" lists all of /srv.
  const auto slash = typed.rfind('/');
  if (slash == std::string::npos) return out;
  // The head keeps its slash, so "/srv" splits into "/" and "srv" and the root is listed.
  const std::string head = typed.substr(0, slash + 1);
  const std::string part = typed.substr(slash + 1);
  auto folder = absolute_folder_path(head);
  if (!folder || !is_folder(*folder)) return out;
  out.folder = *folder;

  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder->c_str()), &::closedir);
  if (!listing) return out;
  const std::string prefix = *folder == "/" ? "/" : *folder + "/";
  const bool hidden = !part.empty() && part.front() == '.';
  std::vector<std::string> names;
  while (const dirent* d = ::readdir(listing.get())) {
    const std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    if (name.front() == '.' && !hidden) continue;
    if (name.substr(0, part.size()) != part) continue;
    // Only an entry that may be a folder costs a look-up.
    if (d->d_type != DT_DIR && d->d_type != DT_LNK && d->d_type != DT_UNKNOWN) continue;
    // Links and entries of unknown type are checked on disk; a plain directory needs no check.
    if (d->d_type != DT_DIR && !is_folder(prefix + std::string(name))) continue;
    names.emplace_back(name);
  }
  // Sorted before the cut, so the 200 names kept are the first in byte order and not the first the
  // system listed.
  std::sort(names.begin(), names.end());
  if (names.size() > kFolderCompletionLimit) {
    names.resize(kFolderCompletionLimit);
    out.truncated = true;
  }
  // Decoded last, since the look-ups above need the name's raw bytes.
  for (const auto& name : names) out.folders.push_back(process::decode_utf8_lossy(prefix + name));
  return out;
}

}  // namespace quarrow::workspace
