#pragma once
// Steering running chat turns from the page: the stop button, the answer to a
// CLI's permission request, and a tab's automatic or manual tool approval.
// Each works on the store's in-memory registries only.

#include <string>
#include <vector>

#include "chat/chat_requests.hpp"
#include "core/app_store.hpp"
#include "platform/expected.hpp"

namespace quarrow::turns {

// Marks the turn interrupted and stops what it runs; never waits for its end.
Expected<chat::InterruptChatTurnResult> interrupt_chat_turn(core::AppStore& store,
                                                            const std::string& terminal_tab_id,
                                                            const std::string& message_id);

// The turns that still run, each with what it has streamed so far.
Expected<std::vector<chat::RunningTurn>> list_running_turns(core::AppStore& store);

// Hands the decision to the Claude or Codex turn waiting on that request;
// allowAlways also puts the asking tab into automatic approval for that CLI.
Expected<chat::AssistantApprovalResult> respond_assistant_approval(
    core::AppStore& store, const chat::ClaudeApprovalResponseRequest& request);

// "auto" or "manual" for both the Claude and the Codex requests of the tab.
Status set_tab_tool_approval_mode(core::AppStore& store, const chat::TabToolApprovalModeRequest& request);

}  // namespace quarrow::turns
