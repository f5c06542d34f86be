#include "platform/startup_notices.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

namespace quarrow {

namespace {

// A page that never asks must not make the list grow without end.
constexpr std::size_t kKeptNotices = 64;

std::mutex notices_mutex;
std::vector<std::string>& notices() {
  static std::vector<std::string> kept;
  return kept;
}

}  // namespace

void add_startup_notice(std::string text) {
  const std::lock_guard lock(notices_mutex);
  auto& kept = notices();
  if (std::find(kept.begin(), kept.end(), text) != kept.end() || kept.size() >= kKeptNotices) return;
  kept.push_back(std::move(text));
}

std::vector<std::string> take_startup_notices() {
  const std::lock_guard lock(notices_mutex);
  return std::exchange(notices(), {});
}

}  // namespace quarrow
