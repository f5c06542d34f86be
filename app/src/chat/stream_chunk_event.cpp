/*
 * Builds the events of a running turn and hands them to a sink. The text, block and restart
 * emitters each fill a StreamChunkEvent and pass it to emit_stream_chunk, the one place where the
 * output bound is applied and delivery errors are swallowed. The closing event is only built here
 * and returned, so its caller can still add to it before sending.
 */
#include "chat/stream_chunk_event.hpp"

#include "chat/tool_output_bound.hpp"

#include <exception>

namespace quarrow::chat {

std::string serialize_stream_chunk_event(const StreamChunkEvent& event) {
  return records::to_json_compact(event);
}

// A null sink is accepted and drops the event, so callers need no check of their own.
void emit_stream_chunk(EventSink* sink, const StreamChunkEvent& event) {
  if (!sink) return;
  // Whatever made the blocks, a tool's output reaches no page past its bound.
  if (event.blocks && !tool_outputs_within_bound(*event.blocks)) {
    // The event is const and may still be in use by the caller, so a copy is cut. The second call
    // then finds the blocks within the bound and goes on to deliver.
    StreamChunkEvent cut = event;
    keep_tool_outputs_within_bound(*cut.blocks);
    return emit_stream_chunk(sink, cut);
  }
  try {
    // A StreamChunkSink gets the event itself, still unserialized; any other sink gets the JSON
    // text under the event's name.
    if (auto* keeper = dynamic_cast<StreamChunkSink*>(sink)) return keeper->emit_stream_chunk(event);
    sink->emit(kStreamChunkEvent.name, serialize_stream_chunk_event(event));
  } catch (const std::exception&) {
    // The page missing one event does not stop the turn.
  }
}

void emit_text_chunk(EventSink* sink, const std::string& terminal_tab_id, const std::string& message_id,
                     const std::string& chunk) {
  StreamChunkEvent event;
  event.terminal_tab_id = terminal_tab_id;
  event.message_id = message_id;
  event.chunk = chunk;
  emit_stream_chunk(sink, event);
}

namespace {

// Leaves `chunk` empty and `replaces_text` unset, so the event carries a full block list and no
// text. Both lists are copied, and the caller keeps its own.
StreamChunkEvent blocks_event(const std::string& terminal_tab_id, const std::string& message_id,
                              const std::vector<ChatMessageBlock>& earlier,
                              const std::vector<ChatMessageBlock>& added) {
  StreamChunkEvent event;
  event.terminal_tab_id = terminal_tab_id;
  event.message_id = message_id;
  std::vector<ChatMessageBlock> blocks;
  blocks.reserve(earlier.size() + added.size());
  blocks.insert(blocks.end(), earlier.begin(), earlier.end());
  blocks.insert(blocks.end(), added.begin(), added.end());
  event.blocks = std::move(blocks);
  return event;
}

}  // namespace

void emit_blocks_chunk(EventSink* sink, const std::string& terminal_tab_id, const std::string& message_id,
                       const std::vector<ChatMessageBlock>& earlier,
                       const std::vector<ChatMessageBlock>& added) {
  emit_stream_chunk(sink, blocks_event(terminal_tab_id, message_id, earlier, added));
}

void emit_restarted_chunk(EventSink* sink, const std::string& terminal_tab_id, const std::string& message_id,
                          const std::string& text, const std::vector<ChatMessageBlock>& earlier,
                          const std::vector<ChatMessageBlock>& added) {
  // Text and blocks go out in one event, so no event in between shows the new text with the old
  // blocks.
  StreamChunkEvent event = blocks_event(terminal_tab_id, message_id, earlier, added);
  event.chunk = text;
  event.replaces_text = true;
  emit_stream_chunk(sink, event);
}

StreamChunkEvent stream_done_event(const std::string& terminal_tab_id, const std::string& message_id,
                                   StreamDone done) {
  StreamChunkEvent event;
  event.terminal_tab_id = terminal_tab_id;
  event.message_id = message_id;
  event.done = true;
  event.exit_code = done.exit_code;
  event.duration_ms = done.duration_ms;
  event.final_content = std::move(done.final_content);
  event.content_format = std::move(done.content_format);
  event.transport_kind = std::move(done.transport_kind);
  event.transport_session = std::move(done.transport_session);
  event.blocks = std::move(done.blocks);
  // Without usage the three counts stay absent, which keeps them out of the payload instead of
  // reporting zeros.
  if (done.usage) {
    event.prompt_tokens = done.usage->prompt_tokens;
    event.completion_tokens = done.usage->completion_tokens;
    event.total_tokens = done.usage->total_tokens;
  }
  event.interrupted_by_user = done.interrupted_by_user;
  return event;
}

}  // namespace quarrow::chat
