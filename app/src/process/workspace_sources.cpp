/*
 * Binds the lookups that target resolution needs to the terminal storage, the settings and the
 * application state. Each lambda captures its own copy of the handle it uses, so the result does
 * not depend on this call's parameters. The settings and state locks are held for one lookup only,
 * and what is found is copied out before they are released.
 */
#include "process/workspace_sources.hpp"

#include "storage/terminal_state_store.hpp"

namespace quarrow::process {

WorkspaceTargetSources workspace_target_sources(storage::TerminalStorage storage,
                                                SharedPart<records::AppSettings> settings,
                                                SharedPart<records::AppStateDto> state) {
  WorkspaceTargetSources s;
  s.load_workspace = [storage](const std::string& id) -> Expected<std::optional<WorkspaceRow>> {
    auto row = storage::load_workspace_ref_by_id(storage, id);
    if (!row.ok()) return Error{row.error()};
    // An id without a row is an empty answer, not an error, so resolution can go on to the project
    // root.
    if (!*row) return std::optional<WorkspaceRow>{};
    const auto& w = **row;
    return std::optional<WorkspaceRow>(
        WorkspaceRow{w.root_path, w.location_kind, w.connection_id, w.remote_path});
  };
  s.find_connection = [settings](const std::string& id) -> Expected<std::optional<SshConnectionConfig>> {
    auto guard = settings->lock();
    if (!guard.ok()) return Error{guard.error()};
    for (const auto& c : (*guard)->ssh_connections) {
      if (c.id == id) return std::optional<SshConnectionConfig>(c);
    }
    return std::optional<SshConnectionConfig>{};
  };
  s.project_root = [state]() -> Expected<std::string> {
    auto guard = state->lock();
    if (!guard.ok()) return Error{guard.error()};
    return (*guard)->workspace.project_root;
  };
  return s;
}

}  // namespace quarrow::process
