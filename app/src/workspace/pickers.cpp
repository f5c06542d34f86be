/*
 * Turns a picked item or a typed folder path into a record with a display name and an absolute
 * local path. The chooser is a process-wide callback behind a mutex, and until one is set, only a
 * folder given as text can be picked. Folder picks, typed or chosen, must pass the same check on
 * disk before they become a record. Attachments go through the same conversion to a local path
 * without that check, and gain an inline preview when they are readable images.
 */
#include "workspace/pickers.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "chat/image_attachments.hpp"
#include "platform/ascii_text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/folder_access.hpp"
#include "platform/no_display.hpp"
#include "platform/os_error.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::workspace {

namespace {

std::mutex g_picker_mutex;
NativePicker g_picker;

// The callback is copied under the lock and called after the lock is released. A chooser may stay
// open for as long as the user likes, and holding the mutex meanwhile would block
// set_native_picker, or deadlock if the callback itself called it.
Expected<std::optional<std::vector<std::string>>> run_picker(bool folder) {
  NativePicker picker;
  {
    std::lock_guard lock(g_picker_mutex);
    picker = g_picker;
  }
  if (!picker) return Error{kNoDisplayForDialogs};
  return picker(folder);
}

// Gives -1 for anything but a hex digit, so the caller must test the sign before combining two
// digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Empty for the root.
std::string last_component(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // filename() is empty for a path that ends in a slash, which is why the slashes go first:
  // "/a/b/" gives "b".
  return std::filesystem::path(path).filename().string();
}

// Refused where it is picked: a workspace on a missing folder fails only later,
// when its first CLI cannot start in it.
Status require_existing_folder(const std::string& path) {
  // stat reads only up to the first NUL, so without this test a shorter path than the one recorded
  // would be checked.
  if (path.find('\0') != std::string::npos) return Error{"Path must not contain NUL characters."};
  struct stat st {};
  // stat follows links, so a link to a folder passes. ENOTDIR means that a parent in the path is a
  // file, which is reported as missing too.
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Error{"目录不存在：" + path};
    return Error{"无法打开目录 " + path + "：" + os_error_text(errno)};
  }
  if (!S_ISDIR(st.st_mode)) return Error{"不是目录：" + path};
  // A folder that cannot be listed and entered would run every command elsewhere.
  return require_enterable_folder(path);
}

std::optional<PickedWorkspaceFolder> picked_folder(const std::string& path) {
  std::string name = last_component(path);
  if (name.empty()) name = "workspace";
  return PickedWorkspaceFolder{name, path};
}

}  // namespace

std::optional<std::string> absolute_folder_path(const std::string& typed) {
  std::string path = typed;
  if (path == "~" || path.rfind("~/", 0) == 0) {
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') return std::nullopt;
    // Only the "~" is cut, its slash stays: with HOME=/home/u, "~/src/../lib/" becomes
    // "/home/u/src/../lib/" and leaves this function as "/home/u/lib". A form such as "~bob" is
    // not expanded and fails the test for a leading slash.
    path = std::string(home) + path.substr(1);
  }
  if (path.empty() || path.front() != '/') return std::nullopt;
  // Works on the text alone: ".." removes the part before it without asking the disk.
  path = std::filesystem::path(path).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

void set_native_picker(NativePicker picker) {
  std::lock_guard lock(g_picker_mutex);
  g_picker = std::move(picker);
}

std::optional<std::string> local_path_of_picked_item(const std::string& item) {
  // A plain path is not decoded, so a "%20" in it stays a literal part of the name.
  if (!item.empty() && item.front() == '/') return item;
  const auto scheme_end = item.find("://");
  if (scheme_end == std::string::npos || ascii_lower(item.substr(0, scheme_end)) != "file")
    return std::nullopt;
  const std::string rest = item.substr(scheme_end + 3);
  const auto slash = rest.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string host = rest.substr(0, slash);
  if (!host.empty() && ascii_lower(host) != "localhost") return std::nullopt;
  std::string path;
  const std::string encoded = rest.substr(slash);
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%') {
      if (i + 2 >= encoded.size()) return std::nullopt;
      const int hi = hex_value(encoded[i + 1]), lo = hex_value(encoded[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      path.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (encoded[i] == '?' || encoded[i] == '#') {
      // A bare '?' or '#' ends the path part of a URL; in a file name they have to arrive as %3F
      // and %23.
      break;
    } else {
      path.push_back(encoded[i]);
    }
  }
  // Tested after decoding, because "%00" only becomes a NUL there.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

std::optional<std::string> attachment_preview_source(const std::string& path, const std::string& file_name) {
  auto type = chat::image_mime_type(file_name);
  if (!type) type = chat::image_mime_type(path);
  if (!type) return std::nullopt;
  auto bytes = read_file_bytes(path);
  // An unreadable image only loses its preview; the attachment is still returned.
  if (!bytes) return std::nullopt;
  return "data:" + *type + ";base64," + chat::base64_encode(*bytes);
}

Expected<std::optional<PickedWorkspaceFolder>> pick_workspace_folder(const std::optional<std::string>& path) {
  if (path) {
    if (path->find('\0') != std::string::npos) return Error{"Path must not contain NUL characters."};
    // The trimmed text serves this test only. A path with a leading space goes on as typed and is
    // refused as not absolute.
    if (records::trim_unicode_whitespace(*path).empty()) return Error{"请输入文件夹路径。"};
    auto absolute = absolute_folder_path(*path);
    if (!absolute) return Error{"目录路径必须是绝对路径：" + *path};
    if (auto exists = require_existing_folder(*absolute); !exists) return Error{exists.error()};
    return picked_folder(*absolute);
  }
  auto picked = run_picker(true);
  if (!picked) return Error{picked.error()};
  // Cancelling is a success without a folder, not an error, and so is an empty list.
  if (!*picked || (*picked)->empty()) return std::optional<PickedWorkspaceFolder>{};
  auto local = local_path_of_picked_item((*picked)->front());
  if (!local) return Error{"Selected folder is not a local filesystem path."};
  if (auto exists = require_existing_folder(*local); !exists) return Error{exists.error()};
  return picked_folder(*local);
}

Expected<std::vector<PickedAttachment>> pick_chat_attachments() {
  auto picked = run_picker(false);
  if (!picked) return Error{picked.error()};
  std::vector<PickedAttachment> out;
  if (!*picked) return out;
  std::vector<std::string> paths;
  // All items are converted before any file is read, so one that is not local fails the whole pick
  // before preview work starts.
  for (const auto& item : **picked) {
    auto path = local_path_of_picked_item(item);
    if (!path) return Error{"Selected attachment is not a local filesystem path."};
    paths.push_back(*path);
  }
  for (const auto& path : paths) {
    std::string file_name = last_component(path);
    if (file_name.empty()) file_name = path;
    auto preview = attachment_preview_source(path, file_name);
    out.push_back({file_name, path, std::move(preview)});
  }
  return out;
}

}  // namespace quarrow::workspace
