#pragma once
// The workspace-target sources of the running program: stored workspace rows,
// the saved SSH connections of the settings and the state's project root. Every
// command that runs something in a workspace resolves its target through these.

#include <optional>
#include <string>

#include "core/app_store.hpp"
#include "platform/poison_mutex.hpp"
#include "process/workspace_target.hpp"
#include "records/app_state_records.hpp"
#include "records/settings_records.hpp"
#include "storage/store_connection.hpp"

namespace quarrow::core {

// Each source takes and releases its own lock; the copies outlive them.
process::WorkspaceTargetSources workspace_target_sources(storage::TerminalStorage storage,
                                                         SharedPart<records::AppSettings> settings,
                                                         SharedPart<records::AppStateDto> state);
// The same, from the running program's store.
process::WorkspaceTargetSources workspace_target_sources(const AppStore& store);

}  // namespace quarrow::core
