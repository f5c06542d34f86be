#pragma once
// An in-memory Codex exchange for the handler tests: scripted app-server
// output, the written lines of its standard input, and the events sent to
// the page.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chat/chat_message_block.hpp"
#include "platform/recording_event_sink.hpp"
#include "process/jsonrpc.hpp"
#include "runtimes/internal/codex_exchange.hpp"
#include "runtimes/internal/codex_turn_state.hpp"
#include "runtimes/script_source.hpp"

namespace quarrow::runtimes::testing {

using records::Json;

// Every line written to the app-server's input, parsed.
class WrittenLines {
 public:
  std::vector<Json> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void add(const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(Json::parse(line));
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Json> lines_;
};

class LineSink : public process::ByteSink {
 public:
  explicit LineSink(std::shared_ptr<WrittenLines> lines) : lines_(std::move(lines)) {}
  Status write_all(std::string_view bytes) override {
    for (char c : bytes) {
      if (c != '\n') {
        pending_ += c;
        continue;
      }
      lines_->add(pending_);
      pending_.clear();
    }
    return {};
  }

 private:
  std::shared_ptr<WrittenLines> lines_;
  std::string pending_;
};

struct Exchange {
  std::shared_ptr<RecordingEventSink> sink = std::make_shared<RecordingEventSink>();
  std::shared_ptr<WrittenLines> written = std::make_shared<WrittenLines>();
  process::StdinWriter writer = process::make_stdin_writer(std::make_unique<LineSink>(written));
  CodexExchangeContext context;
  CodexTurnState state;

  Exchange() {
    context.app = sink.get();
    context.terminal_tab_id = "tab-1";
    context.message_id = "msg-1";
  }

  // The chunk texts sent so far.
  std::vector<std::string> chunks() const {
    std::vector<std::string> out;
    for (const auto& e : sink->events_named("stream-chunk")) {
      auto payload = Json::parse(e.payload_json);
      if (!payload.contains("blocks")) out.push_back(payload["chunk"]);
    }
    return out;
  }
  // Every block list sent so far.
  std::vector<Json> block_lists() const {
    std::vector<Json> out;
    for (const auto& e : sink->events_named("stream-chunk")) {
      auto payload = Json::parse(e.payload_json);
      if (payload.contains("blocks")) out.push_back(payload["blocks"]);
    }
    return out;
  }
};

// The blocks as the page reads them.
inline Json blocks_json(const std::vector<chat::ChatMessageBlock>& blocks) {
  return Json::parse(chat::serialize_chat_message_block_list(blocks));
}

// True when every member of `expected` is in `actual` with the same value
// (arrays element by element, of the same length).
inline bool has_members(const Json& expected, const Json& actual) {
  if (expected.is_array() && actual.is_array()) {
    if (expected.size() != actual.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i)
      if (!has_members(expected[i], actual[i])) return false;
    return true;
  }
  if (!expected.is_object() || !actual.is_object()) return expected == actual;
  for (const auto& [key, value] : expected.items())
    if (!actual.contains(key) || !has_members(value, actual[key])) return false;
  return true;
}

}  // namespace quarrow::runtimes::testing
