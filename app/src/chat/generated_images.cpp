/*
 * Turns a base64 image into a new file beneath the generated-images folder and reports it as an
 * artifact. A save checks the request before it touches the disk, resolves and opens the root,
 * makes the tab and message folders from that descriptor, then creates, writes and closes the
 * file. The name helpers feed this path: a suggested name is cleaned, given an extension if it has
 * none, shortened to fit and numbered when taken. Folders and files are reached through held
 * descriptors, while the path strings built alongside serve for the result.
 */
#include "chat/generated_images.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "chat/image_attachments.hpp"
#include "platform/ascii_text.hpp"
#include "platform/beneath_root.hpp"
#include "platform/data_dir.hpp"
#include "platform/ids.hpp"
#include "platform/unique_fd.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::chat {

namespace {

// The image save recognises a refused link by comparing an error with this exact text for ELOOP,
// so a change of wording here also changes that match.
std::string os_error(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

struct NameParts {
  std::string stem;
  std::string suffix;  // "." + extension, or empty
  bool has_extension = false;
};

// Stem and extension as file names have them: the text after the last dot is
// the extension, unless that dot is the name's first character.
NameParts split_name(std::string_view name) {
  NameParts parts;
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    parts.stem = std::string(name);
  } else {
    parts.stem = std::string(name.substr(0, dot));
    // The dot stays with the suffix, so stem and suffix joined give the name back: "a.tar.gz"
    // splits into "a.tar" and ".gz".
    parts.suffix = std::string(name.substr(dot));
    parts.has_extension = true;
  }
  // Only an empty name leaves the stem empty here, as a dot in first place makes the whole name
  // the stem.
  if (parts.stem.empty()) parts.stem = "automation-log";
  return parts;
}

std::string random_file_name(std::string_view name) {
  NameParts parts = split_name(name);
  return parts.stem + "-log-" + new_uuid() + parts.suffix;
}

// One plain folder name: no separators, not "." or "..", not empty.
bool is_plain_folder_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    // A NUL would end the path early once it is handed to the system as a C string.
    if (c == '/' || c == '\\' || c == '\0') return false;
  }
  return true;
}

// The whole type is compared without regard to case: "image/JPEG" gives "jpg", and a type not
// listed falls to "png".
std::string extension_for(std::string_view media_type) {
  const std::string lower = ascii_lower(media_type);
  if (lower == "image/jpeg" || lower == "image/jpg") return "jpg";
  if (lower == "image/gif") return "gif";
  if (lower == "image/bmp") return "bmp";
  if (lower == "image/svg+xml") return "svg";
  if (lower == "image/webp") return "webp";
  return "png";
}

std::optional<std::string> real_path(const std::string& path) {
  // With a null buffer realpath allocates the result itself, so it is copied and freed here. It
  // fails for a path that does not exist.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
std::string artifact_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

// Works on bytes: other bytes from 0x80 up pass unchanged, which keeps UTF-8 letters whole. A
// two-byte control character becomes one hyphen, not two.
void sanitize_file_name_chars(std::string& out, std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // U+0080 to U+009F are two bytes in UTF-8: C2 80 to C2 9F.
    if (c == 0xC2 && i + 1 < name.size()) {
      unsigned char next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        out += '-';
        ++i;
        continue;
      }
    }
    switch (c) {
      case '"':
      case '*':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '\\':
      case '|':
        out += '-';
        // This continues the loop over the name, so the append below the switch is skipped for a
        // character already replaced.
        continue;
      default:
        break;
    }
    out += (c < 0x20 || c == 0x7F) ? '-' : static_cast<char>(c);
  }
}

std::string safe_file_name(std::string_view name, std::string_view fallback) {
  std::string cleaned;
  sanitize_file_name_chars(cleaned, name);
  cleaned = records::trim_unicode_whitespace(cleaned);
  // The search finds nothing both in an empty name and in one of dots alone, so "..", which would
  // name the parent folder, ends as the fallback.
  if (cleaned.find_first_not_of('.') == std::string::npos) return std::string(fallback);
  return cleaned;
}

std::string numbered_file_name(std::string_view name, unsigned n) {
  NameParts parts = split_name(name);
  return parts.stem + "-" + std::to_string(n) + parts.suffix;
}

std::string unique_target_path(const std::string& folder, std::string_view name) {
  struct stat st {};
  std::string first = join_path(folder, std::string(name));
  // lstat does not follow links, so a link whose target is gone still counts as taken. This
  // function only chooses a path; create_unique_file_at chooses and creates in one step.
  if (::lstat(first.c_str(), &st) != 0) return first;
  for (unsigned n = 2; n <= 9999; ++n) {
    std::string candidate = join_path(folder, numbered_file_name(name, n));
    if (::lstat(candidate.c_str(), &st) != 0) return candidate;
  }
  return join_path(folder, random_file_name(name));
}

std::string fitted_file_name(std::string_view name, std::size_t room) {
  constexpr std::size_t kNameMax = 255;
  if (name.size() + room <= kNameMax) return std::string(name);
  NameParts parts = split_name(name);
  // A long extension is no extension worth keeping whole.
  if (parts.suffix.size() > 16) {
    parts.stem = std::string(name);
    parts.suffix.clear();
  }
  // For a 300-byte name ending in ".png" and room 2, keep is 255 - (2 + 4) = 249; with the suffix
  // and "-2" that makes exactly 255. The inner min stops the unsigned subtraction from wrapping.
  std::size_t keep = kNameMax - std::min(kNameMax, room + parts.suffix.size());
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to where that
  // character starts.
  while (keep > 0 && keep < parts.stem.size() &&
         (static_cast<unsigned char>(parts.stem[keep]) & 0xC0) == 0x80)
    --keep;
  return parts.stem.substr(0, std::min(keep, parts.stem.size())) + parts.suffix;
}

Expected<CreatedFile> create_unique_file_at(int folder, const std::string& folder_path,
                                            std::string_view name) {
  // O_EXCL makes the choice of name and the creation one step, so two saves
  // into one folder never pick the same file; O_NOFOLLOW refuses a planted
  // link. A name too long for the file system is kept shortened, its
  // extension whole.
  std::string chosen;
  auto try_create = [&](std::string candidate, int& err) {
    int fd = ::openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // errno is read straight after openat, before another call can change it.
    err = fd < 0 ? errno : 0;
    chosen = std::move(candidate);
    return fd;
  };
  int err = 0;
  int fd = try_create(fitted_file_name(name, 0), err);
  // Only a taken name leads to the next number; another error, such as a folder without write
  // permission, ends the attempts at once.
  for (unsigned n = 2; fd < 0 && err == EEXIST && n <= 9999; ++n) {
    // The hyphen is counted with the digits: n = 2 needs 2 bytes, n = 10 needs 3. The original
    // name is fitted afresh each time, so numbers do not pile up.
    const std::size_t digits = std::to_string(n).size() + 1;
    fd = try_create(numbered_file_name(fitted_file_name(name, digits), n), err);
  }
  // The 48 bytes cover "-log-" and a UUID in its usual 36-character form, 41 in all.
  if (fd < 0 && err == EEXIST) fd = try_create(random_file_name(fitted_file_name(name, 48)), err);
  if (fd < 0) return Error{os_error(err)};
  // The caller owns the open descriptor and has to close it.
  return CreatedFile{join_path(folder_path, chosen), fd};
}

Expected<CreatedFile> create_unique_file(const std::string& folder, std::string_view name) {
  auto held = open_folder(folder);
  if (!held) return std::move(held).take_error();
  return create_unique_file_at(held->get(), folder, name);
}

Expected<ChatImageArtifact> save_generated_image_artifact(const SaveGeneratedImageArtifactRequest& request) {
  if (request.media_type.rfind("image/", 0) != 0) return Error{"Generated artifact must be an image."};
  auto decoded = base64_decode(request.base64_data);
  if (!decoded) return std::move(decoded).take_error();
  if (decoded->empty()) return Error{"Generated image data is empty."};
  if (decoded->size() > kMaxGeneratedImageBytes) {
    return Error{"Generated image data is larger than the limit of " +
                 std::to_string(kMaxGeneratedImageBytes) + " bytes."};
  }
  // Both ids become path components joined by a slash below, so each must be one component by
  // itself.
  if (!is_plain_folder_name(request.terminal_tab_id)) {
    return Error{"Generated image terminalTabId must be a single plain folder name."};
  }
  if (!is_plain_folder_name(request.message_id)) {
    return Error{"Generated image messageId must be a single plain folder name."};
  }

  auto root = generated_images_dir();
  if (!root) return Error{"Unable to resolve local data directory."};
  if (auto made = create_dir_all(*root); !made) return std::move(made).take_error();
  // The root must exist before it can be resolved, hence the creation first. Links in the path to
  // the root are followed here; those beneath it are refused later.
  auto real_root = real_path(*root);
  if (!real_root) return Error{"Unable to resolve local data directory."};
  auto held_root = open_canonical_folder(*real_root);
  if (!held_root) return std::move(held_root).take_error();
  // The tab and message folders are made beneath the root through no link: a
  // linked one cannot lead the folders or the file out of the tree.
  auto held = open_or_make_folders_beneath(held_root->get(),
                                           request.terminal_tab_id + "/" + request.message_id, 0700);
  if (!held) {
    if (held.error() == os_error(ELOOP))
      return Error{"Generated image folder is outside the generated-images folder."};
    return std::move(held).take_error();
  }
  const std::string real_folder =
      join_path(join_path(*real_root, request.terminal_tab_id), request.message_id);

  const std::string extension = extension_for(request.media_type);
  const std::string default_name =
      "generated-image-" + std::to_string(request.index.value_or(1)) + "." + extension;
  std::string name =
      request.suggested_name ? safe_file_name(*request.suggested_name, default_name) : default_name;
  // A suggested "cat" with type image/gif becomes "cat.gif"; a name that already has an extension
  // keeps it, even if the type differs.
  if (!split_name(name).has_extension) name += "." + extension;

  auto created = create_unique_file_at(held->get(), real_folder, name);
  if (!created) return std::move(created).take_error();
  // From here the descriptor is owned, so it is also closed when the write fails.
  UniqueFd fd(created->fd);
  Status written = write_all(fd.get(), *decoded);
  // Some file systems report a failed write only at close, so its result counts too. release()
  // gives up ownership first, or the descriptor would be closed twice.
  if (written && ::close(fd.release()) != 0) written = Error{os_error(errno)};
  // A partly written file is removed through the held folder, not by its path.
  if (!written) {
    ::unlinkat(held->get(), artifact_name(created->path).c_str(), 0);
    return std::move(written).take_error();
  }

  ChatImageArtifact artifact;
  artifact.id = "image-" + new_uuid();
  auto slash = created->path.rfind('/');
  // The name comes from the created path, as shortening or numbering may have changed the one
  // asked for.
  artifact.file_name = slash == std::string::npos ? name : created->path.substr(slash + 1);
  artifact.media_type = request.media_type;
  artifact.path = created->path;
  artifact.alt = request.alt;
  artifact.size_bytes = decoded->size();
  return artifact;
}

}  // namespace quarrow::chat
