// The app state, the context and task kernel, and the stored chat messages.

#include "chat/generated_images.hpp"
#include "commands/command_kit.hpp"
#include "commands/internal/command_rows.hpp"
#include "core/core_commands.hpp"
#include "core/page_state.hpp"
#include "core/workspace_checks.hpp"
#include "runtimes/agent_prompt_job.hpp"
#include "storage/message_store.hpp"
#include "storage/task_kernel.hpp"
#include "storage/terminal_state_store.hpp"
#include "turns/tab_turns.hpp"

namespace quarrow::commands {

// Builds a fresh vector of rows on each call; make_table moves them to the front of the joined
// table, and command_table keeps that result for the whole run. The quoted name is what
// find_command matches, and it may differ from the function's, as save_terminal_state does. The
// first match wins, so a later row repeating a name is never reached.
std::vector<CommandSpec> app_state_rows() {
  // The keys after the run kind follow the function's parameter order. Sync rows run inside
  // dispatch_command, so a slow body holds its caller. The other two are placed by call_lane
  // through their projectRoot key: for "/w/a", load_app_state runs in lane "outside:/w/a" and
  // run_checks in "programs:/w/a", so one stalling does not fill the other's lane. With that key
  // empty or not a string, the lane falls back to the command's name, as in "programs:run_checks".
  return {
      command<&core::load_app_state>("load_app_state", Outside, "projectRoot", "refreshRuntime"),
      command<&core::run_checks>("run_checks", Programs, "projectRoot", "cliId", "terminalTabId"),
      command<&runtimes::submit_prompt>("submit_prompt", Sync, "request"),
      command<&runtimes::request_review>("request_review", Sync, "agentId"),
      command<&core::get_context_store>("get_context_store", Sync),
      command<&storage::get_task_kernel>("get_task_kernel", Sync, "terminalTabId"),
      command<&storage::mark_kernel_fact_status>("mark_kernel_fact_status", Sync, "factId", "status"),
      command<&storage::pin_kernel_memory>("pin_kernel_memory", Sync, "factId"),
      command<&storage::create_manual_kernel_checkpoint>("create_manual_kernel_checkpoint", Sync,
                                                         "terminalTabId"),
      command<&core::get_conversation_history>("get_conversation_history", Sync, "agentId"),
      command<&storage::load_terminal_state>("load_terminal_state", Sync, "activeTabNewestMessages"),
      command<&storage::load_terminal_session_text>("load_terminal_session", Sync, "terminalTabId"),
      command<&turns::save_tabs_page_state>("save_terminal_state", Sync, "state", "revision"),
      command<&core::load_page_state_revision>("load_page_state_revision", Sync),
      command<&storage::append_chat_messages>("append_chat_messages", Sync, "request"),
      command<&storage::update_chat_message_stream>("update_chat_message_stream", Sync, "request"),
      command<&storage::append_chat_message_stream>("append_chat_message_stream", Sync, "request"),
      command<&storage::finalize_chat_message>("finalize_chat_message", Sync, "request"),
      command<&chat::save_generated_image_artifact>("save_generated_image_artifact", Sync, "request"),
      command<&storage::delete_chat_message_record>("delete_chat_message_record", Sync, "request"),
      command<&storage::delete_chat_session_by_tab>("delete_chat_session_by_tab", Sync, "terminalTabId"),
      command<&storage::update_chat_message_blocks>("update_chat_message_blocks", Sync, "request"),
  };
}

}  // namespace quarrow::commands
