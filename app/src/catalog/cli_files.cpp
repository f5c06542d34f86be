/*
 * Gives the catalog its small file helpers: home folder paths, strict JSON reading, path labels,
 * folder listings and a file check. Each call stands alone and keeps no state; reading and listing
 * failures come back as error text, while a failed file check is simply false.
 */
#include "catalog/cli_files.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/atomic_file.hpp"
#include "platform/data_dir.hpp"
#include "platform/file_kind.hpp"
#include "platform/os_error.hpp"
#include "platform/outside_file.hpp"
#include "process/utf8_text.hpp"
#include "records/record_kit.hpp"

namespace quarrow::catalog {

std::string cli_home_folder() {
  const char* home = std::getenv("HOME");
  if (!home || !process::is_valid_utf8(home)) return ".";
  return home;
}

std::string home_path(std::initializer_list<std::string> parts) {
  std::string path = cli_home_folder();
  for (const auto& part : parts) path = join_path(path, part);
  return path;
}

Expected<nlohmann::json> read_json_file(const std::string& path) {
  auto text = read_outside_utf8(path, kOutsideFileBytes);
  if (!text) return Error{text.error()};
  return records::parse_json_text(*text);
}

// Walks the components from left to right and remembers the last one that counts: "/a/b/./" gives
// "b", while "a/.." ends on ".." and gives "project".
std::string path_label_or_project(const std::string& path) {
  std::string_view rest(path);
  std::string_view last;
  bool any = false;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (!part.empty() && part != ".") {
      last = part;
      any = true;
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (!any || last == "..") return "project";
  return process::decode_utf8_lossy(last);
}

Expected<std::vector<std::string>> list_folder(const std::string& path) {
  // The pointer closes the folder on every way out. It skips the closing call when opendir
  // returned null, so errno still holds opendir's reason on the next line.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
  if (!dir) return Error{os_error_text(errno)};
  std::vector<std::string> names;
  // An entry that cannot be read ends the listing; what came before stands.
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  return names;
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace quarrow::catalog
