#pragma once
// The model chats that are running, by their stream id, so the page can stop
// one: its stop is set, and its transfer ends within a fraction of a second.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/expected.hpp"
#include "providers/api_chat_records.hpp"

namespace quarrow::providers {

// Held while one reply streams; a chat without a stream id cannot be stopped.
class RunningChat {
 public:
  explicit RunningChat(const ApiChatRequest& request);
  ~RunningChat();
  RunningChat(const RunningChat&) = delete;
  RunningChat& operator=(const RunningChat&) = delete;

  const std::atomic<bool>& stop() const { return *stop_; }
  bool stopped() const { return stop_->load(); }

 private:
  std::optional<std::string> stream_id_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
};

// The command: true when a reply of that stream was running and is now asked to stop.
Expected<bool> stop_api_chat_message(std::string stream_id);

}  // namespace quarrow::providers
