/*
 * Joins the block lists of an exchange's state for the page and derives a turn's result values,
 * such as exit code, model and content format. The three lists stay apart in the state and are
 * copied together on demand. Positions kept there, such as retry_notice, therefore count within
 * item_blocks, not within the joined list.
 */
#include "runtimes/internal/codex_turn_state.hpp"

#include <algorithm>

#include "chat/stream_chunk_event.hpp"
#include "runtimes/internal/retry_notice.hpp"

namespace quarrow::runtimes {

std::vector<chat::ChatMessageBlock> current_turn_blocks(const CodexTurnState& state) {
  std::vector<chat::ChatMessageBlock> blocks;
  blocks.reserve(state.leading_blocks.size() + state.goal_blocks.size() + state.item_blocks.size());
  for (const auto* part : {&state.leading_blocks, &state.goal_blocks, &state.item_blocks}) {
    blocks.insert(blocks.end(), part->begin(), part->end());
  }
  return blocks;
}

bool clear_codex_retry_notice(CodexTurnState& state) {
  const auto removed = clear_retry_notice(state.item_blocks, state.retry_notice);
  // Removing a block shifts the later ones: with the notice at 2 and an approval block at 4, that
  // block now sits at 3.
  if (removed) forget_block_position(state.approval_index, *removed);
  return removed.has_value();
}

void emit_turn_blocks(EventSink* sink, const std::string& terminal_tab_id, const std::string& message_id,
                      const CodexTurnState& state) {
  chat::StreamChunkEvent event;
  event.terminal_tab_id = terminal_tab_id;
  event.message_id = message_id;
  event.blocks = current_turn_blocks(state);
  chat::emit_stream_chunk(sink, event);
}

void append_text_line(std::string& text, std::string_view addition) {
  if (addition.empty()) return;
  // Both "a" and "a\n" followed by "b" give "a\nb", so no blank line creeps in.
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += addition;
}

std::string content_format_for_blocks(const std::vector<chat::ChatMessageBlock>& blocks) {
  bool has_text = std::any_of(blocks.begin(), blocks.end(), [](const auto& b) {
    return b.template get_if<chat::ChatMessageBlock::Text>();
  });
  return has_text ? "markdown" : "plain";
}

std::optional<std::int32_t> exit_code_for_turn_status(std::string_view status) {
  if (status == "completed") return 0;
  if (status == "failed") return 1;
  // 130 matches the shell convention for a command ended by Ctrl+C.
  if (status == "interrupted") return 130;
  return std::nullopt;
}

std::optional<std::string> model_or_previous_model(
    std::optional<std::string> model, const std::optional<records::AgentTransportSession>& previous) {
  if (model) return model;
  if (previous && previous->model) return previous->model;
  return std::nullopt;
}

}  // namespace quarrow::runtimes
