/*
 * Pairs plain value structs with the field lists that carry them to and from JSON. The structs
 * nest, so an overview response holds a panel and a log, and commit details hold their file
 * changes. In the second namespace each struct gets a Record specialization that ties a JSON key
 * to a member pointer, in the order the members are declared. The compiler does not link the two
 * halves: a member added to a struct but not to its field list still compiles and is left out of
 * the list. An element type's specialization stands above that of the record holding it.
 */
#pragma once
// The records the git views answer with. On an SSH workspace they are read back
// from the JSON the host's script prints, in object or array form, by the
// record kit's parsed-value reader.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record_kit.hpp"

namespace quarrow::git {

// A file with its line counts. Zero counts do not prove an unchanged file, because the numstat map
// gives a binary file (0, 0) as well.
struct GitFileStatus {
  std::string path;
  std::string status;
  std::optional<std::string> previous_path;
  std::uint32_t additions = 0;
  std::uint32_t deletions = 0;

  // The defaulted comparison covers each member, so a new member takes part without an edit here.
  // An absent previous_path differs from one that holds an empty string.
  bool operator==(const GitFileStatus&) const = default;
};

// The same three leading members as GitFileStatus but without counts. It is a type of its own, so
// recent changes have no additions or deletions keys that could be mistaken for real zeros.
struct GitFileChange {
  std::string path;
  std::string status;
  std::optional<std::string> previous_path;

  bool operator==(const GitFileChange&) const = default;
};

// A default-built panel already means "not a repository". In that state file_status holds the
// reason instead of describing files, so read is_git_repo before using it.
struct GitPanelData {
  bool is_git_repo = false;
  std::string branch;
  std::string file_status;
  std::vector<GitFileStatus> staged_files;
  std::vector<GitFileStatus> unstaged_files;
  std::vector<GitFileChange> recent_changes;

  bool operator==(const GitPanelData&) const = default;
};

struct GitLogEntry {
  std::string sha;
  std::string summary;
  std::string author;
  std::int64_t timestamp = 0;

  bool operator==(const GitLogEntry&) const = default;
};

// The total is held apart from the entries, so do not take entries.size() for it. Ahead and behind
// start at 0, which is also what a branch level with its upstream has; the optional upstream is
// what tells the two cases apart.
struct GitLogResponse {
  std::uint64_t total = 0;
  std::vector<GitLogEntry> entries;
  std::uint64_t ahead = 0;
  std::uint64_t behind = 0;
  std::vector<GitLogEntry> ahead_entries;
  std::vector<GitLogEntry> behind_entries;
  std::optional<std::string> upstream;

  bool operator==(const GitLogResponse&) const = default;
};

struct GitOverviewResponse {
  GitPanelData panel;
  GitLogResponse log;

  bool operator==(const GitOverviewResponse&) const = default;
};

// In git a root commit has no parents and a merge has two or more, so code that reads parents must
// not assume exactly one.
struct GitHistoryCommit {
  std::string sha;
  std::string short_sha;
  std::string summary;
  std::string message;
  std::string author;
  std::string author_email;
  std::int64_t timestamp = 0;
  std::vector<std::string> parents;
  std::vector<std::string> refs;

  bool operator==(const GitHistoryCommit&) const = default;
};

// One window of a longer history. Nothing here derives has_more from total, offset and limit or
// checks that they agree, so the code that fills the record has to set all four consistently.
struct GitHistoryResponse {
  std::string snapshot_id;
  std::uint64_t total = 0;
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
  bool has_more = false;
  std::vector<GitHistoryCommit> commits;

  bool operator==(const GitHistoryResponse&) const = default;
};

// The is_binary flag separates a binary file from a text file whose counts are both 0. The
// truncated flag travels beside diff, so a reader need not guess from the text whether it is
// whole.
struct GitCommitFileChange {
  std::string path;
  std::optional<std::string> old_path;
  std::string status;
  std::uint32_t additions = 0;
  std::uint32_t deletions = 0;
  bool is_binary = false;
  bool is_image = false;
  std::string diff;
  std::uint32_t line_count = 0;
  bool truncated = false;

  bool operator==(const GitCommitFileChange&) const = default;
};

// Author and committer are kept apart because git records both, and they differ after a rebase or
// cherry-pick of someone else's commit. The two totals are stored values, not sums computed here,
// so changing files does not update them.
struct GitCommitDetails {
  std::string sha;
  std::string summary;
  std::string message;
  std::string author;
  std::string author_email;
  std::string committer;
  std::string committer_email;
  std::int64_t author_time = 0;
  std::int64_t commit_time = 0;
  std::vector<std::string> parents;
  std::vector<GitCommitFileChange> files;
  std::uint32_t total_additions = 0;
  std::uint32_t total_deletions = 0;

  bool operator==(const GitCommitDetails&) const = default;
};

// One type serves local and remote branches alike, which is why remote and upstream are optional
// and is_remote says which kind an item is.
struct GitBranchListItem {
  std::string name;
  bool is_current = false;
  bool is_remote = false;
  std::optional<std::string> remote;
  std::optional<std::string> upstream;
  std::int64_t last_commit = 0;
  std::optional<std::string> head_sha;
  std::uint64_t ahead = 0;
  std::uint64_t behind = 0;

  bool operator==(const GitBranchListItem&) const = default;
};

// The current branch can show up twice, as current_branch and as an item's is_current flag;
// nothing in this type keeps the two in step.
struct GitBranchListResponse {
  std::vector<GitBranchListItem> local_branches;
  std::vector<GitBranchListItem> remote_branches;
  std::optional<std::string> current_branch;

  bool operator==(const GitBranchListResponse&) const = default;
};

}  // namespace quarrow::git

namespace quarrow::records {

// The quoted keys are the wire names and the member pointers are the C++ side. A member can be
// renamed freely, but changing a key such as "previousPath" stops it matching the JSON already
// being written.
template <>
struct Record<git::GitFileStatus> {
  using T = git::GitFileStatus;
  static constexpr std::string_view name = "GitFileStatus";
  static constexpr auto fields() {
    return FieldList{field("path", &T::path), field("status", &T::status),
                     field("previousPath", &T::previous_path), field("additions", &T::additions),
                     field("deletions", &T::deletions)};
  }
};

template <>
struct Record<git::GitFileChange> {
  using T = git::GitFileChange;
  static constexpr std::string_view name = "GitFileChange";
  // Keep the order as well as the names: an array has no keys, so position is all that can place
  // its values.
  static constexpr auto fields() {
    return FieldList{field("path", &T::path), field("status", &T::status),
                     field("previousPath", &T::previous_path)};
  }
};

// The lists inside need the specializations of GitFileStatus and GitFileChange, so keep those
// declared above this one.
template <>
struct Record<git::GitPanelData> {
  using T = git::GitPanelData;
  static constexpr std::string_view name = "GitPanelData";
  static constexpr auto fields() {
    return FieldList{field("isGitRepo", &T::is_git_repo),        field("branch", &T::branch),
                     field("fileStatus", &T::file_status),       field("stagedFiles", &T::staged_files),
                     field("unstagedFiles", &T::unstaged_files), field("recentChanges", &T::recent_changes)};
  }
};

template <>
struct Record<git::GitLogEntry> {
  using T = git::GitLogEntry;
  static constexpr std::string_view name = "GitLogEntry";
  static constexpr auto fields() {
    return FieldList{field("sha", &T::sha), field("summary", &T::summary), field("author", &T::author),
                     field("timestamp", &T::timestamp)};
  }
};

template <>
struct Record<git::GitLogResponse> {
  using T = git::GitLogResponse;
  static constexpr std::string_view name = "GitLogResponse";
  // Each std::uint64_t member in these records is listed with field_as<UsizeCodec>, while the
  // signed timestamps and 32-bit counts use plain field. A new unsigned 64-bit count should follow
  // the same pattern.
  static constexpr auto fields() {
    return FieldList{field_as<UsizeCodec>("total", &T::total), field("entries", &T::entries),
                     field_as<UsizeCodec>("ahead", &T::ahead), field_as<UsizeCodec>("behind", &T::behind),
                     field("aheadEntries", &T::ahead_entries), field("behindEntries", &T::behind_entries),
                     field("upstream", &T::upstream)};
  }
};

// Gives an object with two keys, "panel" and "log", each holding the whole nested record instead
// of merging their fields.
template <>
struct Record<git::GitOverviewResponse> {
  using T = git::GitOverviewResponse;
  static constexpr std::string_view name = "GitOverviewResponse";
  static constexpr auto fields() { return FieldList{field("panel", &T::panel), field("log", &T::log)}; }
};

template <>
struct Record<git::GitHistoryCommit> {
  using T = git::GitHistoryCommit;
  static constexpr std::string_view name = "GitHistoryCommit";
  static constexpr auto fields() {
    return FieldList{field("sha", &T::sha),
                     field("shortSha", &T::short_sha),
                     field("summary", &T::summary),
                     field("message", &T::message),
                     field("author", &T::author),
                     field("authorEmail", &T::author_email),
                     field("timestamp", &T::timestamp),
                     field("parents", &T::parents),
                     field("refs", &T::refs)};
  }
};

template <>
struct Record<git::GitHistoryResponse> {
  using T = git::GitHistoryResponse;
  static constexpr std::string_view name = "GitHistoryResponse";
  // The three paging numbers go through UsizeCodec like the log's counts; has_more is an ordinary
  // bool field.
  static constexpr auto fields() {
    return FieldList{field("snapshotId", &T::snapshot_id),
                     field_as<UsizeCodec>("total", &T::total),
                     field_as<UsizeCodec>("offset", &T::offset),
                     field_as<UsizeCodec>("limit", &T::limit),
                     field("hasMore", &T::has_more),
                     field("commits", &T::commits)};
  }
};

// The earlier name of a file is "oldPath" here but "previousPath" in the panel's records. The keys
// are not interchangeable, so code that handles both must map them.
template <>
struct Record<git::GitCommitFileChange> {
  using T = git::GitCommitFileChange;
  static constexpr std::string_view name = "GitCommitFileChange";
  static constexpr auto fields() {
    return FieldList{field("path", &T::path),
                     field("oldPath", &T::old_path),
                     field("status", &T::status),
                     field("additions", &T::additions),
                     field("deletions", &T::deletions),
                     field("isBinary", &T::is_binary),
                     field("isImage", &T::is_image),
                     field("diff", &T::diff),
                     field("lineCount", &T::line_count),
                     field("truncated", &T::truncated)};
  }
};

template <>
struct Record<git::GitCommitDetails> {
  using T = git::GitCommitDetails;
  static constexpr std::string_view name = "GitCommitDetails";
  // The times here are "authorTime" and "commitTime", while log and history entries have a single
  // "timestamp".
  static constexpr auto fields() {
    return FieldList{field("sha", &T::sha),
                     field("summary", &T::summary),
                     field("message", &T::message),
                     field("author", &T::author),
                     field("authorEmail", &T::author_email),
                     field("committer", &T::committer),
                     field("committerEmail", &T::committer_email),
                     field("authorTime", &T::author_time),
                     field("commitTime", &T::commit_time),
                     field("parents", &T::parents),
                     field("files", &T::files),
                     field("totalAdditions", &T::total_additions),
                     field("totalDeletions", &T::total_deletions)};
  }
};

template <>
struct Record<git::GitBranchListItem> {
  using T = git::GitBranchListItem;
  static constexpr std::string_view name = "GitBranchListItem";
  // The last_commit time is signed and uses plain field; ahead and behind are the unsigned counts
  // that need the codec.
  static constexpr auto fields() {
    return FieldList{field("name", &T::name),
                     field("isCurrent", &T::is_current),
                     field("isRemote", &T::is_remote),
                     field("remote", &T::remote),
                     field("upstream", &T::upstream),
                     field("lastCommit", &T::last_commit),
                     field("headSha", &T::head_sha),
                     field_as<UsizeCodec>("ahead", &T::ahead),
                     field_as<UsizeCodec>("behind", &T::behind)};
  }
};

// Both lists hold the same item type, so the one GitBranchListItem specialization above serves the
// two of them.
template <>
struct Record<git::GitBranchListResponse> {
  using T = git::GitBranchListResponse;
  static constexpr std::string_view name = "GitBranchListResponse";
  static constexpr auto fields() {
    return FieldList{field("localBranches", &T::local_branches), field("remoteBranches", &T::remote_branches),
                     field("currentBranch", &T::current_branch)};
  }
};

}  // namespace quarrow::records
