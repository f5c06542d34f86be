#pragma once
// Waiting on recorded events and checking process groups in the process tests.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/recording_event_sink.hpp"
#include "process/workspace_target.hpp"
#include "support/process_state.hpp"
#include "support/wait.hpp"

namespace quarrow::test {

// Sources that know no workspace: a start uses `root`.
inline process::WorkspaceTargetSources no_workspaces(const std::string& root) {
  process::WorkspaceTargetSources s;
  s.load_workspace = [](const std::string&) -> quarrow::Expected<std::optional<process::WorkspaceRow>> {
    return std::optional<process::WorkspaceRow>{};
  };
  s.find_connection =
      [](const std::string&) -> quarrow::Expected<std::optional<process::SshConnectionConfig>> {
    return std::optional<process::SshConnectionConfig>{};
  };
  s.project_root = [root]() -> quarrow::Expected<std::string> { return root; };
  return s;
}

// Sources that know one SSH workspace, "remote-ws" on the connection "conn-1".
inline process::WorkspaceTargetSources remote_workspace(const std::string& path,
                                                        const process::SshConnectionConfig& connection) {
  process::WorkspaceTargetSources s;
  s.load_workspace =
      [path](const std::string& id) -> quarrow::Expected<std::optional<process::WorkspaceRow>> {
    if (id != "remote-ws") return std::optional<process::WorkspaceRow>{};
    return std::optional<process::WorkspaceRow>(process::WorkspaceRow{"/unused", "ssh", "conn-1", path});
  };
  s.find_connection =
      [connection](const std::string& id) -> quarrow::Expected<std::optional<process::SshConnectionConfig>> {
    if (id != "conn-1") return std::optional<process::SshConnectionConfig>{};
    return std::optional<process::SshConnectionConfig>(connection);
  };
  s.project_root = []() -> quarrow::Expected<std::string> { return std::string("/"); };
  return s;
}

inline std::string pty_text(const RecordingEventSink& sink, const std::string& tab) {
  std::string all;
  for (const auto& e : sink.events_named("pty-output")) {
    auto j = nlohmann::json::parse(e.payload_json);
    if (j["terminalTabId"] == tab) all += j["data"].get<std::string>();
  }
  return all;
}

// A member that is not a zombie (orphans may wait long for their reaper).
inline bool group_alive(pid_t pgid) { return !quarrow_test::live_processes_of(pgid, true).empty(); }

// The text of a /proc file; empty when the process went while it was read.
inline std::string proc_file(const std::filesystem::path& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

// Live processes (not zombies) whose command line is exactly `cmdline`, its
// arguments joined by spaces.
inline bool process_running(const std::string& cmdline) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    std::string text = proc_file(it->path() / "cmdline");
    for (auto& c : text) c = c == '\0' ? ' ' : c;
    if (!text.empty() && text.back() == ' ') text.pop_back();
    if (text != cmdline) continue;
    const std::string stat = proc_file(it->path() / "stat");
    const auto close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z') return true;
  }
  return false;
}

// A sleep no other test process runs: its command line finds it in /proc.
inline std::string marked_sleep(int n) {
  return "sleep 1" + std::to_string(::getpid()) + "." + std::to_string(n);
}

using quarrow_test::wait_until;

}  // namespace quarrow::test
