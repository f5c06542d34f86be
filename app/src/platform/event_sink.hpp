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
  // An event of a source that can wait (a terminal's output, keyed by its
  // terminal): a sink that tells its readers apart gives it only to those that
  // asked for that source.
  virtual void emit_from(std::string_view source, std::string_view event, std::string payload_json) {
    (void)source;
    emit(event, std::move(payload_json));
  }
  // The bytes the slowest reader of `source` still taking events has not taken
  // yet, for the source to go no faster than it; may lag a little. A reader
  // of other sources only never slows it.
  virtual std::size_t unsent_bytes(std::string_view source) const {
    (void)source;
    return 0;
  }
};

using EventSinkPtr = std::shared_ptr<EventSink>;

}  // namespace quarrow
