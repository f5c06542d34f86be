#pragma once
// The catalog of past CLI sessions: the sessions the log readers attribute to
// one workspace's root (all three CLIs), and every Codex session with the one
// workspace its working folder matches. Built afresh on every call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/session_metadata.hpp"
#include "history/usage_records.hpp"
#include "platform/expected.hpp"
#include "records/record_kit.hpp"
#include "storage/terminal_records.hpp"

namespace quarrow::history {

inline constexpr const char* kUnassignedWorkspaceId = "__global_unassigned__";
inline constexpr const char* kUnassignedWorkspaceLabel = "未归属历史";

struct WorkspaceSessionCatalogEntry {
  std::string session_id;
  std::optional<std::string> canonical_session_id;
  std::string workspace_id;
  std::optional<std::string> workspace_label;
  std::string engine;
  std::string title;
  std::int64_t updated_at = 0;
  std::optional<std::int64_t> archived_at;
  std::string thread_kind = "cli-history";
  std::optional<std::string> source;
  std::optional<std::string> source_label;
  std::optional<std::uint64_t> size_bytes;
  std::optional<std::string> cwd;
  std::optional<std::string> attribution_status;
  std::optional<std::string> attribution_reason;
  std::optional<std::string> attribution_confidence;
  std::optional<std::string> matched_workspace_id;
  std::optional<std::string> matched_workspace_label;
  // Never written: the log file that archive, unarchive and delete act on.
  std::optional<std::string> source_path;
};

struct SessionAttribution {
  std::string status;
  std::optional<std::string> reason;
  std::optional<std::string> confidence;
  std::optional<std::string> matched_workspace_id;
  std::optional<std::string> matched_workspace_label;
};

// ~/.codex/sessions and ~/.codex/archived_sessions (CODEX_HOME is not read);
// empty without a home folder.
std::vector<std::string> codex_session_history_folders();

// A working folder and a workspace root match when one is the other or lies
// inside it (POSIX paths, trailing "/" ignored, the folder trimmed).
bool workspace_path_matches(std::string_view cwd, std::string_view root_path);

WorkspaceSessionCatalogEntry build_session_catalog_entry(const LocalUsageSession& session,
                                                         std::string workspace_id,
                                                         std::optional<std::string> workspace_label,
                                                         const SessionManagementMetadata& metadata,
                                                         const SessionAttribution& attribution);

Expected<std::vector<WorkspaceSessionCatalogEntry>> build_workspace_session_catalog(
    const storage::PersistedWorkspaceRef& workspace, const SessionManagementMetadata& metadata);

Expected<std::vector<WorkspaceSessionCatalogEntry>> build_global_codex_session_catalog(
    const std::vector<storage::PersistedWorkspaceRef>& workspaces, const SessionManagementMetadata& metadata);

}  // namespace quarrow::history

namespace quarrow::records {

template <>
struct Record<history::WorkspaceSessionCatalogEntry> {
  using T = history::WorkspaceSessionCatalogEntry;
  static constexpr std::string_view name = "WorkspaceSessionCatalogEntry";
  static constexpr auto fields() {
    return FieldList{field("sessionId", &T::session_id),
                     field("canonicalSessionId", &T::canonical_session_id).omit_when_absent(),
                     field("workspaceId", &T::workspace_id),
                     field("workspaceLabel", &T::workspace_label).omit_when_absent(),
                     field("engine", &T::engine),
                     field("title", &T::title),
                     field("updatedAt", &T::updated_at),
                     field("archivedAt", &T::archived_at).omit_when_absent(),
                     field("threadKind", &T::thread_kind),
                     field("source", &T::source).omit_when_absent(),
                     field("sourceLabel", &T::source_label).omit_when_absent(),
                     field("sizeBytes", &T::size_bytes).omit_when_absent(),
                     field("cwd", &T::cwd).omit_when_absent(),
                     field("attributionStatus", &T::attribution_status).omit_when_absent(),
                     field("attributionReason", &T::attribution_reason).omit_when_absent(),
                     field("attributionConfidence", &T::attribution_confidence).omit_when_absent(),
                     field("matchedWorkspaceId", &T::matched_workspace_id).omit_when_absent(),
                     field("matchedWorkspaceLabel", &T::matched_workspace_label).omit_when_absent()};
  }
};

}  // namespace quarrow::records
