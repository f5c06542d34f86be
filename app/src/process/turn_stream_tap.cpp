/*
 * Passes a turn's events on to the pages and keeps the turn's own stream as it goes. For a chunk
 * of this turn, one hold of the stream's lock covers updating the kept text and blocks, numbering
 * the event and sending it. Without a pages sink a chunk is neither kept nor sent.
 */
#include "process/turn_stream_tap.hpp"

namespace quarrow::process {

void TurnStreamTap::emit(std::string_view event, std::string payload_json) {
  if (pages_) pages_->emit(event, std::move(payload_json));
}

void TurnStreamTap::emit_stream_chunk(chat::StreamChunkEvent event) {
  if (!pages_) return;
  const bool own = event.terminal_tab_id == turn_->terminal_tab_id && event.message_id == turn_->message_id;
  const bool changes =
      !event.done && (!event.chunk.empty() || event.replaces_text.value_or(false) || event.blocks);
  {
    auto guard = turn_->stream.lock();
    // A chunk of another tab or message, or one whose lock failed, goes out without being kept or
    // numbered here.
    if (!own || !guard.ok()) {
      pages_->emit(chat::kStreamChunkEvent.name, chat::serialize_stream_chunk_event(event));
      return;
    }
    TurnStream& kept = **guard;
    if (!event.done) {
      if (event.replaces_text.value_or(false)) {
        kept.text = event.chunk;
        ++kept.text_replaced;
      } else {
        kept.text += event.chunk;
      }
    }
    if (event.blocks) {
      kept.blocks = event.blocks;
      ++kept.blocks_set;
    }
    event.seq = ++kept.seq;
    // Sent under the lock: a snapshot taken after it never misses this event,
    // and one taken before it has a lower number.
    pages_->emit(chat::kStreamChunkEvent.name, chat::serialize_stream_chunk_event(event));
  }
  // Called after the lock is released, so the listener can lock the stream itself.
  if (changes && kept_) kept_();
}

EventSinkPtr tap_turn_stream(EventSinkPtr pages, ActiveTurnPtr turn, std::function<void()> kept) {
  return std::make_shared<TurnStreamTap>(std::move(pages), std::move(turn), std::move(kept));
}

}  // namespace quarrow::process
