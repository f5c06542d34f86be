/*
 * Turns the sessions that the log readers find into catalog entries, newest first. The workspace
 * catalog lets the readers filter by the root path, while the global Codex catalog reads
 * everything and matches each working folder against the workspaces itself. Both build their
 * entries through one function, which settles title, engine and archive state from the session,
 * the stored marks and the attribution it is given. Nothing is cached or written here.
 */
#include "history/session_catalog.hpp"

#include <algorithm>

#include "history/internal/log_reading.hpp"
#include "history/internal/usage_readers.hpp"
#include "records/cli_facts.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::history {

namespace {

struct Engine {
  std::string_view key;
  std::string_view label;
  const records::CliFacts* cli = nullptr;  // none for OpenCode
};

// A missing source is looked up as an empty one, so the fallback facts decide its engine. The key
// chosen here also goes into the session key, so archive marks depend on it.
Engine engine_of(const std::optional<std::string>& source) {
  if (source == "opencode") return {"opencode", "OpenCode"};
  const records::CliFacts& cli = records::cli_facts_or_fallback(source.value_or(""));
  return {cli.id, cli.name, &cli};
}

std::string_view without_trailing_slashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

// The size test comes first so that the index after the base is valid. The "/" test keeps
// "/w/app2" from counting as inside "/w/app".
bool inside(std::string_view path, std::string_view base) {
  return path.size() > base.size() && path.compare(0, base.size(), base) == 0 && path[base.size()] == '/';
}

void sort_by_update(std::vector<WorkspaceSessionCatalogEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.updated_at > b.updated_at; });
}

bool is_ssh(const storage::PersistedWorkspaceRef& workspace) { return workspace.location_kind == "ssh"; }

}  // namespace

std::vector<std::string> codex_session_history_folders() {
  auto home = profile_folder();
  if (!home) return {};
  return {*home + "/.codex/sessions", *home + "/.codex/archived_sessions"};
}

// Containment counts in both directions: the folder "/w/app/" matches the root "/w", and the
// folder "/w" matches the root "/w/app". A path of slashes alone trims to nothing and matches no
// other path, so a root of "/" takes in no session.
bool workspace_path_matches(std::string_view cwd, std::string_view root_path) {
  const std::string trimmed = records::trim_unicode_whitespace(cwd);
  const std::string_view a = without_trailing_slashes(trimmed);
  const std::string_view b = without_trailing_slashes(root_path);
  if (a.empty() || b.empty()) return false;
  return a == b || inside(a, b) || inside(b, a);
}

WorkspaceSessionCatalogEntry build_session_catalog_entry(const LocalUsageSession& session,
                                                         std::string workspace_id,
                                                         std::optional<std::string> workspace_label,
                                                         const SessionManagementMetadata& metadata,
                                                         const SessionAttribution& attribution) {
  const Engine engine = engine_of(session.source);
  WorkspaceSessionCatalogEntry entry;
  entry.session_id = session.session_id;
  // The first alias, when there is one, becomes the canonical id; the entry's own id stays the one
  // the log gave.
  if (session.session_id_aliases && !session.session_id_aliases->empty())
    entry.canonical_session_id = session.session_id_aliases->front();
  entry.workspace_id = std::move(workspace_id);
  entry.workspace_label = std::move(workspace_label);
  entry.engine = std::string(engine.key);
  // The trimmed text only decides whether the summary is blank; a summary that is used keeps its
  // own whitespace.
  entry.title = session.summary && !records::trim_unicode_whitespace(*session.summary).empty()
                    ? *session.summary
                    : std::string(engine.label) + " " + session.session_id;
  entry.updated_at = session.timestamp;
  const auto& marks = metadata.archived_at_by_session_key;
  // A stored mark wins over the archive folder, because it holds the time of archiving, while the
  // folder case can only offer the session's own timestamp.
  if (auto mark = marks.find(session_key(engine.key, session.session_id)); mark != marks.end()) {
    entry.archived_at = mark->second;
  } else if (engine.cli && engine.cli->kind == records::CliKind::codex && session.source_path &&
             session.source_path->find("/.codex/archived_sessions/") != std::string::npos) {
    // A log in the Codex archive folder counts as archived without a mark.
    entry.archived_at = session.timestamp;
  }
  entry.source = session.source;
  entry.source_label = std::string(engine.label);
  entry.size_bytes = session.file_size_bytes;
  entry.cwd = session.cwd;
  entry.attribution_status = attribution.status;
  entry.attribution_reason = attribution.reason;
  entry.attribution_confidence = attribution.confidence;
  entry.matched_workspace_id = attribution.matched_workspace_id;
  entry.matched_workspace_label = attribution.matched_workspace_label;
  entry.source_path = session.source_path;
  return entry;
}

Expected<std::vector<WorkspaceSessionCatalogEntry>> build_workspace_session_catalog(
    const storage::PersistedWorkspaceRef& workspace, const SessionManagementMetadata& metadata) {
  std::vector<WorkspaceSessionCatalogEntry> entries;
  // A remote workspace gets an empty catalog rather than an error, as its root path must not be
  // matched against the logs on this machine.
  if (is_ssh(workspace)) return entries;
  const SessionAttribution strict{"strict-match", {}, {}, {}, {}};
  auto add = [&](const std::vector<LocalUsageSession>& sessions) {
    for (const auto& s : sessions)
      entries.push_back(build_session_catalog_entry(s, workspace.id, workspace.name, metadata, strict));
  };
  add(read_codex_usage_sessions(codex_session_history_folders(), workspace.root_path));
  add(read_claude_usage_sessions(workspace.root_path));
  add(read_gemini_usage_sessions(workspace.root_path));
  // The sort is stable, so sessions with equal times stay in the order they were added: Codex,
  // then Claude, then Gemini.
  sort_by_update(entries);
  return entries;
}

Expected<std::vector<WorkspaceSessionCatalogEntry>> build_global_codex_session_catalog(
    const std::vector<storage::PersistedWorkspaceRef>& workspaces,
    const SessionManagementMetadata& metadata) {
  std::vector<WorkspaceSessionCatalogEntry> entries;
  for (const auto& s : read_codex_usage_sessions(codex_session_history_folders(), std::nullopt)) {
    // Holds the latest match and is read only when the count is exactly one. With roots "/w" and
    // "/w/app", a session in "/w/app/x" matches both, so it is listed as unassigned instead of
    // going to either; so is a session without a working folder.
    const storage::PersistedWorkspaceRef* match = nullptr;
    std::size_t candidates = 0;
    if (s.cwd) {
      for (const auto& w : workspaces) {
        if (is_ssh(w) || !workspace_path_matches(*s.cwd, w.root_path)) continue;
        ++candidates;
        match = &w;
      }
    }
    if (candidates == 1) {
      entries.push_back(build_session_catalog_entry(s, match->id, match->name, metadata,
                                                    {"strict-match", {}, {}, match->id, match->name}));
    } else {
      entries.push_back(build_session_catalog_entry(s, kUnassignedWorkspaceId, kUnassignedWorkspaceLabel,
                                                    metadata, {"unassigned", {}, {}, {}, {}}));
    }
  }
  sort_by_update(entries);
  return entries;
}

}  // namespace quarrow::history
