#pragma once
// One event to several sinks: the program's pages and the clients of its
// folder's command socket (shell/folder_owner.hpp) hear the same events.

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/event_sink.hpp"

namespace quarrow {

class EventFanOut final : public EventSink {
 public:
  explicit EventFanOut(EventSinkPtr first) { sinks_.push_back(std::move(first)); }
  void add(EventSinkPtr sink) {
    std::lock_guard lock(mu_);
    sinks_.push_back(std::move(sink));
  }
  void emit(std::string_view event, std::string payload_json) override {
    const auto to = sinks();
    for (std::size_t i = 0; i + 1 < to.size(); ++i) to[i]->emit(event, payload_json);
    if (!to.empty()) to.back()->emit(event, std::move(payload_json));
  }
  void emit_from(std::string_view source, std::string_view event, std::string payload_json) override {
    const auto to = sinks();
    for (std::size_t i = 0; i + 1 < to.size(); ++i) to[i]->emit_from(source, event, payload_json);
    if (!to.empty()) to.back()->emit_from(source, event, std::move(payload_json));
  }
  // The slowest reader of the source in any of them sets its pace.
  std::size_t unsent_bytes(std::string_view source) const override {
    std::size_t most = 0;
    for (const auto& sink : sinks()) most = std::max(most, sink->unsent_bytes(source));
    return most;
  }

 private:
  std::vector<EventSinkPtr> sinks() const {
    std::lock_guard lock(mu_);
    return sinks_;
  }
  mutable std::mutex mu_;
  std::vector<EventSinkPtr> sinks_;
};

}  // namespace quarrow
