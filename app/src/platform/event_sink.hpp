#pragma once
// Where events for the page go. The shell (or the headless harness) implements
// it; lower layers receive it instead of reaching up to the application.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace quarrow {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // `payload_json` is the compact JSON of the event's payload.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // The bytes of events the slowest reader has not taken yet, for a source that
  // can wait (a terminal) to go no faster than it; may lag a little.
  virtual std::size_t unsent_bytes() const { return 0; }
};

using EventSinkPtr = std::shared_ptr<EventSink>;

}  // namespace quarrow
