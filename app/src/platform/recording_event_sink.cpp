/*
 * Keeps emitted events in a list and, while an echo stream is set, writes each one out as a JSON
 * line. One mutex guards both, so printed lines stay whole and in list order.
 */
#include "platform/recording_event_sink.hpp"

#include <nlohmann/json.hpp>

namespace quarrow {

std::string event_line(std::string_view event, std::string_view payload_json) {
  std::string line = "{\"event\":";
  line += nlohmann::json(std::string(event)).dump();
  line += ",\"payload\":";
  // The payload goes in unescaped, so it must already be JSON; an empty one becomes null to keep
  // the line valid.
  line += payload_json.empty() ? std::string_view("null") : payload_json;
  line += "}";
  return line;
}

void RecordingEventSink::emit(std::string_view event, std::string payload_json) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (echo_) {
    // The line is built before the payload is moved into the list below.
    const std::string line = event_line(event, payload_json) + "\n";
    std::fwrite(line.data(), 1, line.size(), echo_);
    std::fflush(echo_);
  }
  events_.push_back(RecordedEvent{std::string(event), std::move(payload_json)});
}

void RecordingEventSink::stop_echo() {
  std::lock_guard<std::mutex> lock(mutex_);
  echo_ = nullptr;
}

std::vector<RecordedEvent> RecordingEventSink::events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

std::vector<RecordedEvent> RecordingEventSink::events_named(std::string_view event) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<RecordedEvent> out;
  for (const auto& e : events_)
    if (e.event == event) out.push_back(e);
  return out;
}

void RecordingEventSink::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
}

}  // namespace quarrow
