/*
 * Serves the session catalog page by page: it loads the stored workspaces and the archive
 * metadata, builds the catalog, filters it and cuts out one page. The first step that fails ends
 * the request with its error. The cursor is an offset into the filtered list, which is built anew
 * on each call, so a caller has to send the same query with it for the pages to line up. The
 * summary uses the same catalog and filter but returns only counts.
 */
#include "history/catalog_commands.hpp"

#include <limits>

#include "core/workspace_sources.hpp"
#include "history/internal/log_reading.hpp"
#include "platform/ascii_text.hpp"
#include "records/record_helpers.hpp"
#include "storage/terminal_state_store.hpp"

namespace quarrow::history {

namespace {

constexpr std::uint32_t kDefaultPageSize = 50;
constexpr std::uint32_t kMaxPageSize = 200;
constexpr std::string_view kCursorLead = "offset:";

enum class CatalogStatusFilter { Active, Archived, All };

// Absent and blank text both fold to an empty string, which the filter takes as no condition.
std::string folded(const std::optional<std::string>& text) {
  return text ? ascii_lower(records::trim_unicode_whitespace(*text)) : std::string();
}

// Anything malformed means offset 0, the first page: "offset:50" and "offset:+50" give 50,
// "offset:5x" gives 0. The size test also ensures there is a character for front() to read.
std::uint64_t cursor_offset(const std::optional<std::string>& cursor) {
  if (!cursor || cursor->size() <= kCursorLead.size() ||
      cursor->compare(0, kCursorLead.size(), kCursorLead) != 0)
    return 0;
  std::string_view digits = std::string_view(*cursor).substr(kCursorLead.size());
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, which could wrap: 18446744073709551615 still parses, and
    // one more gives 0.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

// The stored workspace, the archive marks and the catalog, in that order of failure.
Expected<std::vector<WorkspaceSessionCatalogEntry>> workspace_catalog(const std::string& workspace_id,
                                                                      const core::AppStore& store) {
  auto workspace = stored_workspace(store, workspace_id);
  if (!workspace) return Error{workspace.error()};
  auto metadata = load_session_management_metadata();
  if (!metadata) return Error{metadata.error()};
  return build_workspace_session_catalog(*workspace, *metadata);
}

}  // namespace

Expected<std::vector<storage::PersistedWorkspaceRef>> load_stored_workspaces(const core::AppStore& store) {
  return storage::load_workspace_refs(store.storage);
}

Expected<storage::PersistedWorkspaceRef> stored_workspace(const core::AppStore& store,
                                                          const std::string& workspace_id) {
  auto row = storage::load_workspace_ref_by_id(store.storage, workspace_id);
  if (!row) return Error{row.error()};
  if (*row) return std::move(**row);
  // A missing row may belong to a removed workspace; if the lookup has a message for that, it is
  // returned in place of the plain "not found".
  auto removed = process::workspace_removal(core::workspace_target_sources(store), workspace_id);
  if (!removed) return Error{removed.error()};
  if (*removed) return Error{**removed};
  return Error{"Workspace not found: " + workspace_id};
}

std::vector<WorkspaceSessionCatalogEntry> filter_session_catalog(
    std::vector<WorkspaceSessionCatalogEntry> entries,
    const std::optional<WorkspaceSessionCatalogQuery>& query) {
  // Active holds without a query and also for a status that is neither "archived" nor "all".
  CatalogStatusFilter status = CatalogStatusFilter::Active;
  std::string keyword, engine;
  if (query) {
    keyword = folded(query->keyword);
    engine = folded(query->engine);
    if (query->status == "archived") status = CatalogStatusFilter::Archived;
    if (query->status == "all") status = CatalogStatusFilter::All;
  }
  // True drops the entry. Status, engine and keyword must all agree for it to stay; the engine has
  // to match whole, the keyword only as a part.
  std::erase_if(entries, [&](const WorkspaceSessionCatalogEntry& e) {
    if (status == CatalogStatusFilter::Active && e.archived_at) return true;
    if (status == CatalogStatusFilter::Archived && !e.archived_at) return true;
    if (!engine.empty() && ascii_lower(e.engine) != engine) return true;
    if (!keyword.empty()) {
      // One hit in the title, the id or the source label keeps the entry. A missing label is
      // searched as empty text, which cannot contain a keyword.
      for (const std::string& text : {e.title, e.session_id, e.source_label.value_or("")})
        if (ascii_lower(text).find(keyword) != std::string::npos) return false;
      return true;
    }
    return false;
  });
  return entries;
}

WorkspaceSessionCatalogPage page_session_catalog(std::vector<WorkspaceSessionCatalogEntry> entries,
                                                 const std::optional<std::string>& cursor,
                                                 std::optional<std::uint32_t> limit) {
  const std::uint64_t offset = cursor_offset(cursor);
  // No limit gives 50, 0 becomes 1 and 1000 becomes 200. A size of at least 1 makes each next
  // cursor move forward.
  const std::uint64_t size = std::clamp<std::uint32_t>(limit.value_or(kDefaultPageSize), 1, kMaxPageSize);
  WorkspaceSessionCatalogPage page;
  const std::uint64_t count = entries.size();
  // The sum stops at the maximum instead of wrapping. A wrapped end would be small, and the next
  // cursor would then lead back towards the start.
  const std::uint64_t end = offset > std::numeric_limits<std::uint64_t>::max() - size
                                ? std::numeric_limits<std::uint64_t>::max()
                                : offset + size;
  for (std::uint64_t i = offset; i < count && i < end; ++i) {
    // The source path is cleared before the entry goes into the page, so callers do not receive
    // it.
    entries[i].source_path.reset();
    page.data.push_back(std::move(entries[i]));
  }
  // With 120 entries and a size of 50 the cursors are 50 and 100, then none. With exactly 100 the
  // second page ends the list, so no empty page follows.
  if (end < count) page.next_cursor = std::string(kCursorLead) + std::to_string(end);
  return page;
}

Expected<WorkspaceSessionCatalogPage> list_workspace_sessions(
    const std::string& workspace_id, const std::optional<WorkspaceSessionCatalogQuery>& query,
    const std::optional<std::string>& cursor, std::optional<std::uint32_t> limit, core::AppStore& store) {
  auto catalog = workspace_catalog(workspace_id, store);
  if (!catalog) return Error{catalog.error()};
  return page_session_catalog(filter_session_catalog(std::move(*catalog), query), cursor, limit);
}

Expected<WorkspaceSessionCatalogPage> list_global_codex_sessions(
    const std::optional<WorkspaceSessionCatalogQuery>& query, const std::optional<std::string>& cursor,
    std::optional<std::uint32_t> limit, core::AppStore& store) {
  auto workspaces = load_stored_workspaces(store);
  if (!workspaces) return Error{workspaces.error()};
  auto metadata = load_session_management_metadata();
  if (!metadata) return Error{metadata.error()};
  // One metadata load serves the whole catalog, so every workspace is judged by the same archive
  // marks.
  auto catalog = build_global_codex_session_catalog(*workspaces, *metadata);
  if (!catalog) return Error{catalog.error()};
  return page_session_catalog(filter_session_catalog(std::move(*catalog), query), cursor, limit);
}

Expected<WorkspaceSessionCatalogPage> list_project_related_codex_sessions(
    const std::string&, const std::optional<WorkspaceSessionCatalogQuery>&, const std::optional<std::string>&,
    std::optional<std::uint32_t>, core::AppStore&) {
  return WorkspaceSessionCatalogPage{};
}

Expected<WorkspaceSessionProjectionSummary> get_workspace_session_projection_summary(
    const std::string& workspace_id, const std::optional<WorkspaceSessionCatalogQuery>& query,
    core::AppStore& store) {
  auto catalog = workspace_catalog(workspace_id, store);
  if (!catalog) return Error{catalog.error()};
  WorkspaceSessionProjectionSummary summary;
  summary.owner_workspace_ids = {workspace_id};
  // The conditional picks one of the two counters and the increment applies to it, so each entry
  // is counted once.
  for (const auto& e : *catalog) ++(e.archived_at ? summary.archived_total : summary.active_total);
  summary.all_total = catalog->size();
  // Only this total follows the query. With 7 active and 3 archived entries and no query,
  // all_total is 10 and this is 7, since the filter defaults to active. It works on a copy of the
  // catalog.
  summary.filtered_total = filter_session_catalog(*catalog, query).size();
  return summary;
}

}  // namespace quarrow::history
