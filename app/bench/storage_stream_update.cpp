// 1,000 stream updates of one message in a store holding 50,000 messages,
// next to 1,000 plain UPDATEs of the same row through one sqlite3 connection
// (the first ratio), and the same UPDATEs without a sync at each commit, as
// the store runs (the second).

#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench_ratio.hpp"
#include "storage/internal/sql.hpp"
#include "storage/message_store.hpp"

namespace qs = quarrow::storage;

namespace {

constexpr int kMessages = 50000;
constexpr int kUpdates = 1000;

const qs::TerminalStorage& bench_store() {
  static const qs::TerminalStorage storage = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarrow-bench-XXXXXX").string();
    char* dir = mkdtemp(pattern.data());
    auto opened = qs::open_terminal_storage(std::string(dir ? dir : "/tmp") + "/terminal-state.db");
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

std::string chunk_text(int i) {
  return "streamed reply so far, chunk " + std::to_string(i) + " of the answer";
}

void StreamUpdates(benchmark::State& state) {
  const auto& storage = bench_store();
  qs::MessageStreamUpdateRequest request;
  request.terminal_tab_id = "tab-7";
  request.message_id = "tab-7-m99";
  request.content_format = "markdown";
  for (auto _ : state) {
    for (int i = 0; i < kUpdates; ++i) {
      request.raw_content = request.content = chunk_text(i);
      request.updated_at = "2026-12-15T10:00:01Z";
      auto done = qs::update_chat_message_stream(storage, request);
      if (!done.ok()) state.SkipWithError(done.error().c_str());
    }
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

}  // namespace

BENCHMARK(StreamUpdates)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainUpdates)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainUpdatesStoreDurability)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  quarrow::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.print_ratio("StreamUpdates", "PlainUpdates");
  reporter.print_ratio("StreamUpdates", "PlainUpdatesStoreDurability");
  return 0;
}
