#pragma once
// The managed state of the running program: every mutable part behind its own
// poisoning lock, so work on one part never waits for another. Parts are never
// replaced; holders lock a part and change or copy its value. Parts of areas
// above the core are added by those areas (see area_parts.hpp).

#include "core/app_store_parts.hpp"
#include "core/area_parts.hpp"
#include "core/record_revisions.hpp"
#include "core/startup_steps.hpp"
#include "platform/owned_threads.hpp"
#include "platform/poison_mutex.hpp"
#include "records/app_state_records.hpp"
#include "records/context_records.hpp"
#include "records/settings_records.hpp"
#include "storage/store_connection.hpp"

namespace quarrow::core {

struct AppStore {
  storage::TerminalStorage storage;           // only the database path; not locked
  SharedPart<records::AppStateDto> state;     // the application-state lock
  SharedPart<records::ContextStore> context;  // the conversation-memory lock
  SharedPart<records::AppSettings> settings;  // the settings lock
  // The settings' recent revisions, locked inside the settings lock.
  SharedPart<RecordRevisions<records::AppSettings>> settings_revisions =
      make_part<RecordRevisions<records::AppSettings>>();
  SharedPart<PtySessionMap> pty_sessions;
  SharedPart<RunConsoleMap> run_consoles;
  SharedPart<ClaudeApprovalRules> claude_approval_rules;
  SharedPart<ActiveTurnMap> active_turns;                        // a process::ActiveTurnRegistry
  SharedPart<AcpSession> acp_session = make_part<AcpSession>();  // the in-app command session state

  // The steps the areas above the core registered; load_app_state runs the
  // runtime refresh again.
  StartupSteps steps;

  // The part an area above the core added, by its type.
  template <class T>
  SharedPart<T> part() const {
    return area_parts.get<T>();
  }
  AreaParts area_parts;

  // The workers of agent prompt jobs and workspace checks. Last, so they stop
  // (ending their runs) while every part they use is still there.
  OwnedThreads job_workers;
};

}  // namespace quarrow::core
