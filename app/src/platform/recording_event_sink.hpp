#pragma once
// The headless event sink used by quarrow-invoke and tests: it keeps every
// event in order and can also print each as one line as it arrives.

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/event_sink.hpp"

namespace quarrow {

struct RecordedEvent {
  std::string event;
  std::string payload_json;
};

class RecordingEventSink : public EventSink {
 public:
  // With `echo` set, each event is also written to it as
  // {"event":<name>,"payload":<payload>} followed by a line break.
  explicit RecordingEventSink(std::FILE* echo = nullptr) : echo_(echo) {}

  void emit(std::string_view event, std::string payload_json) override;

  // No more lines are printed once this returns (events are still kept).
  void stop_echo();

  std::vector<RecordedEvent> events() const;
  // The events with this name, in order.
  std::vector<RecordedEvent> events_named(std::string_view event) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
  std::FILE* echo_;
};

// The printed form of one event: {"event":"<name>","payload":<payload>}.
std::string event_line(std::string_view event, std::string_view payload_json);

}  // namespace quarrow
