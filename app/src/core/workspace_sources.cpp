/*
 * Builds the three lookups through which a workspace id becomes a place to run in. Each lambda
 * owns copies of the handles it needs, so the returned struct does not refer back to the AppStore.
 * A lookup that finds nothing answers an empty optional, while a storage or lock failure answers
 * an error.
 */
#include "core/workspace_sources.hpp"

#include "storage/terminal_state_store.hpp"

namespace quarrow::core {

process::WorkspaceTargetSources workspace_target_sources(storage::TerminalStorage storage,
                                                         SharedPart<records::AppSettings> settings,
                                                         SharedPart<records::AppStateDto> state) {
  process::WorkspaceTargetSources s;
  s.load_workspace = [storage](const std::string& id) -> Expected<std::optional<process::WorkspaceRow>> {
    auto row = storage::load_workspace_ref_by_id(storage, id);
    if (!row.ok()) return Error{row.error()};
    if (*row) {
      const auto& w = **row;
      return std::optional<process::WorkspaceRow>(
          process::WorkspaceRow{w.root_path, w.location_kind, w.connection_id, w.remote_path});
    }
    // Removed workspaces are asked only when no live row exists. Their row carries `removed_at` as
    // a fifth value, which tells the two apart.
    auto removed = storage::load_removed_workspace(storage, id);
    if (!removed.ok()) return Error{removed.error()};
    if (!*removed) return std::optional<process::WorkspaceRow>{};
    const auto& r = **removed;
    return std::optional<process::WorkspaceRow>(
        process::WorkspaceRow{r.root_path, r.location_kind, r.connection_id, r.remote_path, r.removed_at});
  };
  s.find_connection =
      [settings](const std::string& id) -> Expected<std::optional<process::SshConnectionConfig>> {
    // The match is returned as a copy, because the guard ends with this call and the list may
    // change afterwards.
    auto guard = settings->lock();
    if (!guard.ok()) return Error{guard.error()};
    for (const auto& c : (*guard)->ssh_connections) {
      if (c.id == id) return std::optional<process::SshConnectionConfig>(c);
    }
    return std::optional<process::SshConnectionConfig>{};
  };
  s.project_root = [state]() -> Expected<std::string> {
    auto guard = state->lock();
    if (!guard.ok()) return Error{guard.error()};
    return (*guard)->workspace.project_root;
  };
  return s;
}

process::WorkspaceTargetSources workspace_target_sources(const AppStore& store) {
  return workspace_target_sources(store.storage, store.settings, store.state);
}

}  // namespace quarrow::core
