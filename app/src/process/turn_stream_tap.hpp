#pragma once
// The event sink of one running turn: its stream events are kept on the turn
// and numbered before they go to the pages, so a page that opens during the
// turn can start from what streamed and join the events after it exactly.
// `kept` hears of each change to what is kept, once it is kept.

#include <functional>

#include "chat/stream_chunk_event.hpp"
#include "platform/event_sink.hpp"
#include "process/active_turns.hpp"

namespace quarrow::process {

class TurnStreamTap final : public chat::StreamChunkSink {
 public:
  TurnStreamTap(EventSinkPtr pages, ActiveTurnPtr turn, std::function<void()> kept)
      : pages_(std::move(pages)), turn_(std::move(turn)), kept_(std::move(kept)) {}

  void emit(std::string_view event, std::string payload_json) override;
  void emit_stream_chunk(chat::StreamChunkEvent event) override;

 private:
  EventSinkPtr pages_;
  ActiveTurnPtr turn_;
  std::function<void()> kept_;
};

// The pages' sink wrapped for `turn`.
EventSinkPtr tap_turn_stream(EventSinkPtr pages, ActiveTurnPtr turn, std::function<void()> kept = {});

}  // namespace quarrow::process
