#include "chat/stream_chunk_event.hpp"

#include <exception>

namespace quarrow::chat {

std::string serialize_stream_chunk_event(const StreamChunkEvent& event) {
  return records::to_json_compact(event);
}

void emit_stream_chunk(EventSink* sink, const StreamChunkEvent& event) {
  if (!sink) return;
  try {
    sink->emit(kStreamChunkEvent, serialize_stream_chunk_event(event));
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

void emit_blocks_chunk(EventSink* sink, const std::string& terminal_tab_id, const std::string& message_id,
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
  emit_stream_chunk(sink, event);
}

StreamChunkEvent final_stream_chunk(const std::string& terminal_tab_id, const std::string& message_id,
                                    FinalChunk final_chunk) {
  StreamChunkEvent event;
  event.terminal_tab_id = terminal_tab_id;
  event.message_id = message_id;
  event.done = true;
  event.exit_code = final_chunk.exit_code;
  event.duration_ms = final_chunk.duration_ms;
  event.final_content = std::move(final_chunk.final_content);
  event.content_format = std::move(final_chunk.content_format);
  event.transport_kind = std::move(final_chunk.transport_kind);
  event.transport_session = std::move(final_chunk.transport_session);
  event.blocks = std::move(final_chunk.blocks);
  if (final_chunk.usage) {
    event.prompt_tokens = final_chunk.usage->prompt_tokens;
    event.completion_tokens = final_chunk.usage->completion_tokens;
    event.total_tokens = final_chunk.usage->total_tokens;
  }
  event.interrupted_by_user = final_chunk.interrupted_by_user;
  return event;
}

void emit_final_chunk(EventSink* sink, const std::string& terminal_tab_id, const std::string& message_id,
                      FinalChunk final_chunk) {
  emit_stream_chunk(sink, final_stream_chunk(terminal_tab_id, message_id, std::move(final_chunk)));
}

}  // namespace quarrow::chat
