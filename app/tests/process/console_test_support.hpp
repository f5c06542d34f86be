#pragma once
// Waiting on recorded events and checking process groups in the process tests.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/recording_event_sink.hpp"
#include "support/wait.hpp"

namespace quarrow::test {

inline std::string pty_text(const RecordingEventSink& sink, const std::string& tab) {
  std::string all;
  for (const auto& e : sink.events_named("pty-output")) {
    auto j = nlohmann::json::parse(e.payload_json);
    if (j["terminalTabId"] == tab) all += j["data"].get<std::string>();
  }
  return all;
}

// A member that is not a zombie (orphans may wait long for their reaper).
inline bool group_alive(pid_t pgid) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    long ppid, group;
    rest >> state >> ppid >> group;
    if (group == pgid && state != 'Z') return true;
  }
  return false;
}

using quarrow_test::wait_until;

}  // namespace quarrow::test
