#pragma once
// What a Codex app-server has reported during one exchange (a chat turn, a
// goal command, a skills listing), and what a turn's result is built from. The
// state belongs to the thread that runs the exchange, so nothing locks it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_message_block.hpp"
#include "platform/event_sink.hpp"
#include "records/transport_session.hpp"
#include "runtimes/token_usage.hpp"

namespace quarrow::runtimes {

// How the app-server said a turn ended ("completed", "failed", "interrupted", ...).
struct CodexTurnOutcome {
  std::string status;
  std::optional<std::string> error;
};

struct CodexTurnState {
  TokenUsage usage;
  std::string text;
  std::vector<chat::ChatMessageBlock> item_blocks;
  // The caller's earlier blocks, seeded once before the exchange.
  std::vector<chat::ChatMessageBlock> leading_blocks;
  // Replaced whole by the goal command and by goal notifications.
  std::vector<chat::ChatMessageBlock> goal_blocks;
  std::optional<std::string> thread_id;
  std::optional<std::string> turn_id;
  // The turn "turn/start" answered with, and every turn the server announced
  // with "turn/started": a Stop is sent only for an announced turn (one sent
  // earlier, or for another turn's id, is refused and lost).
  std::optional<std::string> started_turn_id;
  std::set<std::string> announced_turn_ids;
  // The turns "turn/completed" reported, by id.
  std::set<std::string> completed_turn_ids;
  // Present once "turn/completed" arrived; the reading loops run until then.
  std::optional<CodexTurnOutcome> completion;
  std::optional<std::string> plan_text;
  std::map<std::string, std::string> streamed_item_texts;
  // Where each message still streaming began in `text`: a stream the server
  // retries drops the messages it had not finished.
  std::map<std::string, std::size_t> open_item_starts;
  // The position among the item blocks of the server's latest retry notice.
  std::optional<std::size_t> retry_notice;
  // The running token totals before this turn's first model request.
  std::optional<TokenUsage> turn_start_totals;
  // Approval request id to the position of its block among the item blocks.
  std::map<std::string, std::size_t> approval_index;
  bool goal_command = false;
  bool expect_continuation = false;
};

// The model if given, else the previous session's.
std::optional<std::string> model_or_previous_model(
    std::optional<std::string> model, const std::optional<records::AgentTransportSession>& previous);

// The leading blocks, then the goal blocks, then the item blocks (copies).
std::vector<chat::ChatMessageBlock> current_turn_blocks(const CodexTurnState& state);

// One "stream-chunk" with the current block list; a failed emit is dropped.
void emit_turn_blocks(EventSink* sink, const std::string& terminal_tab_id, const std::string& message_id,
                      const CodexTurnState& state);

// Takes the retry notice out of the item blocks; whether there was one.
bool clear_codex_retry_notice(CodexTurnState& state);

// Appends the addition on a line of its own; an empty addition changes nothing.
void append_text_line(std::string& text, std::string_view addition);

// "markdown" when the blocks hold a text block, else "plain".
std::string content_format_for_blocks(const std::vector<chat::ChatMessageBlock>& blocks);

// "completed" 0, "failed" 1, "interrupted" 130, any other status none.
std::optional<std::int32_t> exit_code_for_turn_status(std::string_view status);

}  // namespace quarrow::runtimes
