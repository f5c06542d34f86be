#pragma once
// The session catalog commands of the page: a workspace's sessions and all
// Codex sessions, filtered and one page at a time, and a workspace's counts.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/app_store.hpp"
#include "history/session_catalog.hpp"
#include "platform/expected.hpp"
#include "records/record_kit.hpp"
#include "storage/terminal_records.hpp"

namespace quarrow::history {

// The optional filter of the session-catalog commands; every field may be left out.
struct WorkspaceSessionCatalogQuery {
  std::optional<std::string> keyword;
  std::optional<std::string> engine;
  std::optional<std::string> status;
  bool operator==(const WorkspaceSessionCatalogQuery&) const = default;
};

struct WorkspaceSessionCatalogPage {
  std::vector<WorkspaceSessionCatalogEntry> data;
  std::optional<std::string> next_cursor;
  std::optional<std::string> partial_source;
};

struct WorkspaceSessionProjectionSummary {
  std::string scope_kind = "project";
  std::vector<std::string> owner_workspace_ids;
  std::uint64_t active_total = 0;
  std::uint64_t archived_total = 0;
  std::uint64_t all_total = 0;
  std::uint64_t filtered_total = 0;
  // Written only when not empty, so never.
  std::optional<std::vector<std::string>> partial_sources;
};

// The stored workspaces in the store's order (none when nothing is stored).
Expected<std::vector<storage::PersistedWorkspaceRef>> load_stored_workspaces(const core::AppStore& store);
// The stored workspace the id names; a removed one is refused with the removal's words.
Expected<storage::PersistedWorkspaceRef> stored_workspace(const core::AppStore& store,
                                                          const std::string& workspace_id);

// The entries that pass the query (status, then engine, then keyword), in order.
std::vector<WorkspaceSessionCatalogEntry> filter_session_catalog(
    std::vector<WorkspaceSessionCatalogEntry> entries,
    const std::optional<WorkspaceSessionCatalogQuery>& query);

// The page at "offset:N" (else the start), of `limit` entries (50 when absent,
// 0 counts as 1, at most 200).
WorkspaceSessionCatalogPage page_session_catalog(std::vector<WorkspaceSessionCatalogEntry> entries,
                                                 const std::optional<std::string>& cursor,
                                                 std::optional<std::uint32_t> limit);

Expected<WorkspaceSessionCatalogPage> list_workspace_sessions(
    const std::string& workspace_id, const std::optional<WorkspaceSessionCatalogQuery>& query,
    const std::optional<std::string>& cursor, std::optional<std::uint32_t> limit, core::AppStore& store);
Expected<WorkspaceSessionCatalogPage> list_global_codex_sessions(
    const std::optional<WorkspaceSessionCatalogQuery>& query, const std::optional<std::string>& cursor,
    std::optional<std::uint32_t> limit, core::AppStore& store);
Expected<WorkspaceSessionCatalogPage> list_project_related_codex_sessions(
    const std::string& workspace_id, const std::optional<WorkspaceSessionCatalogQuery>& query,
    const std::optional<std::string>& cursor, std::optional<std::uint32_t> limit, core::AppStore& store);
Expected<WorkspaceSessionProjectionSummary> get_workspace_session_projection_summary(
    const std::string& workspace_id, const std::optional<WorkspaceSessionCatalogQuery>& query,
    core::AppStore& store);

}  // namespace quarrow::history

namespace quarrow::records {

template <>
struct Record<history::WorkspaceSessionCatalogQuery> {
  using T = history::WorkspaceSessionCatalogQuery;
  static constexpr std::string_view name = "WorkspaceSessionCatalogQuery";
  static constexpr auto fields() {
    return FieldList{field("keyword", &T::keyword, use_default), field("engine", &T::engine, use_default),
                     field("status", &T::status, use_default)};
  }
};

template <>
struct Record<history::WorkspaceSessionCatalogPage> {
  using T = history::WorkspaceSessionCatalogPage;
  static constexpr std::string_view name = "WorkspaceSessionCatalogPage";
  static constexpr auto fields() {
    return FieldList{field("data", &T::data), field("nextCursor", &T::next_cursor).omit_when_absent(),
                     field("partialSource", &T::partial_source).omit_when_absent()};
  }
};

template <>
struct Record<history::WorkspaceSessionProjectionSummary> {
  using T = history::WorkspaceSessionProjectionSummary;
  static constexpr std::string_view name = "WorkspaceSessionProjectionSummary";
  static constexpr auto fields() {
    return FieldList{field("scopeKind", &T::scope_kind),
                     field("ownerWorkspaceIds", &T::owner_workspace_ids),
                     field("activeTotal", &T::active_total),
                     field("archivedTotal", &T::archived_total),
                     field("allTotal", &T::all_total),
                     field("filteredTotal", &T::filtered_total),
                     field("partialSources", &T::partial_sources).omit_when_absent()};
  }
};

}  // namespace quarrow::records
