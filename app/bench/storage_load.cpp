// load_terminal_state on a store of 100,000 generated messages (50 tabs with
// their conversations, replies with command, file and plan blocks), next to
// reading the same rows with bare SELECTs on one open sqlite3 connection and
// writing them as JSON. Prints the reply's size and hash and the peak memory
// of one load.

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_memory.hpp"
#include "bench_ratio.hpp"
#include "records/json_text.hpp"
#include "storage/message_store.hpp"
#include "storage/terminal_state_store.hpp"

namespace qs = quarrow::storage;
namespace qr = quarrow::records;

namespace {

// Generates one store on first use and shares it between the two benchmarks and the memory
// measurement that main takes afterwards. All random content comes from one Lcg stream, so adding,
// dropping or moving a draw changes what is generated after it. The store's side of the comparison
// goes through load_reply. The peer keeps one connection open and builds its JSON from bare
// queries, with each_row stepping a statement and write_row turning the current row into an
// object.
constexpr int kTabs = 50;
constexpr int kMessagesPerTab = 2000;

// A small deterministic generator, so every run (and every build) loads the same store.
struct Lcg {
  unsigned long long state = 42;
  // Gives 0 to bound - 1; bound must not be 0. The multiplication wraps modulo 2^64, as unsigned
  // arithmetic does, and the shift keeps the upper 31 bits, because the low bits of such a
  // generator repeat after short periods.
  unsigned next(unsigned bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>((state >> 33) % bound);
  }
};

std::string words(Lcg& rng, int count) {
  // The quotes, backslash, line break, tab and Chinese words make both sides deal with escapes and
  // multi-byte text. There are 20 entries, and the bound passed to next below has to match.
  static const char* vocabulary[] = {"the",    "build",      "fails",     "because",     "parser",
                                     "cache",  "\"quoted\"", "path",      "src/main.rs", "tests",
                                     "passed", "部署",       "测试",      "\\",          "line\n",
                                     "retry",  "config",     "tab\there", "ok",          "error:"};
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i) out += ' ';
    out += vocabulary[rng.next(20)];
  }
  return out;
}

std::string quoted(const std::string& text) {
  std::string out;
  qr::append_json_string(out, text);
  return out;
}

// The caller passes odd i only, so i % 6 is 1, 3 or 5 and the kinds take turns: message 7 gets a
// command, 9 a file change with a plan, 11 an empty list. Over a tab's 1,000 replies that makes
// 334, 333 and 333.
std::string blocks_for(Lcg& rng, int i) {
  switch (i % 6) {
    case 1:
      return R"([{"kind":"command","label":"run tests","command":"cargo test --all","status":"completed",)"
             R"("cwd":"/srv/app","exitCode":)" +
             std::to_string(rng.next(3)) + R"(,"output":)" + quoted(words(rng, 30)) + "}]";
    case 3:
      return R"([{"kind":"fileChange","path":"src/lib_)" + std::to_string(rng.next(90)) +
             R"(.rs","diff":"@@ -1 +1 @@\n-old\n+new","changeType":"modified","movePath":null,"status":null},)"
             R"({"kind":"plan","text":"1. read\n2. fix\n3. test"}])";
    case 5:
      // Not the same as the default's empty text: this parses to a list with no blocks, while for
      // empty text the caller leaves the message's blocks unset.
      return "[]";
    default:
      return "";
  }
}

// The generated store, removed with its folder when the program ends (it is
// hundreds of megabytes).
struct BenchStore {
  qs::TerminalStorage storage;
  ~BenchStore() {
    auto dir = std::filesystem::path(storage.db_path).parent_path();
    storage = {};
    std::filesystem::remove_all(dir);
  }
};

const qs::TerminalStorage& bench_store() {
  // A function-local static is built once, by whichever caller comes first, and destroyed at
  // normal exit. The lambda runs the whole generation, and its result initialises the storage
  // member.
  static const BenchStore store{[] {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarrow-bench-XXXXXX").string();
    char* dir = mkdtemp(pattern.data());
    auto opened = qs::open_terminal_storage(std::string(dir ? dir : "/tmp") + "/terminal-state.db");
    if (!opened.ok()) std::abort();
    Lcg rng;
    qs::PersistedTerminalState state;
    for (int w = 0; w < 5; ++w) {
      qs::PersistedWorkspaceRef ws;
      ws.id = "workspace-" + std::to_string(w);
      ws.name = "Project " + std::to_string(w);
      ws.root_path = "/srv/project-" + std::to_string(w);
      ws.location_kind = "local";
      ws.branch = "main";
      ws.current_writer = "codex";
      ws.active_agent = "codex";
      state.workspaces.push_back(ws);
    }
    std::vector<qs::MessageSessionSeed> seeds;
    for (int t = 0; t < kTabs; ++t) {
      qs::PersistedTerminalTab tab;
      tab.id = "tab-" + std::to_string(t);
      tab.title = "Tab " + std::to_string(t);
      // Ten tabs go to each of the five workspaces: tab-7 belongs to workspace-2. The divisor has
      // to follow the workspace loop above, or tabs could name workspaces that do not exist.
      tab.workspace_id = "workspace-" + std::to_string(t % 5);
      tab.selected_cli = t % 2 ? "claude" : "codex";
      tab.model_overrides = {{"codex", "gpt"}};
      tab.status = "idle";
      tab.last_active_at = "2026-12-15T10:00:00.000Z";
      state.terminal_tabs.push_back(tab);

      qs::MessageSessionSeed seed;
      seed.terminal_tab_id = tab.id;
      seed.session = {
          "session-" + std::to_string(t), tab.id, tab.workspace_id, "/srv", "srv", {}, {}, {}, "c", "u"};
      for (int i = 0; i < kMessagesPerTab; ++i) {
        qs::PersistedChatMessage m;
        m.id = tab.id + "-m" + std::to_string(i);
        m.role = i % 2 ? "assistant" : "user";
        m.timestamp = "2026-12-15T10:00:00.000Z";
        if (i % 2) {
          m.cli_id = tab.selected_cli;
          m.content = words(rng, 40 + static_cast<int>(rng.next(120)));
          m.raw_content = m.content;
          m.content_format = "markdown";
          m.transport_kind = "codex-app-server";
          if (auto text = blocks_for(rng, i); !text.empty()) {
            auto blocks = qr::read_json_text<qs::BlockList>(text);
            if (!blocks.ok()) std::abort();
            m.blocks = *blocks;
          }
          m.duration_ms = 1000 + rng.next(9000);
          m.exit_code = 0;
          m.prompt_tokens = rng.next(4000);
          m.completion_tokens = rng.next(900);
          m.total_tokens = *m.prompt_tokens + *m.completion_tokens;
        } else {
          m.content = words(rng, 8 + static_cast<int>(rng.next(30)));
        }
        seed.messages.push_back(std::move(m));
      }
      seeds.push_back(std::move(seed));
    }
    state.active_terminal_tab_id = "tab-0";
    if (!qs::save_terminal_state(*opened, state).ok()) std::abort();
    if (!qs::append_message_seeds(*opened, seeds).ok()) std::abort();
    return *opened;
  }()};
  return store.storage;
}

// The reply of the command load_terminal_state.
std::string load_reply(const qs::TerminalStorage& storage) {
  auto loaded = qs::load_terminal_state(storage);
  if (!loaded.ok()) std::abort();
  // Moves the text out of the result instead of copying it, so the peak measured in main does not
  // include a second copy of the reply made here.
  return std::move(loaded).value().json;
}

void LoadTerminalState(benchmark::State& state) {
  // Fetched outside the loop, since the first call generates the whole store and that must not be
  // timed.
  const auto& storage = bench_store();
  for (auto _ : state) benchmark::DoNotOptimize(load_reply(storage));
}

// The peer: the same rows by bare SELECTs, each column written as it is stored.
void write_row(qr::JsonWriter& w, sqlite3_stmt* stmt, const char* const* keys) {
  w.begin_object();
  // Column c goes under keys[c], so the key array must list the columns in the order of the SELECT
  // and end with a null pointer, which stops the loop.
  for (int c = 0; keys[c]; ++c) {
    w.key(keys[c]);
    switch (sqlite3_column_type(stmt, c)) {
      case SQLITE_NULL:
        w.null();
        break;
      case SQLITE_INTEGER:
        w.integer(sqlite3_column_int64(stmt, c));
        break;
      default: {
        std::string_view text(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                              static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
        // A column with "json" in its key already holds JSON and is copied as it stands; escaping
        // it would turn a stored list [] into the string "[]".
        if (std::string_view(keys[c]).find("json") != std::string_view::npos) {
          w.raw(text);
        } else {
          w.string(text);
        }
      }
    }
  }
  w.end_object();
}

// Runs one query from prepare to finalise and calls on_row for each row. An empty bind means that
// the SQL has no parameter. The text is bound without a copy (SQLITE_STATIC), so it has to outlive
// the call, and on_row must neither keep nor finalise the statement.
void each_row(sqlite3* db, const char* sql, const std::string& bind, const auto& on_row) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (!bind.empty()) sqlite3_bind_text(stmt, 1, bind.data(), static_cast<int>(bind.size()), SQLITE_STATIC);
  while (sqlite3_step(stmt) == SQLITE_ROW) on_row(stmt);
  sqlite3_finalize(stmt);
}

void BareSelectAsJson(benchmark::State& state) {
  const auto& storage = bench_store();
  sqlite3* db = nullptr;
  sqlite3_open_v2(storage.db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  // The four key arrays mirror the SELECT lists below, column by column, so a new column has to be
  // added to both in the same place. A key without a column would make the loop ask for a value
  // that the row does not have.
  static const char* workspace_keys[] = {
      "id",          "name",           "root_path",     "location_kind",  "connection_id",
      "remote_path", "location_label", "branch",        "current_writer", "active_agent",
      "dirty_files", "failing_checks", "last_snapshot", nullptr};
  static const char* tab_keys[] = {"id",
                                   "title",
                                   "workspace_id",
                                   "selected_cli",
                                   "selected_agent_json",
                                   "plan_mode",
                                   "fast_mode",
                                   "effort_level",
                                   "model_overrides_json",
                                   "permission_overrides_json",
                                   "transport_sessions_json",
                                   "context_boundaries_by_cli_json",
                                   "handoff_json",
                                   "draft_prompt",
                                   "draft_attachments_json",
                                   "status",
                                   "last_active_at",
                                   nullptr};
  static const char* message_keys[] = {"id",
                                       "role",
                                       "cli_id",
                                       "selected_agent_json",
                                       "automation_run_id",
                                       "workflow_run_id",
                                       "workflow_node_id",
                                       "timestamp",
                                       "content",
                                       "raw_content",
                                       "content_format",
                                       "transport_kind",
                                       "blocks_json",
                                       "attachments_json",
                                       "is_streaming",
                                       "duration_ms",
                                       "exit_code",
                                       "prompt_tokens",
                                       "completion_tokens",
                                       "total_tokens",
                                       nullptr};
  static const char* session_keys[] = {"id",
                                       "terminal_tab_id",
                                       "workspace_id",
                                       "project_root",
                                       "project_name",
                                       "compacted_summaries_json",
                                       "last_compacted_at",
                                       "created_at",
                                       "updated_at",
                                       nullptr};
  for (auto _ : state) {
    qr::JsonWriter w(false);
    // One read transaction around all queries gives them the same snapshot and spares each SELECT
    // from starting its own. With 50 sessions an iteration runs 4 + 2 x 50 = 104 SELECTs.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    w.begin_object();
    w.key("workspaces");
    w.begin_array();
    each_row(
        db,
        "SELECT id, name, root_path, location_kind, connection_id, remote_path, location_label, branch, "
        "current_writer, active_agent, dirty_files, failing_checks, last_snapshot FROM workspaces ORDER BY "
        "workspace_order",
        "", [&](sqlite3_stmt* s) { write_row(w, s, workspace_keys); });
    w.end_array();
    w.key("terminalTabs");
    w.begin_array();
    each_row(db,
             "SELECT id, title, workspace_id, selected_cli, selected_agent_json, plan_mode, fast_mode, "
             "effort_level, model_overrides_json, permission_overrides_json, transport_sessions_json, "
             "context_boundaries_by_cli_json, handoff_json, draft_prompt, draft_attachments_json, status, "
             "last_active_at FROM terminal_tabs ORDER BY tab_order",
             "", [&](sqlite3_stmt* s) { write_row(w, s, tab_keys); });
    w.end_array();
    w.key("activeTerminalTabId");
    // The key is already written, so the table has to hold exactly one row with a non-null id for
    // the JSON to stay valid.
    each_row(db, "SELECT active_terminal_tab_id FROM terminal_state_meta", "",
             [&](sqlite3_stmt* s) { w.string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))); });
    w.key("chatSessions");
    w.begin_object();
    struct Session {
      std::string tab, id;
    };
    std::vector<Session> sessions;
    // The list is read to its end before the queries per session start, and the strings are
    // copied, as SQLite's pointers expire with the next step. The order is that of text: tab-1,
    // tab-10, tab-11, and only later tab-2.
    each_row(db, "SELECT terminal_tab_id, id FROM conversation_sessions ORDER BY terminal_tab_id", "",
             [&](sqlite3_stmt* s) {
               sessions.push_back({reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                                   reinterpret_cast<const char*>(sqlite3_column_text(s, 1))});
             });
    for (const auto& session : sessions) {
      w.key(session.tab);
      w.begin_object();
      each_row(
          db,
          "SELECT id, terminal_tab_id, workspace_id, project_root, project_name, compacted_summaries_json, "
          "last_compacted_at, created_at, updated_at FROM conversation_sessions WHERE id = ?1",
          session.id, [&](sqlite3_stmt* s) {
            // Written field by field instead of through write_row, which would close the object at
            // the end of the row, while "messages" still has to go into it. Nulls are handled
            // first because sqlite3_column_text gives a null pointer for them.
            for (int c = 0; session_keys[c]; ++c) {
              w.key(session_keys[c]);
              if (sqlite3_column_type(s, c) == SQLITE_NULL) {
                w.null();
              } else {
                w.string(reinterpret_cast<const char*>(sqlite3_column_text(s, c)));
              }
            }
          });
      w.key("messages");
      w.begin_array();
      each_row(
          db,
          "SELECT id, role, cli_id, selected_agent_json, automation_run_id, workflow_run_id, "
          "workflow_node_id, timestamp, content, raw_content, content_format, transport_kind, blocks_json, "
          "attachments_json, is_streaming, duration_ms, exit_code, prompt_tokens, completion_tokens, "
          "total_tokens FROM chat_messages WHERE session_id = ?1 ORDER BY message_order",
          session.id, [&](sqlite3_stmt* s) { write_row(w, s, message_keys); });
      w.end_array();
      w.end_object();
    }
    w.end_object();
    w.end_object();
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(w.take());
  }
  sqlite3_close(db);
}

// 64-bit FNV-1a of the reply, so two builds can be compared by their output.
unsigned long long fnv1a(const std::string& text) {
  unsigned long long hash = 0xcbf29ce484222325ULL;
  // unsigned char matters: Chinese text has bytes of 128 and above, which a signed char would
  // extend to a negative number before the XOR, and the hash would differ.
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace

BENCHMARK(LoadTerminalState)->Unit(benchmark::kMillisecond);
BENCHMARK(BareSelectAsJson)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  int status = quarrow::bench::run_with_ratio(argc, argv, "LoadTerminalState", "BareSelectAsJson");
  // If a filter kept both benchmarks from running, the store is generated here, and so still
  // outside the measured load.
  const auto& storage = bench_store();
  std::size_t reply_bytes = 0;
  unsigned long long hash = 0;
  // The reply lives and dies inside the measured call, and only its size and hash leave it. fnv1a
  // allocates nothing, so it does not raise the heap figure.
  auto peak = quarrow::bench::measure_peak([&] {
    std::string reply = load_reply(storage);
    reply_bytes = reply.size();
    hash = fnv1a(reply);
  });
  std::printf("reply: %zu bytes, fnv1a %016llx\n", reply_bytes, hash);
  // MB is a million bytes here. The factor is the peak divided by the reply's size: 300 MB for a
  // reply of 100 MB would print as 3.00x.
  std::printf("peak memory of one load: resident %.1f MB (%.2fx the reply), heap %.1f MB (%.2fx the reply)\n",
              peak.resident_bytes / 1e6, static_cast<double>(peak.resident_bytes) / reply_bytes,
              peak.heap_bytes / 1e6, static_cast<double>(peak.heap_bytes) / reply_bytes);
  return status;
}
