/*
 * Reads one workspace file for the preview pane and writes edited text back, on this machine
 * directly or on an SSH host through a Python helper. The kind, taken from the file name, decides
 * how much is read and which result fields are filled. A whole text read locally comes with a
 * version of its bytes, which the save must hand back so that a file changed in between is not
 * overwritten. Local and remote reads both pass through the same rule that marks text read-only
 * when a save could not carry it back whole.
 */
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
#include "platform/content_hash.hpp"
#include "platform/os_error.hpp"
#include "platform/outside_file.hpp"
#include "platform/path_text.hpp"
#include "platform/save_turns.hpp"
#include "process/utf8_text.hpp"
#include "workspace/internal/remote_scripts.hpp"
#include "workspace/workspace_paths.hpp"

namespace quarrow::workspace {

namespace {

// The text after the last dot of the last segment, lower-cased; none for a segment whose
// only dot is its first character.
std::optional<std::string> lowered_extension(std::string_view path) {
  // The folder part is cut first so that a dot in it does not count: "v1.2/README" has no
  // extension. "a.tar.GZ" gives "gz", ".bashrc" gives none, and "notes." gives an empty extension
  // rather than none.
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return ascii_lower(name.substr(dot + 1));
}

// Expects lower case, as lowered_extension gives it. The array size must match the number of
// entries: spare slots would hold empty views, and a name like "notes." would then count as
// unsupported.
bool is_unsupported_extension(std::string_view ext) {
  static constexpr std::array<std::string_view, 28> kUnsupported = {
      "7z",  "gz",   "so",   "avi",  "bin",  "dll",  "dmg",   "doc",  "exe", "iso",
      "mov", "mp3",  "mp4",  "otf",  "ppt",  "rar",  "tar",   "ttf",  "wav", "xls",
      "zip", "docx", "pptx", "wasm", "woff", "xlsx", "dylib", "woff2"};
  return std::find(kUnsupported.begin(), kUnsupported.end(), ext) != kUnsupported.end();
}

// The starting record for every local read: kind and media type are known from the name, the other
// fields keep their defaults until the file is found.
WorkspacePreviewFileResult missing_file(const PreviewKind& kind) {
  WorkspacePreviewFileResult result;
  result.kind = kind.kind;
  result.media_type = kind.media_type;
  return result;
}

// A missing file is a normal result here, not an error, so that the page can tell it from a failed
// read. Errors are left for a refused path, a folder, a link out of the root and a failed read.
Expected<WorkspacePreviewFileResult> read_local_preview_file(const std::string& root,
                                                             const std::string& relative_path) {
  const PreviewKind kind = preview_kind(relative_path);
  auto item = resolve_workspace_path(root, relative_path);
  if (!item) return Error{item.error()};
  if (item->names_folder) return Error{kFolderPathForFileMessage};
  WorkspacePreviewFileResult result = missing_file(kind);
  // A link inside the root may lead out of it: the contents come only from inside.
  auto target = through_link(*item);
  if (!target && target.error() != kOutsideRootMessage) return result;  // a dangling link is missing
  if (target && !item_status(*target)) return result;
  // A link that leads out of the root also gets here and counts as existing. With an unsupported
  // format the marker is enough, since no contents are read; for the other kinds the error follows
  // below.
  result.exists = true;
  if (kind.kind == "binary-unsupported") return result;
  if (!target) return Error{target.error()};
  // Read no further than the preview shows; a FIFO or a device is no file to show.
  auto file = open_outside_file_at(target->folder.get(), target->name);
  if (!file) return Error{file.error()};
  const bool text = kind.kind == "text";
  // The limit depends on the kind: 220000 bytes for text, 4194304 for images and PDFs.
  auto bytes = read_outside_prefix(*file, text ? kTextPreviewLimit : kInlinePreviewLimit);
  if (!bytes) return Error{bytes.error()};
  if (text) {
    result.truncated = bytes->cut;
    // Only a whole file gets a version, as one made from a prefix would not match the full file at
    // save time. It is taken from the raw bytes, because the lossy decoding below may change them.
    if (!bytes->cut) result.version = content_version(bytes->bytes);
    result.content = process::decode_utf8_lossy(bytes->bytes);
    return result;
  }
  if (bytes->cut) {
    result.truncated = true;
    // Too large to inline, so the page gets the path instead of the bytes. At the limit itself,
    // base64 already turns 4194304 bytes into 5592408 characters.
    result.asset_path = path_for_page(target->place());
  } else {
    result.base64_data = chat::base64_encode(bytes->bytes);
  }
  return result;
}

// The version the save names must be the file's now: a file that changed on
// disk since the page read it, appeared or went is not written over.
Status check_replaced_version(const WorkspaceItem& target, const std::optional<std::string>& base_version) {
  const auto st = item_status(target);
  // With no file on disk, only a save that names no version may go on; one that names a version
  // was based on a file now gone.
  if (!st) return base_version ? Status{Error{kGoneSinceReadMessage}} : Status{};
  // Tested before the version, so that a folder is reported as such and not as a file that
  // appeared.
  if (S_ISDIR(st->st_mode)) return Error{"Unable to write file: " + os_error_text(EISDIR)};
  if (!base_version) return Error{kAppearedSinceReadMessage};
  auto file = open_outside_file_at(target.folder.get(), target.name);
  if (!file) return Error{"Unable to write file: " + file.error()};
  // The version is computed anew from the open file. It has to agree with what content_version
  // gives for the same bytes, or every save over an existing file would be refused.
  auto now = file_version(file->fd.get());
  if (!now) return Error{"Unable to write file: " + now.error()};
  if (*now != *base_version) return Error{kChangedSinceReadMessage};
  return {};
}

Expected<WorkspaceFileSaved> write_local_preview_file(const std::string& root,
                                                      const std::string& relative_path,
                                                      const std::string& content,
                                                      const std::optional<std::string>& base_version) {
  auto item = resolve_workspace_path(root, relative_path);
  if (!item) return Error{item.error()};
  if (item->names_folder) return Error{kFolderPathForFileMessage};
  // The save replaces what a link points to, and only inside the root.
  auto target = through_link(*item);
  if (!target) {
    if (target.error() == kOutsideRootMessage) return Error{target.error()};
    return Error{"Unable to write file: " + target.error()};
  }
  // Held until the function returns, so that check and write form one step. Otherwise two saves
  // with the same base version could both pass the check, and the second would wipe out the first.
  // The turn is named by the resolved place, so paths that reach one file through different links
  // share it.
  const SaveTurn turn = take_save_turn(target->place());
  if (auto checked = check_replaced_version(*target, base_version); !checked) return Error{checked.error()};
  // A new file gets the usual mode, for example 0666 & ~022 = 0644. An existing regular file keeps
  // its own bits, so a script with 0755 stays executable after the save.
  mode_t mode = 0666 & ~current_umask();
  if (const auto st = item_status(*target); st && S_ISREG(st->st_mode)) mode = st->st_mode & 07777;
  // Without a base version the file must be created, not replaced: a file that turns up after the
  // check above makes this fail with EEXIST instead of being overwritten.
  const Status written = base_version
                             ? replace_file_at(target->folder.get(), target->name, content, mode)
                             : create_whole_file_at(target->folder.get(), target->name, content, mode);
  if (!written) {
    // The status carries only text, so the case is recognised by comparing it with the system's
    // text for EEXIST.
    if (written.error() == os_error_text(EEXIST)) return Error{kAppearedSinceReadMessage};
    return Error{"Unable to write file: " + written.error()};
  }
  // The version comes from the content just written, without reading it back, and can serve as the
  // base version of the next save.
  return WorkspaceFileSaved{content_version(content)};
}

}  // namespace

namespace {

// An unfinished sentence on purpose: each caller adds its own ending, one for opening and one for
// saving.
std::string past_save_limit(std::size_t limit) {
  return "文件超过 SSH 工作区一次保存的上限（" + std::to_string(limit) + " 字节）";
}

// One rule for both roads: a text is edited only when it was read whole and a save can carry it back.
WorkspacePreviewFileResult with_save_rule(WorkspacePreviewFileResult file,
                                          const process::WorkspaceTarget& target) {
  // The other kinds are not edited as text, and a missing file has nothing to protect, so both
  // pass unchanged.
  if (!file.exists || file.kind != "text") return file;
  if (file.truncated) {
    // Truncation comes first because it rules out editing on both kinds of target: saving the
    // visible part would drop the rest. The size limit matters only on a host, where a text of
    // 150000 bytes is shown whole (below 220000) but stays read-only (above 120000).
    file.read_only_reason = "文件超过预览上限（" + std::to_string(kTextPreviewLimit) +
                            " 字节），只显示前面的部分，不能在这里编辑。";
  } else if (const auto limit = save_limit(target); limit && file.content.size() > *limit) {
    file.read_only_reason = past_save_limit(*limit) + "，只能只读打开。";
  }
  return file;
}

}  // namespace

std::optional<std::size_t> save_limit(const process::WorkspaceTarget& target) {
  if (std::holds_alternative<process::LocalTarget>(target)) return std::nullopt;
  return kRemoteSaveLimit;
}

PreviewKind preview_kind(std::string_view relative_path) {
  // The order is image, PDF, unsupported, and text for whatever remains. A name without an
  // extension or with an unknown one is therefore treated as text, whatever its bytes are.
  if (auto image = chat::image_mime_type(relative_path)) return {"image", std::move(image)};
  const auto ext = lowered_extension(relative_path);
  if (ext && *ext == "pdf") return {"pdf", "application/pdf"};
  if (ext && is_unsupported_extension(*ext)) return {"binary-unsupported", std::nullopt};
  return {"text", std::nullopt};
}

Expected<WorkspacePreviewFileResult> read_target_preview_file(const process::WorkspaceTarget& target,
                                                              const std::string& relative_path) {
  if (const auto* local = std::get_if<process::LocalTarget>(&target)) {
    auto file = read_local_preview_file(local->root, relative_path);
    if (!file) return file;
    return with_save_rule(std::move(*file), target);
  }
  const PreviewKind kind = preview_kind(relative_path);
  // The script receives its arguments by position and as strings, so their order is part of the
  // contract with it. The limits are sent along instead of being repeated there, and an absent
  // media type goes as an empty string.
  auto value = process::run_workspace_python_helper(
      target, scripts::item_script(scripts::preview_workspace_file_py),
      {relative_path, kind.kind, kind.media_type.value_or(""), std::to_string(kTextPreviewLimit),
       std::to_string(kInlinePreviewLimit)});
  if (!value) return Error{value.error()};
  auto result = records::read_json_value<WorkspacePreviewFileResult>(*value);
  if (!result) return Error{"Failed to decode remote workspace preview response: " + result.error()};
  return with_save_rule(std::move(*result), target);
}

Expected<WorkspaceFileSaved> write_target_preview_file(const process::WorkspaceTarget& target,
                                                       const std::string& relative_path,
                                                       const std::string& content,
                                                       const std::optional<std::string>& base_version) {
  if (const auto* local = std::get_if<process::LocalTarget>(&target))
    return write_local_preview_file(local->root, relative_path, content, base_version);
  // Refused before a turn is taken or the host is contacted. The size is in bytes, not characters:
  // 120000 still passes, 120001 does not.
  if (const auto limit = save_limit(target); limit && content.size() > *limit)
    return Error{past_save_limit(*limit) + "，这次保存没有写入。"};
  // Two saves from this program wait for each other on the host too.
  const auto& remote = std::get<process::RemoteTarget>(target);
  // The turn lasts until the host has answered. The newlines keep the three parts apart, so that
  // different combinations do not run together into the same key.
  const SaveTurn turn =
      take_save_turn(remote.connection.id + "\n" + remote.remote_path + "\n" + relative_path);
  // The content goes on standard input: as an argument it would be quoted
  // into the remote command line, past the system's limit for one argument.
  auto value =
      process::run_workspace_python_helper(target, scripts::item_script(scripts::save_workspace_file_py),
                                           {relative_path, base_version.value_or("")}, content);
  // An error from the helper is passed on as it is; only a reply that cannot be read as a record
  // gets the text below.
  if (!value) return Error{value.error()};
  auto saved = records::read_json_value<WorkspaceFileSaved>(*value);
  if (!saved) return Error{"Failed to decode remote workspace save response: " + saved.error()};
  return saved;
}

Expected<WorkspacePreviewFileResult> read_workspace_preview_file(
    core::AppStore& store, const std::string& project_root, const std::string& relative_path,
    const std::optional<std::string>& workspace_id) {
  // The target is resolved anew on each call, from the workspace id and the project root.
  auto target =
      process::resolve_workspace_target(core::workspace_target_sources(store), workspace_id, project_root);
  if (!target) return Error{target.error()};
  return read_target_preview_file(*target, relative_path);
}

Expected<WorkspaceFileSaved> write_workspace_preview_file(core::AppStore& store,
                                                          const std::string& project_root,
                                                          const std::string& relative_path,
                                                          const std::string& content,
                                                          const std::optional<std::string>& base_version,
                                                          const std::optional<std::string>& workspace_id) {
  // Resolved in the same way as for the read, so the same id and root lead the base version back
  // to the place it was read from.
  auto target =
      process::resolve_workspace_target(core::workspace_target_sources(store), workspace_id, project_root);
  if (!target) return Error{target.error()};
  return write_target_preview_file(*target, relative_path, content, base_version);
}

}  // namespace quarrow::workspace
