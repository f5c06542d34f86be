#include "workspace/preview_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "chat/image_attachments.hpp"
#include "core/workspace_sources.hpp"
#include "platform/ascii_text.hpp"
#include "platform/beneath_root.hpp"
#include "platform/os_error.hpp"
#include "platform/outside_file.hpp"
#include "platform/path_text.hpp"
#include "process/utf8_text.hpp"
#include "workspace/internal/remote_scripts.hpp"
#include "workspace/workspace_paths.hpp"

namespace quarrow::workspace {

namespace {

// The text after the last dot of the last segment, lower-cased; none for a segment whose
// only dot is its first character.
std::optional<std::string> lowered_extension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return ascii_lower(name.substr(dot + 1));
}

bool is_unsupported_extension(std::string_view ext) {
  static constexpr std::array<std::string_view, 28> kUnsupported = {
      "7z",  "gz",   "so",   "avi",  "bin",  "dll",  "dmg",   "doc",  "exe", "iso",
      "mov", "mp3",  "mp4",  "otf",  "ppt",  "rar",  "tar",   "ttf",  "wav", "xls",
      "zip", "docx", "pptx", "wasm", "woff", "xlsx", "dylib", "woff2"};
  return std::find(kUnsupported.begin(), kUnsupported.end(), ext) != kUnsupported.end();
}

WorkspacePreviewFileResult missing_file(const PreviewKind& kind) {
  WorkspacePreviewFileResult result;
  result.kind = kind.kind;
  result.media_type = kind.media_type;
  return result;
}

Expected<WorkspacePreviewFileResult> read_local_preview_file(const std::string& root,
                                                             const std::string& relative_path) {
  const PreviewKind kind = preview_kind(relative_path);
  auto path = resolve_workspace_path(root, relative_path);
  if (!path) return Error{path.error()};
  struct stat st {};
  if (::stat(path->target.c_str(), &st) != 0) return missing_file(kind);

  WorkspacePreviewFileResult result;
  result.exists = true;
  result.kind = kind.kind;
  result.media_type = kind.media_type;
  if (kind.kind == "binary-unsupported") return result;

  // A link inside the root may lead out of it: the contents come only from inside.
  auto real = resolve_contained_target(*path);
  if (!real) return Error{real.error()};
  // Read no further than the preview shows; a FIFO or a device is no file to show.
  const bool text = kind.kind == "text";
  auto bytes = read_outside_prefix(*real, text ? kTextPreviewLimit : kInlinePreviewLimit, FinalLink::refuse);
  if (!bytes) return Error{bytes.error()};
  if (text) {
    result.truncated = bytes->cut;
    result.content = process::decode_utf8_lossy(bytes->bytes);
    return result;
  }
  if (bytes->cut) {
    result.truncated = true;
    result.asset_path = path_for_page(*real);
  } else {
    result.base64_data = chat::base64_encode(bytes->bytes);
  }
  return result;
}

Status write_local_preview_file(const std::string& root, const std::string& relative_path,
                                const std::string& content) {
  auto path = resolve_workspace_path(root, relative_path);
  if (!path) return Error{path.error()};
  // The save replaces what a link points to, and only inside the root.
  auto held = hold_target(*path, true);
  if (!held) {
    if (held.error() == kOutsideRootMessage) return Error{held.error()};
    return Error{"Unable to write file: " + held.error()};
  }
  mode_t mode = 0666 & ~current_umask();
  struct stat st {};
  if (::fstatat(held->folder.get(), held->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) return Error{"Unable to write file: " + os_error_text(EISDIR)};
    if (S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  }
  if (auto written = replace_file_at(held->folder.get(), held->name, content, mode); !written)
    return Error{"Unable to write file: " + written.error()};
  return {};
}

}  // namespace

PreviewKind preview_kind(std::string_view relative_path) {
  if (auto image = chat::image_mime_type(relative_path)) return {"image", std::move(image)};
  const auto ext = lowered_extension(relative_path);
  if (ext && *ext == "pdf") return {"pdf", "application/pdf"};
  if (ext && is_unsupported_extension(*ext)) return {"binary-unsupported", std::nullopt};
  return {"text", std::nullopt};
}

Expected<WorkspacePreviewFileResult> read_target_preview_file(const process::WorkspaceTarget& target,
                                                              const std::string& relative_path) {
  if (const auto* local = std::get_if<process::LocalTarget>(&target))
    return read_local_preview_file(local->root, relative_path);
  const PreviewKind kind = preview_kind(relative_path);
  auto value = process::run_workspace_python_helper(
      target, scripts::item_script(scripts::preview_workspace_file_py),
      {relative_path, kind.kind, kind.media_type.value_or(""), std::to_string(kTextPreviewLimit),
       std::to_string(kInlinePreviewLimit)});
  if (!value) return Error{value.error()};
  auto result = records::read_json_value<WorkspacePreviewFileResult>(*value);
  if (!result) return Error{"Failed to decode remote workspace preview response: " + result.error()};
  return result;
}

Status write_target_preview_file(const process::WorkspaceTarget& target, const std::string& relative_path,
                                 const std::string& content) {
  if (const auto* local = std::get_if<process::LocalTarget>(&target))
    return write_local_preview_file(local->root, relative_path, content);
  if (content.size() > kRemoteSaveLimit)
    return Error{"Remote file save payload is too large (>" + std::to_string(kRemoteSaveLimit) +
                 " characters)."};
  // The content goes on standard input: as an argument it would be quoted
  // into the remote command line, past the system's limit for one argument.
  return process::run_python_helper(target, scripts::item_script(scripts::save_workspace_file_py),
                                    {relative_path}, content);
}

Expected<WorkspacePreviewFileResult> read_workspace_preview_file(
    core::AppStore& store, const std::string& project_root, const std::string& relative_path,
    const std::optional<std::string>& workspace_id) {
  auto target =
      process::resolve_workspace_target(core::workspace_target_sources(store), workspace_id, project_root);
  if (!target) return Error{target.error()};
  return read_target_preview_file(*target, relative_path);
}

Status write_workspace_preview_file(core::AppStore& store, const std::string& project_root,
                                    const std::string& relative_path, const std::string& content,
                                    const std::optional<std::string>& workspace_id) {
  auto target =
      process::resolve_workspace_target(core::workspace_target_sources(store), workspace_id, project_root);
  if (!target) return Error{target.error()};
  return write_target_preview_file(*target, relative_path, content);
}

}  // namespace quarrow::workspace
