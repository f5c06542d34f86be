#pragma once
// The page's commands around a chat turn: starting one (the turn then runs on
// a worker thread of its own), stopping one, answering a CLI's permission
// request, and switching a tab between automatic and manual approval.

#include <string>

#include "chat/chat_requests.hpp"
#include "core/app_store.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"

namespace quarrow::turns {

// Checks and prepares the turn, registers it under terminalTabId ":"
// assistantMessageId and starts its worker; answers the assistant message id
// at once.
Expected<std::string> send_chat_message(EventSinkPtr app, core::AppStore& store,
                                        const chat::ChatPromptRequest& request);

}  // namespace quarrow::turns
