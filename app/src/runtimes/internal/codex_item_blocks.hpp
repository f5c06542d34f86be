#pragma once
// The item notifications of a Codex exchange: streamed reply text goes to the
// page piece by piece; each completed item (message, reasoning, command, file
// changes, tool calls, images, review and compaction notes) becomes blocks,
// after which the whole current block list goes to the page.

#include <optional>
#include <string>

#include "platform/expected.hpp"
#include "records/json_text.hpp"
#include "runtimes/internal/codex_exchange.hpp"
#include "runtimes/internal/codex_turn_state.hpp"

namespace quarrow::runtimes {

// "item/agentMessage/delta".
void handle_codex_agent_message_delta(const CodexExchangeContext& context, const records::Json& params,
                                      CodexTurnState& state);
// "item/completed"; fails only when a generated image cannot be read or saved.
Status handle_codex_item_completed(const CodexExchangeContext& context, const records::Json& params,
                                   CodexTurnState& state);

// The first string member among the keys of each: "label", "name", "agent";
// "description", "prompt", "summary"; "status", "state".
std::optional<std::string> agent_entry_label(const records::Json& entry);
std::optional<std::string> agent_entry_description(const records::Json& entry);
std::optional<std::string> agent_entry_status(const records::Json& entry);

// "error", "completed" or "running" for an already lower-cased status word.
std::string subagent_status_from_text(std::string text);

}  // namespace quarrow::runtimes
