#pragma once
// The records the workspace file commands answer with. Each is also read back
// from the JSON an SSH host's script prints, in object or array form, by the
// record kit's parsed-value reader.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/record_kit.hpp"

namespace quarrow::workspace {

inline constexpr const char* kDirectoryKind = "directory";
inline constexpr const char* kFileKind = "file";

// One child of a folder.
struct WorkspaceTreeEntry {
  std::string name;
  std::string path;  // workspace-relative
  std::string kind;  // kDirectoryKind or kFileKind
  bool has_children = false;

  bool operator==(const WorkspaceTreeEntry&) const = default;
};

// One entry of a flat list of files and folders.
struct FileMentionCandidate {
  std::string id;  // the same text as relative_path
  std::string name;
  std::string relative_path;
  std::optional<std::string> absolute_path;
  std::string kind;

  bool operator==(const FileMentionCandidate&) const = default;
};

// The file index as it is answered: every entry once, in the candidates'
// order (folders first, then the path lower-cased), with one letter of its
// kind; the tree and the candidates follow from it (expand_file_index), so
// a path is written once, not five times. A tree past one answer's bound
// comes in pages, each from `offset` to the next one's.
struct WorkspaceFileIndexResponse {
  std::optional<std::string> root;  // what each absolute path starts with ("/w/"); none on an SSH host
  std::vector<std::string> paths;   // workspace-relative
  std::string kinds;                // per path: kFolderWithChildren, kFolderWithout or kFileLetter
  std::optional<std::uint64_t> next_offset;

  bool operator==(const WorkspaceFileIndexResponse&) const = default;
};

inline constexpr char kFolderWithChildren = 'd';
inline constexpr char kFolderWithout = 'e';
inline constexpr char kFileLetter = 'f';

// What an index answer stands for: every folder's children and the flat list
// of file mention candidates.
struct WorkspaceFileIndex {
  // Keyed by the folder's workspace-relative path, "" for the root.
  std::map<std::string, std::vector<WorkspaceTreeEntry>> entries_by_parent;
  std::vector<FileMentionCandidate> files;
  bool truncated = false;  // a page of a larger index: more entries follow

  bool operator==(const WorkspaceFileIndex&) const = default;
};

// A folder is listed with its children where the answer holds any of them,
// and with none where it has none.
WorkspaceFileIndex expand_file_index(const WorkspaceFileIndexResponse& answer);

struct WorkspaceTextSearchMatch {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::uint64_t end_column = 0;
  std::string preview;

  bool operator==(const WorkspaceTextSearchMatch&) const = default;
};

struct WorkspaceTextSearchFileResult {
  std::string path;
  std::uint64_t match_count = 0;
  std::vector<WorkspaceTextSearchMatch> matches;

  bool operator==(const WorkspaceTextSearchFileResult&) const = default;
};

struct WorkspaceTextSearchResponse {
  std::vector<WorkspaceTextSearchFileResult> files;
  std::uint64_t file_count = 0;
  std::uint64_t match_count = 0;
  bool limit_hit = false;

  bool operator==(const WorkspaceTextSearchResponse&) const = default;
};

struct WorkspacePreviewFileResult {
  bool exists = false;
  std::string kind;
  std::string content;
  bool truncated = false;
  std::optional<std::string> asset_path;
  std::optional<std::string> media_type;
  std::optional<std::string> base64_data;
  // The version of a text read whole, which a save names as the file it
  // replaces (platform/content_hash.hpp); null for anything else.
  std::optional<std::string> version;
  // Why the text opens read-only (cut at the preview's limit, or past what a
  // save may carry to its host); null where it can be edited and saved.
  std::optional<std::string> read_only_reason;

  bool operator==(const WorkspacePreviewFileResult&) const = default;
};

// A saved file's new version, for the next save.
struct WorkspaceFileSaved {
  std::string version;

  bool operator==(const WorkspaceFileSaved&) const = default;
};

// One child of a folder named by absolute path, outside any workspace.
struct ExternalDirectoryEntry {
  std::string name;
  std::string path;  // the folder as given, "/", the name
  std::string kind;  // "dir" or "file"

  bool operator==(const ExternalDirectoryEntry&) const = default;
};

struct ExternalFileReadResult {
  bool exists = false;
  std::string content;
  bool truncated = false;              // never set: the file is read whole
  std::optional<std::string> version;  // what a save names as the file it replaces

  bool operator==(const ExternalFileReadResult&) const = default;
};

}  // namespace quarrow::workspace

namespace quarrow::records {

template <>
struct Record<workspace::WorkspaceTreeEntry> {
  using T = workspace::WorkspaceTreeEntry;
  static constexpr std::string_view name = "WorkspaceTreeEntry";
  static constexpr auto fields() {
    return FieldList{field("name", &T::name), field("path", &T::path), field("kind", &T::kind),
                     field("hasChildren", &T::has_children)};
  }
};

template <>
struct Record<workspace::FileMentionCandidate> {
  using T = workspace::FileMentionCandidate;
  static constexpr std::string_view name = "FileMentionCandidate";
  static constexpr auto fields() {
    return FieldList{field("id", &T::id), field("name", &T::name), field("relativePath", &T::relative_path),
                     field("absolutePath", &T::absolute_path), field("kind", &T::kind)};
  }
};

template <>
struct Record<workspace::WorkspaceFileIndexResponse> {
  using T = workspace::WorkspaceFileIndexResponse;
  static constexpr std::string_view name = "WorkspaceFileIndexResponse";
  static constexpr auto fields() {
    return FieldList{field("root", &T::root), field("paths", &T::paths), field("kinds", &T::kinds),
                     field("nextOffset", &T::next_offset).omit_when_absent()};
  }
};

template <>
struct Record<workspace::WorkspaceTextSearchMatch> {
  using T = workspace::WorkspaceTextSearchMatch;
  static constexpr std::string_view name = "WorkspaceTextSearchMatch";
  static constexpr auto fields() {
    return FieldList{field_as<UsizeCodec>("line", &T::line), field_as<UsizeCodec>("column", &T::column),
                     field_as<UsizeCodec>("endColumn", &T::end_column), field("preview", &T::preview)};
  }
};

template <>
struct Record<workspace::WorkspaceTextSearchFileResult> {
  using T = workspace::WorkspaceTextSearchFileResult;
  static constexpr std::string_view name = "WorkspaceTextSearchFileResult";
  static constexpr auto fields() {
    return FieldList{field("path", &T::path), field_as<UsizeCodec>("matchCount", &T::match_count),
                     field("matches", &T::matches)};
  }
};

template <>
struct Record<workspace::WorkspaceTextSearchResponse> {
  using T = workspace::WorkspaceTextSearchResponse;
  static constexpr std::string_view name = "WorkspaceTextSearchResponse";
  static constexpr auto fields() {
    return FieldList{field("files", &T::files), field_as<UsizeCodec>("fileCount", &T::file_count),
                     field_as<UsizeCodec>("matchCount", &T::match_count), field("limitHit", &T::limit_hit)};
  }
};

template <>
struct Record<workspace::WorkspacePreviewFileResult> {
  using T = workspace::WorkspacePreviewFileResult;
  static constexpr std::string_view name = "WorkspacePreviewFileResult";
  static constexpr auto fields() {
    return FieldList{field("exists", &T::exists),
                     field("kind", &T::kind),
                     field("content", &T::content),
                     field("truncated", &T::truncated),
                     field("assetPath", &T::asset_path),
                     field("mediaType", &T::media_type),
                     field("base64Data", &T::base64_data),
                     field("version", &T::version),
                     field("readOnlyReason", &T::read_only_reason, use_default)};
  }
};

template <>
struct Record<workspace::WorkspaceFileSaved> {
  using T = workspace::WorkspaceFileSaved;
  static constexpr std::string_view name = "WorkspaceFileSaved";
  static constexpr auto fields() { return FieldList{field("version", &T::version)}; }
};

template <>
struct Record<workspace::ExternalDirectoryEntry> {
  using T = workspace::ExternalDirectoryEntry;
  static constexpr std::string_view name = "ExternalDirectoryEntry";
  static constexpr auto fields() {
    return FieldList{field("name", &T::name), field("path", &T::path), field("kind", &T::kind)};
  }
};

template <>
struct Record<workspace::ExternalFileReadResult> {
  using T = workspace::ExternalFileReadResult;
  static constexpr std::string_view name = "ExternalFileReadResult";
  static constexpr auto fields() {
    return FieldList{field("exists", &T::exists), field("content", &T::content),
                     field("truncated", &T::truncated), field("version", &T::version)};
  }
};

}  // namespace quarrow::records
