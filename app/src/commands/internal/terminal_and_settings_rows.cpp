// Terminals, runtime logs, settings, providers, slash commands and recall.

#include "automation/test_mail_command.hpp"
#include "catalog/acp_capabilities.hpp"
#include "catalog/acp_commands.hpp"
#include "catalog/acp_executor.hpp"
#include "catalog/acp_session.hpp"
#include "commands/command_kit.hpp"
#include "commands/internal/command_rows.hpp"
#include "core/core_commands.hpp"
#include "core/settings_revisions.hpp"
#include "core/settings_secrets.hpp"
#include "core/terminal_commands.hpp"
#include "providers/api_chat_command.hpp"
#include "providers/chat_stops.hpp"
#include "providers/provider_models.hpp"
#include "storage/semantic_memory.hpp"

namespace quarrow::commands {

// Returns rows whose functions come from five namespaces: core, providers, automation, catalog and
// storage. The tags are mixed, so a new row needs its own choice rather than a copy of its
// neighbour's: runtime_log_start is Programs while runtime_log_stop is Sync, and
// send_api_chat_message is Network while stop_api_chat_message is Sync. None of these rows is
// wrapped in answered_within.
std::vector<CommandSpec> terminal_and_settings_rows() {
  // A command's name need not match its function: take_startup_notices is answered by
  // take_startup_notices_answer, so search for the string as well as the symbol. update_settings
  // is the one row here tagged Bus. The terminal rows differ in shape: ensure, write and resize
  // take one request, while close_pty_session takes a bare terminalTabId.
  return {
      command<&core::ensure_pty_session>("ensure_pty_session", Sync, "request"),
      command<&core::write_pty_input>("write_pty_input", Sync, "request"),
      command<&core::resize_pty_session>("resize_pty_session", Sync, "request"),
      command<&core::close_pty_session>("close_pty_session", Sync, "terminalTabId"),
      command<&core::list_pty_sessions>("list_pty_sessions", Sync),
      command<&core::runtime_log_detect_profiles>("runtime_log_detect_profiles", Outside, "workspaceId"),
      command<&core::runtime_log_start>("runtime_log_start", Programs, "workspaceId", "profileId",
                                        "commandOverride"),
      command<&core::runtime_log_stop>("runtime_log_stop", Sync, "workspaceId"),
      command<&core::runtime_log_get_session>("runtime_log_get_session", Sync, "workspaceId"),
      command<&core::runtime_log_mark_exit>("runtime_log_mark_exit", Sync, "workspaceId", "exitCode"),
      command<&core::get_settings>("get_settings", Sync),
      command<&core::get_secrets_status>("get_secrets_status", Sync),
      command<&core::get_storage_info>("get_storage_info", Sync),
      command<&core::take_startup_notices_answer>("take_startup_notices", Sync),
      command<&core::update_settings>("update_settings", Bus, "settings", "revision"),
      command<&core::load_settings_revision>("load_settings_revision", Sync),
      command<&providers::refresh_provider_models>("refresh_provider_models", Network, "serviceType",
                                                   "providerId"),
      command<&providers::send_api_chat_message>("send_api_chat_message", Network, "request"),
      command<&providers::stop_api_chat_message>("stop_api_chat_message", Sync, "streamId"),
      command<&automation::send_test_email_notification>("send_test_email_notification", Network, "config"),
      command<&catalog::execute_acp_command>("execute_acp_command", Outside, "command", "cliId"),
      command<&catalog::get_acp_commands>("get_acp_commands", Sync, "cliId"),
      command<&catalog::get_acp_session>("get_acp_session", Sync),
      command<&catalog::get_acp_capabilities>("get_acp_capabilities", Programs, "cliId"),
      command<&storage::semantic_recall>("semantic_recall", Sync, "request"),
  };
}

}  // namespace quarrow::commands
