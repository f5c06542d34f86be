/*
 * Keeps a process-wide table of running chats under one mutex. A chat adds its stop flag on
 * construction and removes it on destruction; the stop command, which may come from another
 * thread, sets each live flag listed for its stream id.
 */
#include "providers/chat_stops.hpp"

#include <map>
#include <mutex>

#include "providers/stream_events.hpp"

namespace quarrow::providers {

namespace {

struct Running {
  std::mutex mu;
  std::multimap<std::string, std::weak_ptr<std::atomic<bool>>> by_stream;
};

Running& running() {
  static Running r;
  return r;
}

}  // namespace

RunningChat::RunningChat(const ApiChatRequest& request) {
  if (!streams_events(request)) return;
  stream_id_ = request.stream_id;
  std::lock_guard lock(running().mu);
  // Needs streams_events to accept only requests with a stream id, as the id is dereferenced here.
  running().by_stream.emplace(*stream_id_, stop_);
}

RunningChat::~RunningChat() {
  if (!stream_id_) return;
  std::lock_guard lock(running().mu);
  auto [first, last] = running().by_stream.equal_range(*stream_id_);
  for (auto it = first; it != last; ++it) {
    // Several chats may share an id, so the flag's identity picks out this chat's own entry.
    if (it->second.lock() == stop_) {
      running().by_stream.erase(it);
      break;
    }
  }
}

Expected<bool> stop_api_chat_message(std::string stream_id) {
  bool found = false;
  std::lock_guard lock(running().mu);
  auto [first, last] = running().by_stream.equal_range(stream_id);
  for (auto it = first; it != last; ++it) {
    if (auto stop = it->second.lock()) {
      stop->store(true);
      found = true;
    }
  }
  return found;
}

}  // namespace quarrow::providers
