// A reply streamed the way the page stores it: 1,000 stream updates of one
// message, each carrying the whole text so far, growing to 100 KB, in a store
// holding 50,000 messages. Next to it, plain UPDATEs of the same row with the
// same texts through one sqlite3 connection: with SQLite's default durability
// (a sync at every commit, the first ratio), with the store's own durability
// (no sync at commit, the second ratio: the goal, at most 2), and bare
// transactions on one connection with the store's durability that write what
// a stream update writes: the message, the session's time and the one stream
// row of the log (the third: the cost of the store's own work). Last, the
// reply as the page sends it now, each update only what it appends, against
// the plain UPDATEs with the store's durability.

#include <string>
#include <vector>

#include "bench_ratio.hpp"
#include "bench_temp_dir.hpp"
#include "platform/ids.hpp"
#include "records/record_kit.hpp"
#include "storage/internal/sql.hpp"
#include "storage/message_store.hpp"

namespace qs = quarrow::storage;

namespace {

constexpr int kMessages = 50000;
constexpr int kUpdates = 1000;

const qs::TerminalStorage& bench_store() {
  // Removed when the program ends.
  static const quarrow::bench::BenchTempDir dir = [] {
    auto made = quarrow::bench::BenchTempDir::make();
    if (!made) std::abort();
    return std::move(*made);
  }();
  static const qs::TerminalStorage storage = [] {
    auto opened = qs::open_terminal_storage(dir.path() + "/terminal-state.db");
    if (!opened.ok()) std::abort();
    std::vector<qs::MessageSessionSeed> seeds;
    for (int tab = 0; tab < 50; ++tab) {
      qs::MessageSessionSeed seed;
      seed.terminal_tab_id = "tab-" + std::to_string(tab);
      seed.session = {
          "session-" + std::to_string(tab), seed.terminal_tab_id, "w", "/srv", "srv", {}, {}, {}, "c", "u"};
      for (int i = 0; i < kMessages / 50; ++i) {
        qs::PersistedChatMessage m;
        m.id = seed.terminal_tab_id + "-m" + std::to_string(i);
        m.role = i % 2 ? "assistant" : "user";
        m.timestamp = "2026-12-15T10:00:00Z";
        m.content = "message body " + std::to_string(i) + " with a few words of text in it";
        seed.messages.push_back(std::move(m));
      }
      seeds.push_back(std::move(seed));
    }
    if (!qs::append_message_seeds(*opened, seeds).ok()) std::abort();
    return *opened;
  }();
  return storage;
}

qs::MessageStreamUpdateRequest update_request() {
  qs::MessageStreamUpdateRequest request;
  request.terminal_tab_id = "tab-7";
  request.message_id = "tab-7-m99";
  request.content_format = "markdown";
  request.updated_at = "2026-12-15T10:00:01Z";
  return request;
}

// The reply's text after update i: 100 bytes more each time.
const std::string& chunk_text(int i) {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    std::string text;
    for (int n = 0; n < kUpdates; ++n) {
      text += "Line " + std::to_string(n) + " of the reply, with a few words of the answer in it";
      text.append(100 - text.size() % 100 - 1, '.');
      text += '\n';
      out.push_back(text);
    }
    return out;
  }();
  return texts[static_cast<std::size_t>(i)];
}

void StreamUpdates(benchmark::State& state) {
  const auto& storage = bench_store();
  qs::MessageStreamUpdateRequest request = update_request();
  for (auto _ : state) {
    for (int i = 0; i < kUpdates; ++i) {
      request.raw_content = request.content = chunk_text(i);
      auto done = qs::update_chat_message_stream(storage, request);
      if (!done.ok()) state.SkipWithError(done.error().c_str());
    }
  }
}

// The same reply as the page sends it now: the first update whole, then what each one appends.
void StreamAppends(benchmark::State& state) {
  const auto& storage = bench_store();
  qs::MessageStreamUpdateRequest first = update_request();
  qs::MessageStreamAppendRequest request;
  request.terminal_tab_id = first.terminal_tab_id;
  request.message_id = first.message_id;
  request.content_format = first.content_format;
  request.keep_blocks = true;
  request.updated_at = first.updated_at;
  for (auto _ : state) {
    first.raw_content = first.content = chunk_text(0);
    auto done = qs::update_chat_message_stream(storage, first);
    for (int i = 1; done.ok() && i < kUpdates; ++i) {
      const auto& before = chunk_text(i - 1);
      request.raw_from = request.content_from = before.size();
      request.raw_append = request.content_append = chunk_text(i).substr(before.size());
      done = qs::append_chat_message_stream(storage, request);
    }
    if (!done.ok()) state.SkipWithError(done.error().c_str());
  }
}

void plain_updates(benchmark::State& state, const char* synchronous) {
  const auto& storage = bench_store();
  sqlite3* db = nullptr;
  sqlite3_open(storage.db_path.c_str(), &db);
  if (synchronous) sqlite3_exec(db, synchronous, nullptr, nullptr, nullptr);
  for (auto _ : state) {
    qs::Statement update(db, "UPDATE chat_messages SET raw_content = ?1, content = ?1 WHERE id = ?2");
    for (int i = 0; i < kUpdates; ++i) {
      update.reset();
      update.bind(1, chunk_text(i)).bind(2, "tab-7-m99");
      update.run();
    }
  }
  sqlite3_close(db);
}

// The peer as it comes: SQLite's default durability, a sync of the log at every commit.
void PlainUpdates(benchmark::State& state) { plain_updates(state, nullptr); }

// The same with the store's own durability (no sync at commit), for the cost
// of the store's work alone.
void PlainUpdatesStoreDurability(benchmark::State& state) {
  plain_updates(state, "PRAGMA synchronous = NORMAL");
}

// The rows of a stream update in one bare transaction each, the statements
// prepared once, with the store's durability and checkpoint size.
void SameRowsStoreDurability(benchmark::State& state) {
  const auto& storage = bench_store();
  sqlite3* db = nullptr;
  sqlite3_open(storage.db_path.c_str(), &db);
  sqlite3_exec(db, "PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 4000", nullptr, nullptr,
               nullptr);
  qs::MessageStreamUpdateRequest request = update_request();
  for (auto _ : state) {
    qs::Statement begin(db, "BEGIN IMMEDIATE");
    qs::Statement commit(db, "COMMIT");
    qs::Statement message(
        db,
        "UPDATE chat_messages SET raw_content = ?1, content = ?2, content_format = ?3, "
        "blocks_json = NULL, prompt_tokens = NULL, completion_tokens = NULL, total_tokens = NULL "
        "WHERE id = ?4 AND terminal_tab_id = ?5");
    qs::Statement session(db, "UPDATE conversation_sessions SET updated_at = ?1 WHERE terminal_tab_id = ?2");
    qs::Statement event(
        db,
        "INSERT INTO message_events (id, terminal_tab_id, session_id, message_id, event_type, "
        "payload_json, created_at) VALUES (?1, ?2, NULL, ?3, 'stream_update', ?4, ?5) "
        "ON CONFLICT (message_id) WHERE event_type = 'stream_update' DO UPDATE SET "
        "terminal_tab_id = excluded.terminal_tab_id, payload_json = excluded.payload_json, "
        "created_at = excluded.created_at");
    for (int i = 0; i < kUpdates; ++i) {
      request.raw_content = request.content = chunk_text(i);
      begin.reset();
      begin.run();
      message.reset();
      message.bind(1, request.raw_content).bind(2, request.content).bind(3, *request.content_format);
      message.bind(4, request.message_id).bind(5, request.terminal_tab_id).run();
      session.reset();
      session.bind(1, request.updated_at).bind(2, request.terminal_tab_id).run();
      event.reset();
      event.bind(1, quarrow::make_id("event")).bind(2, request.terminal_tab_id).bind(3, request.message_id);
      event.bind(4, quarrow::records::to_json_compact(request)).bind(5, request.updated_at).run();
      commit.reset();
      commit.run();
    }
  }
  sqlite3_close(db);
}

}  // namespace

BENCHMARK(StreamUpdates)->Unit(benchmark::kMillisecond);
BENCHMARK(StreamAppends)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainUpdates)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainUpdatesStoreDurability)->Unit(benchmark::kMillisecond);
BENCHMARK(SameRowsStoreDurability)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  quarrow::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.print_ratio("StreamUpdates", "PlainUpdates");
  reporter.print_ratio("StreamUpdates", "PlainUpdatesStoreDurability");
  reporter.print_ratio("StreamUpdates", "SameRowsStoreDurability");
  reporter.print_ratio("StreamAppends", "PlainUpdatesStoreDurability");
  return 0;
}
