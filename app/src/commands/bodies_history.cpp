// Command bodies of the CLI history.

#include "commands/command_bodies.hpp"
#include "commands/request_records.hpp"

namespace quarrow::commands {

// Registered ahead of the bodies, so a session command can read this query with read_arg as soon
// as it is written.
QUARROW_RECORD_ARGUMENT(WorkspaceSessionCatalogQuery);

// A command without a body would leave its declaration undefined at link time, so each one keeps a
// line here.
QUARROW_NOT_AVAILABLE_YET(local_usage_statistics);
QUARROW_NOT_AVAILABLE_YET(list_workspace_sessions);
QUARROW_NOT_AVAILABLE_YET(list_global_codex_sessions);
QUARROW_NOT_AVAILABLE_YET(list_project_related_codex_sessions);
QUARROW_NOT_AVAILABLE_YET(get_workspace_session_projection_summary);
QUARROW_NOT_AVAILABLE_YET(archive_workspace_sessions);
QUARROW_NOT_AVAILABLE_YET(unarchive_workspace_sessions);
QUARROW_NOT_AVAILABLE_YET(delete_workspace_sessions);

}  // namespace quarrow::commands
