// One store operation's fixed cost: a connection from the store's pool and one
// small write transaction, next to the same with the schema step run again on
// every connection (on a current file it only reads).

#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench_ratio.hpp"
#include "platform/ids.hpp"
#include "storage/internal/connection.hpp"
#include "storage/internal/schema.hpp"
#include "storage/store_connection.hpp"

namespace qs = quarrow::storage;

namespace {

// Opened once, before either timed loop, and shared by both benchmarks. The table therefore keeps
// growing, and the benchmark that runs second starts with the rows left by the first.
const qs::TerminalStorage& bench_store() {
  static const qs::TerminalStorage storage = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarrow-bench-XXXXXX").string();
    char* dir = mkdtemp(pattern.data());
    auto opened = qs::open_terminal_storage(std::string(dir ? dir : "/tmp") + "/terminal-state.db");
    if (!opened.ok()) std::abort();
    return *opened;
  }();
  return storage;
}

void small_write(sqlite3* db) {
  qs::write_transaction(db, [&] {
    // The statement lives inside the lambda, so it is destroyed before write_transaction continues
    // after the callback. Only ?1 is bound, and SQLite counts parameters from 1; the other values
    // are literals.
    qs::Statement insert(
        db,
        "INSERT INTO message_events (id, terminal_tab_id, session_id, message_id, event_type, "
        "payload_json, created_at) VALUES (?1, 'tab', NULL, 'm', 'bench', '{}', 'now')");
    insert.bind(1, quarrow::make_id("event"));
    insert.run();
  });
}

void OpenAndWrite(benchmark::State& state) {
  const auto& storage = bench_store();
  for (auto _ : state) {
    // The handle goes out of scope at the end of each pass, so every iteration asks for a
    // connection again instead of reusing an open one.
    auto db = qs::open_store_connection(storage);
    if (!db.ok()) state.SkipWithError(db.error().c_str());
    small_write(db->get());
  }
}

void OpenSchemaStepAndWrite(benchmark::State& state) {
  const auto& storage = bench_store();
  for (auto _ : state) {
    auto db = qs::open_store_connection(storage);
    if (!db.ok()) state.SkipWithError(db.error().c_str());
    // Apart from this step and its check the loop matches OpenAndWrite, so the gap between the two
    // times is the cost of the schema step. Keep the rest of both loops alike.
    auto migrated = qs::migrate_store_schema(db->get());
    if (!migrated.ok()) state.SkipWithError(migrated.error().c_str());
    small_write(db->get());
  }
}

}  // namespace

BENCHMARK(OpenAndWrite);
BENCHMARK(OpenSchemaStepAndWrite);

int main(int argc, char** argv) {
  return quarrow::bench::run_with_ratio(argc, argv, "OpenAndWrite", "OpenSchemaStepAndWrite");
}
