#pragma once
// Runs one in-app slash command typed in a chat tab of `cli_id`: refuses a
// command the CLI is not offered, answers the unknown kinds, and otherwise
// acts on the command session, the conversation memory, the task kernel or
// the project folder.

#include <string>

#include "catalog/acp_command_result.hpp"
#include "chat/chat_requests.hpp"
#include "core/app_store.hpp"
#include "platform/expected.hpp"

namespace quarrow::catalog {

// Fails only on a poisoned lock and on a task-kernel error of "/compact";
// every other problem is a result with `success` false. A call that holds the
// application state and the session takes the application state first.
Expected<AcpCommandResult> execute_acp_command(core::AppStore& store, const chat::AcpCommand& command,
                                               const std::string& cli_id);

}  // namespace quarrow::catalog
