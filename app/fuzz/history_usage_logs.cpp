// The three CLIs' session logs, any bytes: the first byte picks the reader
// and the form of the file, the rest is the file. Every problem is a skip:
// no crash, no hang, and reading the same file twice gives the same sessions
// (but for the time of a session without one, which is the current time).

#include <fcntl.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "history/internal/usage_readers.hpp"
#include "platform/unique_fd.hpp"
#include "records/record_kit.hpp"

namespace fs = std::filesystem;
namespace qh = quarrow::history;

namespace {

std::string home;

void put(const std::string& relative, const std::uint8_t* data, std::size_t size) {
  // Straight to the file: a stream would make and fill a buffer per input.
  const quarrow::UniqueFd fd(
      ::open((home + "/" + relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd || !quarrow::write_all(fd.get(), {reinterpret_cast<const char*>(data), size}).ok()) std::abort();
}

std::vector<qh::LocalUsageSession> read(std::uint8_t form) {
  switch (form % 4) {
    case 0:
      return qh::read_codex_usage_sessions({home + "/.codex/sessions"}, std::nullopt);
    case 1:
      return qh::read_claude_usage_sessions(std::nullopt);
    default:
      return qh::read_gemini_usage_sessions(std::nullopt);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A memory-backed folder where there is one: the target writes a file per input.
  char in_memory[] = "/dev/shm/quarrow-fuzz-logs-XXXXXX";
  char on_disk[] = "/tmp/quarrow-fuzz-logs-XXXXXX";
  const char* made = mkdtemp(in_memory);
  if (!made) made = mkdtemp(on_disk);
  if (!made) std::abort();
  home = made;
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(home, ignored);
  });
  setenv("HOME", home.c_str(), 1);
  unsetenv("CODEX_HOME");
  unsetenv("GEMINI_CLI_HOME");
  for (const char* dir : {".codex/sessions", ".claude/projects/-w", ".gemini/tmp/w/chats"})
    fs::create_directories(fs::path(home) / dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t form = data[0];
  const char* files[] = {".codex/sessions/rollout.jsonl", ".claude/projects/-w/s.jsonl",
                         ".gemini/tmp/w/chats/session-1.jsonl", ".gemini/tmp/w/chats/session-1.json"};
  // Only the last input's file is there.
  static int last = -1;
  if (last >= 0 && last != form % 4) fs::remove(fs::path(home) / files[last]);
  last = form % 4;
  put(files[last], data + 1, size - 1);
  // A session without any time in its log takes the current one.
  auto timeless = [&] {
    auto sessions = read(form);
    for (auto& session : sessions) session.timestamp = 0;
    return quarrow::records::to_json_compact(sessions);
  };
  if (timeless() != timeless()) std::abort();
  return 0;
}
