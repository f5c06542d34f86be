#pragma once
// The notifications of a Codex exchange: token usage and the thread id from
// every one, then by method the streamed items, the plan, the goal (only for
// a goal command) and the end of the turn. Nothing is answered.

#include <optional>
#include <string>

#include "platform/expected.hpp"
#include "records/json_text.hpp"
#include "runtimes/internal/codex_exchange.hpp"
#include "runtimes/internal/codex_turn_state.hpp"

namespace quarrow::runtimes {

// Fails only with the error of a completed image item.
Status handle_codex_notification(const CodexExchangeContext& context, const std::string& method,
                                 const records::Json& params, CodexTurnState& state);

// Hands the chat turn the ids a Stop needs once the turn that "turn/start"
// answered with has been announced; a Stop asked for earlier goes out then.
void offer_codex_turn_for_interrupt(const CodexExchangeContext& context, const CodexTurnState& state);

// The text of a "turn/plan/updated": the explanation, a blank line, and one
// numbered line per non-blank step; none when nothing is there.
std::optional<std::string> codex_plan_text(const records::Json& params);

// The status text of a retry notice from the "error" of an "error"
// notification: its count ("Reconnecting... 1/3") and its details.
std::string codex_retry_text(const records::Json& error);

}  // namespace quarrow::runtimes
