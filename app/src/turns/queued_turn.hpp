#pragma once
// The prompt a tab holds behind its turn runs here, on the native side, when
// the tab's turn ends (or at once when the tab is free as it is queued),
// whether or not a page is open: the two messages a page would add are
// stored, the turn is started as a page's send starts it, and a prompt whose
// turn cannot start goes back to the queue with the reason told to every page.

#include <optional>
#include <string>

#include "chat/chat_requests.hpp"
#include "core/app_store.hpp"
#include "platform/event_sink.hpp"

namespace quarrow::turns {

// Runs the tab's queued prompt when the tab is open and free. `ended` is the
// turn that just ended, the newest of the recent turns the prompt carries
// (the page queued it while that turn still streamed).
void run_queued_prompt(const EventSinkPtr& pages, core::AppStore& store, const std::string& terminal_tab_id,
                       const std::optional<chat::ChatContextTurn>& ended = std::nullopt);

// A finished turn as a later prompt's recent turn: its reply flattened and cut
// as the page cuts it, a failed one marked with its exit code.
chat::ChatContextTurn recent_turn_of(std::string cli_id, const std::string& user_prompt,
                                     const std::string& reply, std::optional<std::int32_t> exit_code,
                                     std::string timestamp);

}  // namespace quarrow::turns
