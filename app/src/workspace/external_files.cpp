/*
 * Lists, reads and saves files by absolute path, outside any workspace root. Each public function
 * turns the page's path into the system's form and checks it before touching the disk. A read
 * hands out a version computed from the content; a save takes that version back, refuses when the
 * file on disk no longer matches it, and returns the version of what it wrote for the next save to
 * use.
 */
#include "workspace/external_files.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

#include "platform/atomic_file.hpp"
#include "platform/content_hash.hpp"
#include "platform/file_kind.hpp"
#include "platform/nul_text.hpp"
#include "platform/os_error.hpp"
#include "platform/outside_file.hpp"
#include "platform/path_text.hpp"
#include "platform/save_turns.hpp"
#include "records/case_mapping.hpp"
#include "workspace/preview_files.hpp"

namespace quarrow::workspace {

namespace {

// The NUL test matters because the system calls below take c_str(), which would end the path at
// the first NUL and so name a different file.
Status require_absolute_path(const std::string& path) {
  if (path.empty() || path.front() != '/') return Error{"Path must be absolute."};
  if (holds_nul(path)) return Error{kNulInPathMessage};
  return {};
}

}  // namespace

Expected<std::vector<ExternalDirectoryEntry>> list_external_absolute_directory_children(
    const std::string& page_path) {
  const std::string directory_path = path_from_page(page_path);
  if (auto absolute = require_absolute_path(directory_path); !absolute) return Error{absolute.error()};
  // A missing path, or one that is no folder, is an empty listing and not an error; a folder that
  // exists but cannot be opened is an error.
  if (!is_folder(directory_path)) return std::vector<ExternalDirectoryEntry>{};
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory_path.c_str()), &::closedir);
  if (!listing) return Error{os_error_text(errno)};

  // The root already ends in a slash, so "/" gives "/etc" and not "//etc", while "/srv" gives
  // "/srv/data".
  const std::string prefix = directory_path.back() == '/' ? directory_path : directory_path + "/";
  struct Listed {
    ExternalDirectoryEntry entry;
    std::string lower_name;
  };
  std::vector<Listed> listed;
  while (const dirent* d = ::readdir(listing.get())) {
    const std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    const std::string full = prefix + std::string(name);
    // In the page's form, so a name outside UTF-8 comes back as itself.
    ExternalDirectoryEntry entry{path_for_page(name), path_for_page(full), is_folder(full) ? "dir" : "file"};
    // The sort key is made once per entry here, so the comparisons below don't repeat the case
    // mapping.
    std::string lower = records::to_unicode_case(entry.name, records::UnicodeCase::Lower);
    listed.push_back({std::move(entry), std::move(lower)});
  }
  std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    const bool a_dir = a.entry.kind == "dir";
    const bool b_dir = b.entry.kind == "dir";
    if (a_dir != b_dir) return a_dir;
    return a.lower_name < b.lower_name;
  });
  std::vector<ExternalDirectoryEntry> entries;
  entries.reserve(listed.size());
  for (auto& l : listed) entries.push_back(std::move(l.entry));
  return entries;
}

Expected<ExternalFileReadResult> read_external_absolute_file(const std::string& page_path) {
  const std::string path = path_from_page(page_path);
  if (auto absolute = require_absolute_path(path); !absolute) return Error{absolute.error()};
  struct stat st {};
  // A failed stat of whatever cause gives the default result, not an error.
  if (::stat(path.c_str(), &st) != 0) return ExternalFileReadResult{};
  auto text = read_outside_utf8(path, kOutsideFileBytes);
  if (!text) return Error{text.error()};
  // Computed before the result is built: the braces are evaluated left to right, so the text would
  // already be moved from by the time the version was taken.
  std::string version = content_version(*text);
  return ExternalFileReadResult{true, std::move(*text), false, std::move(version)};
}

Expected<WorkspaceFileSaved> write_external_absolute_file(const std::string& page_path,
                                                          const std::string& content,
                                                          const std::optional<std::string>& base_version) {
  const std::string path = path_from_page(page_path);
  if (auto absolute = require_absolute_path(path); !absolute) return Error{absolute.error()};
  // Written over only as the page read it: a change made since stays.
  const SaveTurn turn = take_save_turn(path);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    // A file on disk needs a base version equal to its present one; with no file on disk the base
    // version has to be absent. The other combinations are refused before anything is written.
    if (!base_version) return Error{kAppearedSinceReadMessage};
    auto now = read_outside_file(path, kOutsideFileBytes);
    if (!now) return Error{now.error()};
    if (content_version(*now) != *base_version) return Error{kChangedSinceReadMessage};
  } else if (base_version) {
    return Error{kGoneSinceReadMessage};
  }
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // Starts out as no error, so the test after it also passes when there was no parent to create.
  std::error_code ec;
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (ec) return Error{os_error_text(ec.value())};
  if (auto written = replace_file_contents(path, content); !written) return Error{written.error()};
  return WorkspaceFileSaved{content_version(content)};
}

}  // namespace quarrow::workspace
