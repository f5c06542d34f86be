// Recall over 100,000 generated mixed Chinese and English chunks through
// semantic_recall (its own connection, query terms, hits), next to a bare FTS5
// MATCH of the same terms on one open sqlite3 connection. Medians of repeated runs.

#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "bench_ratio.hpp"
#include "storage/internal/connection.hpp"
#include "storage/semantic_memory.hpp"

namespace qs = quarrow::storage;

namespace {

// Fills one store with generated chunks on first use and has both benchmarks search it for the
// same words. SemanticRecall makes the full library call, while BareMatch gets its match
// expression from build_recall_match_expression and runs it on a connection that it opens once.
// main compares the two by name.
constexpr int kChunks = 100000;
// All three words are in the vocabularies below, so there are chunks to find; SemanticRecall
// treats an empty result as a failure.
constexpr const char* kQuery = "deploy 部署 timeout";

const qs::TerminalStorage& bench_store() {
  static const qs::TerminalStorage storage = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarrow-bench-XXXXXX").string();
    char* dir = mkdtemp(pattern.data());
    auto opened = qs::open_terminal_storage(std::string(dir ? dir : "/tmp") + "/terminal-state.db");
    if (!opened.ok()) std::abort();
    const char* english[] = {"deploy", "build",  "tests", "failed",    "timeout", "fixed",
                             "parser", "cache",  "login", "migration", "release", "lint",
                             "docker", "config", "retry", "merge"};
    const char* chinese[] = {"部署", "构建", "测试", "失败", "超时", "修复", "解析器", "缓存",
                             "登录", "迁移", "发布", "检查", "容器", "配置", "重试",   "合并"};
    const char* types[] = {"user_prompt", "assistant_summary", "command", "file_change", "tool_use", "error"};
    std::mt19937 rng(7);
    auto db = qs::open_store_connection(*opened);
    if (!db.ok()) std::abort();
    // One transaction holds all 100,000 inserts; a commit per row would multiply the time to build
    // the store.
    qs::write_transaction(db->get(), [&] {
      qs::Statement insert(db->get(),
                           "INSERT INTO semantic_memory_fts(terminal_tab_id, cli_id, message_id, chunk_type, "
                           "created_at, content) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
      for (int i = 0; i < kChunks; ++i) {
        std::string content;
        // 8 to 31 words, each drawn from either language with equal chance.
        int words = 8 + static_cast<int>(rng() % 24);
        for (int w = 0; w < words; ++w) {
          content += (rng() % 2 ? english[rng() % 16] : chinese[rng() % 16]);
          content += ' ';
        }
        // SQLite refuses new bindings on a statement that has been stepped until it is reset.
        insert.reset();
        // Row 5 becomes tab-5, codex, message-1 and type "error". Overall a tab gets 500 chunks, a
        // message four in a row, and every third chunk is from claude.
        insert.bind(1, "tab-" + std::to_string(i % 200)).bind(2, i % 3 ? "codex" : "claude");
        insert.bind(3, "message-" + std::to_string(i / 4)).bind(4, types[i % 6]);
        insert.bind(5, "2026-12-15T10:00:00+08:00").bind(6, content);
        insert.run();
      }
    });
    return *opened;
  }();
  return storage;
}

void SemanticRecall(benchmark::State& state) {
  const auto& storage = bench_store();
  qs::SemanticRecallRequest request{kQuery, std::nullopt, std::nullopt};
  for (auto _ : state) {
    auto hits = qs::semantic_recall(storage, request);
    if (!hits.ok() || hits->empty()) state.SkipWithError("recall failed");
    benchmark::DoNotOptimize(hits);
  }
}

void BareMatch(benchmark::State& state) {
  const auto& storage = bench_store();
  sqlite3* db = nullptr;
  sqlite3_open(storage.db_path.c_str(), &db);
  // Built once outside the loop, so the peer's time leaves out the work on the query terms.
  std::string expression = qs::build_recall_match_expression(kQuery);
  for (auto _ : state) {
    // Preparing the statement is timed in each pass. FTS5 gives better matches a lower rank, so
    // ascending order puts the best 20 first.
    qs::Statement stmt(
        db,
        "SELECT terminal_tab_id, cli_id, message_id, chunk_type, created_at, content, rank FROM "
        "semantic_memory_fts WHERE semantic_memory_fts MATCH ?1 ORDER BY rank LIMIT 20");
    stmt.bind(1, expression);
    int rows = 0;
    while (stmt.step()) ++rows;
    benchmark::DoNotOptimize(rows);
  }
  sqlite3_close(db);
}

}  // namespace

BENCHMARK(SemanticRecall)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BareMatch)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  return quarrow::bench::run_with_ratio(argc, argv, "SemanticRecall", "BareMatch");
}
