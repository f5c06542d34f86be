#pragma once
// The final "stream-chunk" a recorded turn sent: the message's done event.

#include "platform/recording_event_sink.hpp"
#include "records/json_text.hpp"

namespace quarrow::turns {

// Null when the turn sent none.
inline records::Json final_stream_chunk(const RecordingEventSink& sink) {
  for (const auto& e : sink.events_named("stream-chunk")) {
    records::Json p = records::Json::parse(e.payload_json);
    if (p["done"] == true) return p;
  }
  return records::Json();
}

}  // namespace quarrow::turns
