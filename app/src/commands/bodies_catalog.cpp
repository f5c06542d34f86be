// Command bodies of the CLI catalog and in-app commands.

#include "chat/chat_requests.hpp"
#include "commands/command_bodies.hpp"

namespace quarrow::commands {

// Makes the record type known to the argument reading. A type that needs its own reader calls
// register_record_argument directly instead, as bodies_automation.cpp does for its config.
QUARROW_RECORD_ARGUMENT(chat::AcpCommand);

// The name given here must be the declared one without its body_ prefix.
QUARROW_NOT_AVAILABLE_YET(get_cli_skills);
QUARROW_NOT_AVAILABLE_YET(detect_engines);
QUARROW_NOT_AVAILABLE_YET(get_claude_settings_path);
QUARROW_NOT_AVAILABLE_YET(get_codex_config_path);
QUARROW_NOT_AVAILABLE_YET(get_gemini_settings_path);
QUARROW_NOT_AVAILABLE_YET(reload_codex_runtime_config);
QUARROW_NOT_AVAILABLE_YET(list_global_mcp_servers);
QUARROW_NOT_AVAILABLE_YET(list_codex_mcp_runtime_servers);
QUARROW_NOT_AVAILABLE_YET(execute_acp_command);
QUARROW_NOT_AVAILABLE_YET(get_acp_commands);
QUARROW_NOT_AVAILABLE_YET(get_acp_session);
QUARROW_NOT_AVAILABLE_YET(get_acp_capabilities);

}  // namespace quarrow::commands
