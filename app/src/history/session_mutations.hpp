#pragma once
// Archive, unarchive and delete of the sessions in one workspace's catalog.
// The page names sessions only by id; the file acted on is always the one the
// catalog found, and a Codex log only moves between ~/.codex/sessions and
// ~/.codex/archived_sessions, never over a file already there; a deleted
// session's file goes to the trash.

#include <optional>
#include <string>
#include <vector>

#include "core/app_store.hpp"
#include "platform/expected.hpp"
#include "records/record_kit.hpp"
#include "records/trash_records.hpp"

namespace quarrow::history {

inline constexpr const char* kSessionNotFound = "SESSION_NOT_FOUND";
inline constexpr const char* kMutationFailed = "MUTATION_FAILED";

enum class WorkspaceSessionMutation { Archive, Unarchive, Delete };

struct WorkspaceSessionMutationResult {
  std::string session_id;
  bool ok = false;
  std::optional<std::int64_t> archived_at;
  std::optional<std::string> error;
  std::optional<std::string> code;
  // Where a deletion put the session's files, for the page to say and to bring back.
  std::optional<std::vector<records::TrashedItem>> trashed;
};

struct WorkspaceSessionMutationResponse {
  std::vector<WorkspaceSessionMutationResult> results;
};

Expected<std::vector<WorkspaceSessionMutationResult>> mutate_workspace_sessions(
    core::AppStore& store, const std::string& workspace_id, const std::vector<std::string>& session_ids,
    WorkspaceSessionMutation mutation);

// Moves a Codex log into the archive root (or back), keeping its sub-path.
Status move_codex_history_file(const std::string& path, bool archive);

Expected<WorkspaceSessionMutationResponse> archive_workspace_sessions(
    const std::string& workspace_id, const std::vector<std::string>& session_ids, core::AppStore& store);
Expected<WorkspaceSessionMutationResponse> unarchive_workspace_sessions(
    const std::string& workspace_id, const std::vector<std::string>& session_ids, core::AppStore& store);
Expected<WorkspaceSessionMutationResponse> delete_workspace_sessions(
    const std::string& workspace_id, const std::vector<std::string>& session_ids, core::AppStore& store);

// The files a deletion put in the trash, each back where the trash recorded it
// came from, never over a file there now.
Expected<std::vector<records::RestoredItem>> restore_workspace_sessions(const records::TrashedItems& request);

}  // namespace quarrow::history

namespace quarrow::records {

template <>
struct Record<history::WorkspaceSessionMutationResult> {
  using T = history::WorkspaceSessionMutationResult;
  static constexpr std::string_view name = "WorkspaceSessionMutationResult";
  static constexpr auto fields() {
    return FieldList{field("sessionId", &T::session_id),
                     field("ok", &T::ok),
                     field("archivedAt", &T::archived_at).omit_when_absent(),
                     field("error", &T::error).omit_when_absent(),
                     field("code", &T::code).omit_when_absent(),
                     field("trashed", &T::trashed).omit_when_absent()};
  }
};

template <>
struct Record<history::WorkspaceSessionMutationResponse> {
  using T = history::WorkspaceSessionMutationResponse;
  static constexpr std::string_view name = "WorkspaceSessionMutationResponse";
  static constexpr auto fields() { return FieldList{field("results", &T::results)}; }
};

}  // namespace quarrow::records
