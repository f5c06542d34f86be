/*
 * Checks that a data folder belongs to the current user and that others cannot write to it, before
 * its contents are used. The path is resolved once, then the folder, every folder above it and
 * each direct entry are tested by owner and mode, in that order. The first failure ends the check
 * with a message naming the path, owner and mode in Chinese and English.
 */
#include "shell/folder_boundary.hpp"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/data_dir.hpp"
#include "platform/os_error.hpp"

namespace quarrow::shell {

std::string account_text(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A lookup error and an unknown uid both fall through to the bare number, so the message always
  // has an owner.
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
  return "uid " + std::to_string(uid);
}

namespace {

std::string mode_text(mode_t mode) {
  char text[8];
  // Keeps the setuid, setgid and sticky bits beside the permissions, so a shared folder shows as
  // "1777" and an ordinary one as "0755".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

enum class Place { folder, entry, above };

std::string refusal(Place place, const std::string& path, const struct stat& st) {
  const std::string owner = account_text(st.st_uid);
  const std::string mode = mode_text(st.st_mode);
  const char* zh = place == Place::folder  ? "数据文件夹 "
                   : place == Place::entry ? "数据文件夹中的 "
                                           : "数据文件夹所在的 ";
  const char* en = place == Place::folder  ? "The data folder "
                   : place == Place::entry ? "The data folder's entry "
                                           : "The folder above the data folder ";
  return std::string(zh) + path + " 属于 " + owner + "，权限 " + mode +
         "：Quarrow 只使用属于你本人、且他人无法写入的数据文件夹，没有读取或运行其中的任何内容。" + en +
         path + " belongs to " + owner + " with mode " + mode +
         ": Quarrow uses only a data folder that is yours and that no one else can write, and read or ran "
         "nothing from it.";
}

// Ours (or, for a folder above, root's), and writable by no one else.
bool held_by_user(const struct stat& st, bool above) {
  const uid_t me = ::geteuid();
  // The effective uid counts. Root's ownership is accepted only for folders above, since "/" and
  // "/home" are normally root's.
  if (st.st_uid != me && !(above && st.st_uid == 0)) return false;
  if (S_ISLNK(st.st_mode)) return true;  // a link's own mode means nothing
  // 0022 covers write for group and others: 0755 passes, 0775 does not, even if the group has no
  // other member.
  if ((st.st_mode & 0022) == 0) return true;
  // A shared folder with the sticky bit lets no one else move what is ours.
  return above && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
}

}  // namespace

Status require_own_data_folder(const std::string& data_dir) {
  char* real = ::realpath(data_dir.c_str(), nullptr);
  if (!real) return Error{data_dir + ": " + os_error_text(errno)};
  // Copied so that the buffer from realpath can be freed at once. Later checks use this resolved
  // path, so the loop below climbs the real parents and not those of a link.
  const std::string folder = real;
  ::free(real);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return Error{folder + ": " + os_error_text(errno)};
  if (!held_by_user(st, false)) return Error{refusal(Place::folder, folder, st)};
  for (std::string above = folder; above.size() > 1;) {
    // For "/home/u/q" this visits "/home/u", "/home" and "/". The minimum length of 1 keeps the
    // slash at the last step, and a length of 1 then ends the loop.
    above = above.substr(0, std::max<std::size_t>(above.rfind('/'), 1));
    struct stat up {};
    if (::lstat(above.c_str(), &up) != 0) return Error{above + ": " + os_error_text(errno)};
    if (!held_by_user(up, true)) return Error{refusal(Place::above, above, up)};
  }
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return Error{folder + ": " + os_error_text(errno)};
  Status verdict;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = join_path(folder, std::string(name));
    struct stat item {};
    // lstat looks at a link itself, not its target, so a link in the folder is judged by its
    // owner. Entries of subfolders are not visited.
    if (::lstat(path.c_str(), &item) != 0) continue;  // gone meanwhile
    if (!held_by_user(item, false)) {
      verdict = Error{refusal(Place::entry, path, item)};
      // Leaves the loop without returning, so the listing is still closed.
      break;
    }
  }
  ::closedir(listing);
  return verdict;
}

}  // namespace quarrow::shell
