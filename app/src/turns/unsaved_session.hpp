#pragma once
// A tab whose CLI answered here before but left no session to resume (it died
// before it named one): the turn starts a new session that carries the tab's
// recent turns and says so, as a session the CLI cannot resume does, instead
// of going on as if the conversation had just begun.

#include "chat/chat_requests.hpp"
#include "platform/expected.hpp"
#include "runtimes/cli_driver.hpp"
#include "storage/store_connection.hpp"

namespace quarrow::turns {

// Changes `turn`'s composed prompt and leads its blocks with the notice when
// the request names no session of the turn's CLI and the tab's newest stored
// reply is that CLI's own; the page's recent turns are carried, or the
// store's when it sent none.
Status carry_unsaved_session(const storage::TerminalStorage& storage, const chat::ChatPromptRequest& request,
                             runtimes::TurnRequest& turn);

}  // namespace quarrow::turns
