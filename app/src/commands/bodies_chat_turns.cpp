// Command bodies of the chat sessions and turns.

#include "chat/chat_requests.hpp"
#include "chat/handoff.hpp"
#include "commands/command_bodies.hpp"

namespace quarrow::commands {

// The first argument is the C++ type that a body passes to read_arg.
QUARROW_RECORD_ARGUMENT(chat::ChatPromptRequest);
QUARROW_RECORD_ARGUMENT(chat::TabToolApprovalModeRequest);
// This form takes the record's name as text beside the type, so renaming the C++ type does not
// change that text.
QUARROW_RECORD_ARGUMENT_AS(chat::ClaudeApprovalResponseRequest, "ClaudeApprovalResponseRequest");
QUARROW_RECORD_ARGUMENT(chat::CliHandoffRequest);

QUARROW_NOT_AVAILABLE_YET(save_text_to_downloads);
QUARROW_NOT_AVAILABLE_YET(prepare_cli_handoff);
QUARROW_NOT_AVAILABLE_YET(send_chat_message);
QUARROW_NOT_AVAILABLE_YET(interrupt_chat_turn);
QUARROW_NOT_AVAILABLE_YET(respond_assistant_approval);
QUARROW_NOT_AVAILABLE_YET(set_tab_tool_approval_mode);

}  // namespace quarrow::commands
