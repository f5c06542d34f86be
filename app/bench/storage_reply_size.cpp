// What one 200 KB reply adds to the store's file: seeded streaming, streamed
// in 4 KB steps through append_chat_message_stream, then finalised, with the
// log checkpointed into the file before and after. The peer is the reply's
// own size; the goal is at most twice it.

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_temp_dir.hpp"
#include "storage/message_store.hpp"
#include "storage/task_kernel.hpp"

namespace qs = quarrow::storage;

namespace {

// Measures by file size: a session with one user message is seeded and the file sized, then an
// empty reply is seeded, filled and finalised, and the file sized again. The difference is set
// against the reply's length. The steps must run in this order, since the later requests find the
// reply by the tab and message ids it was seeded with.
constexpr std::size_t kReplyBytes = 200 * 1024;
constexpr std::size_t kStepBytes = 4 * 1024;

std::string reply_text() {
  const std::string line = "The parser keeps its cache between runs; the tests pass again.\n";
  std::string text;
  while (text.size() < kReplyBytes) text += line;
  // The line is 63 bytes, so the loop stops at 3,251 lines or 204,813 bytes, and this cuts the
  // last 13 to leave exactly 204,800.
  text.resize(kReplyBytes);
  return text;
}

// The file's size once its log is written into it.
std::uintmax_t checkpointed_size(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
  sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  std::error_code ec;
  std::uintmax_t wal = std::filesystem::file_size(path + "-wal", ec);
  // On failure file_size returns the largest value, which would wrap the sum below, so a log that
  // is absent counts as 0.
  if (ec) wal = 0;
  return std::filesystem::file_size(path) + wal;
}

void must(const quarrow::Status& done) {
  if (!done.ok()) {
    std::fprintf(stderr, "%s\n", done.error().c_str());
    std::abort();
  }
}

}  // namespace

int main() {
  auto dir = quarrow::bench::BenchTempDir::make();
  if (!dir) return 1;
  const std::string path = dir->path() + "/terminal-state.db";
  auto storage = qs::open_terminal_storage(path);
  if (!storage.ok()) return 1;

  qs::MessageSessionSeed seed;
  seed.terminal_tab_id = "tab-1";
  seed.session = {"session-1", "tab-1", "w", "/srv", "srv", {}, {}, {}, "c", "u"};
  qs::PersistedChatMessage user;
  user.id = "u1";
  user.role = "user";
  user.timestamp = "2026-12-15T10:00:00Z";
  user.content = "Explain the parser cache.";
  seed.messages.push_back(user);
  must(qs::append_message_seeds(*storage, {seed}));
  // Taken after the first seeding, so the session and the user's message stay out of the growth,
  // while the reply's own row counts.
  const std::uintmax_t before = checkpointed_size(path);

  qs::PersistedChatMessage reply;
  reply.id = "a1";
  reply.role = "assistant";
  reply.cli_id = "codex";
  reply.timestamp = "2026-12-15T10:00:30Z";
  reply.is_streaming = true;
  // Replaces the list, so the user's message is not sent a second time.
  seed.messages = {reply};
  must(qs::append_message_seeds(*storage, {seed}));

  const std::string text = reply_text();
  // Runs 50 times, with at going from 0 to 200,704.
  for (std::size_t at = 0; at < text.size(); at += kStepBytes) {
    qs::MessageStreamAppendRequest step;
    step.terminal_tab_id = "tab-1";
    step.message_id = "a1";
    // Both offsets equal the bytes already sent, as raw and shown text are the same here.
    step.raw_from = step.content_from = at;
    step.raw_append = step.content_append = text.substr(at, kStepBytes);
    step.content_format = "markdown";
    step.keep_blocks = true;
    step.updated_at = "2026-12-15T10:00:40Z";
    must(qs::append_chat_message_stream(*storage, step));
  }
  qs::MessageFinalizeRequest done;
  done.terminal_tab_id = "tab-1";
  done.message_id = "a1";
  done.raw_content = done.content = text;
  done.content_format = "markdown";
  done.exit_code = 0;
  done.updated_at = "2026-12-15T10:00:45Z";
  must(qs::finalize_chat_message(*storage, done));
  const std::uintmax_t after = checkpointed_size(path);

  const double growth = static_cast<double>(after - before);
  std::printf("StoredReplyGrowth: %.0f bytes, ReplySize: %zu bytes\n", growth, text.size());
  // Growth of 409,600 bytes would print 2.000. The ratio is only reported: the exit code stays 0
  // above the goal.
  std::printf("ratio StoredReplyGrowth / ReplySize: %.3f (goal <= 2.0)\n",
              growth / static_cast<double>(text.size()));
  return 0;
}
