// Finalising 1,000 streamed replies (ten tabs of 100 turns, each reply with a
// command and a file change) through finalize_chat_message, next to one bare
// transaction per reply on one open sqlite3 connection that inserts and
// updates the same rows: the message, its session, the event, the task's
// binding, snapshot and packet, the session reference, three evidence rows,
// three facts, two memory entries and four recall chunks. Each runs on a
// fresh store. The first ratio takes the peer as it comes, with SQLite's
// default durability (a sync of the log at every commit), as the stream
// update benchmark does; the second gives it the store's own durability, for
// the cost of the store's work alone.

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_ratio.hpp"
#include "platform/ids.hpp"
#include "records/record_kit.hpp"
#include "storage/message_store.hpp"
#include "storage/task_kernel.hpp"

namespace qs = quarrow::storage;
namespace qr = quarrow::records;

namespace {

// Seeds a new store for each measured iteration, replays one list of finalise requests against it
// and times the replay. request_for builds that list for both sides, so the store's call and the
// hand-written statements handle equal data. tab_id and reply_id tie the seeded rows to the
// requests, and make_store and request_for have to agree on them. The store, the requests and the
// peer's statements are prepared while the timer is paused. main runs the benchmarks and then
// prints two ratios by name.
constexpr int kTabs = 10;
constexpr int kTurns = 100;

std::string tab_id(int t) { return "tab-" + std::to_string(t); }
// Prompts use "-u" in the same place, so reply_id(2, 5) gives "tab-2-a5" and cannot clash with the
// prompt "tab-2-u5".
std::string reply_id(int t, int i) { return tab_id(t) + "-a" + std::to_string(i); }

// Holds no quotes, backslashes or control characters; the peer pastes this text into JSON arrays
// by hand and relies on that.
std::string reply_text(int t, int i) {
  return "Turn " + std::to_string(i) + " of tab " + std::to_string(t) +
         ": the parser now keeps its cache between runs and the tests pass again.";
}

// The command has to stay first and the file change second, since bare_transactions reads them by
// index. For tab 2, turn 5 the suffix is "2-5", which gives the label "run tests 2-5" and the path
// "src/parser_2-5.rs", so each reply touches a path of its own.
std::string blocks_json(int t, int i) {
  std::string n = std::to_string(t) + "-" + std::to_string(i);
  return R"([{"kind":"command","label":"run tests )" + n +
         R"(","command":"cargo test --all","status":"completed","cwd":"/srv","exitCode":0,"output":"ok"},)"
         R"({"kind":"fileChange","path":"src/parser_)" +
         n + R"(.rs","diff":"+cache","changeType":"modified"}])";
}

// A store whose ten tabs each hold 100 prompts with their replies still
// streaming; its folder goes with it.
qs::TerminalStorage make_store();

struct FreshStore {
  qs::TerminalStorage storage = make_store();
  FreshStore() = default;
  // A copy would share the folder, and the first of the two to be destroyed would delete it under
  // the other.
  FreshStore(const FreshStore&) = delete;
  ~FreshStore() {
    // Taken before the reset below, which replaces db_path. The reset in turn comes before the
    // folder is removed.
    auto dir = std::filesystem::path(storage.db_path).parent_path();
    storage = {};
    std::filesystem::remove_all(dir);
  }
};

qs::TerminalStorage make_store() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quarrow-bench-XXXXXX").string();
  char* dir = mkdtemp(pattern.data());
  auto opened = qs::open_terminal_storage(std::string(dir ? dir : "/tmp") + "/terminal-state.db");
  if (!opened.ok()) std::abort();
  std::vector<qs::MessageSessionSeed> seeds;
  for (int t = 0; t < kTabs; ++t) {
    qs::MessageSessionSeed seed;
    seed.terminal_tab_id = tab_id(t);
    seed.session = {
        "session-" + std::to_string(t), seed.terminal_tab_id, "w", "/srv", "srv", {}, {}, {}, "c", "u"};
    for (int i = 0; i < kTurns; ++i) {
      qs::PersistedChatMessage user;
      user.id = tab_id(t) + "-u" + std::to_string(i);
      user.role = "user";
      user.timestamp = "2026-12-15T10:00:00Z";
      user.content = "Please make the parser tests pass, step " + std::to_string(i);
      qs::PersistedChatMessage reply;
      reply.id = reply_id(t, i);
      reply.role = "assistant";
      reply.cli_id = "codex";
      reply.timestamp = "2026-12-15T10:00:30Z";
      // The reply is seeded open and without content; the peer's UPDATE later fills in the text
      // and blocks and clears this flag.
      reply.is_streaming = true;
      seed.messages.push_back(std::move(user));
      seed.messages.push_back(std::move(reply));
    }
    seeds.push_back(std::move(seed));
  }
  if (!qs::append_message_seeds(*opened, seeds).ok()) std::abort();
  return *opened;
}

// The format, transport, exit code, duration and token count set here are repeated as literals in
// the peer's UPDATE of chat_messages, so both places have to change together.
qs::MessageFinalizeRequest request_for(int t, int i) {
  qs::MessageFinalizeRequest r;
  r.terminal_tab_id = tab_id(t);
  r.message_id = reply_id(t, i);
  r.raw_content = r.content = reply_text(t, i);
  r.content_format = "markdown";
  auto blocks = qr::read_json_text<qs::BlockList>(blocks_json(t, i));
  if (!blocks.ok()) std::abort();
  r.blocks = *blocks;
  r.transport_kind = "codex-app-server";
  r.exit_code = 0;
  r.duration_ms = 4200;
  r.total_tokens = 1234;
  r.updated_at = "2026-12-15T10:00:45Z";
  return r;
}

void FinalizeReplies(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Held by pointer so that reset() below can delete the store while the timer is paused; a
    // plain local would go at the end of the loop body, after the timer has resumed.
    auto fresh = std::make_unique<FreshStore>();
    const auto& storage = fresh->storage;
    std::vector<qs::MessageFinalizeRequest> requests;
    // Turns are the outer loop, so neighbouring requests go to different tabs: tab-0-a0, tab-1-a0
    // and on to tab-9-a0, then tab-0-a1.
    for (int i = 0; i < kTurns; ++i) {
      for (int t = 0; t < kTabs; ++t) requests.push_back(request_for(t, i));
    }
    state.ResumeTiming();
    for (const auto& r : requests) {
      auto done = qs::finalize_chat_message(storage, r);
      if (!done.ok()) state.SkipWithError(done.error().c_str());
    }
    state.PauseTiming();
    fresh.reset();
    // The timer has to be running again when the loop body ends, because the library stops it
    // itself after the last iteration.
    state.ResumeTiming();
  }
}

// The peer's statements, prepared once.
struct Peer {
  sqlite3* db = nullptr;
  std::vector<sqlite3_stmt*> stmts;

  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "%s\n%s\n", sqlite3_errmsg(db), sql);
      std::abort();
    }
    stmts.push_back(s);
    return s;
  }
  // Values go to ?1, ?2 and so on in list order, all as text, so numbers such as the duration are
  // literals in the SQL. Pass one value per placeholder: sqlite3_reset keeps old bindings, and a
  // missing value would repeat the one from the previous reply.
  void run(sqlite3_stmt* s, std::initializer_list<std::string> values) {
    int i = 1;
    for (const auto& v : values)
      sqlite3_bind_text(s, i++, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(s) == SQLITE_ROW) {
    }
    sqlite3_reset(s);
  }
  ~Peer() {
    // Finalised first, since sqlite3_close refuses to close a connection that still has prepared
    // statements.
    for (auto* s : stmts) sqlite3_finalize(s);
    sqlite3_close(db);
  }
};

void bare_transactions(benchmark::State& state, const char* durability) {
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = std::make_unique<FreshStore>();
    const auto& storage = fresh->storage;
    Peer p;
    sqlite3_open_v2(storage.db_path.c_str(), &p.db, SQLITE_OPEN_READWRITE, nullptr);
    // These settings belong to the connection and not to the database file, so each new Peer needs
    // them again. Null leaves SQLite's defaults in place.
    if (durability) sqlite3_exec(p.db, durability, nullptr, nullptr, nullptr);
    auto* message = p.prepare(
        "UPDATE chat_messages SET raw_content = ?1, content = ?1, content_format = 'markdown', blocks_json = "
        "?2, "
        "transport_kind = 'codex-app-server', duration_ms = 4200, exit_code = 0, total_tokens = 1234, "
        "is_streaming = 0 WHERE id = ?3 AND terminal_tab_id = ?4");
    auto* session = p.prepare("UPDATE conversation_sessions SET updated_at = ?1 WHERE terminal_tab_id = ?2");
    auto* event = p.prepare(
        "INSERT INTO message_events (id, terminal_tab_id, session_id, message_id, event_type, payload_json, "
        "created_at) VALUES (?1, ?2, NULL, ?3, 'finalize', ?4, ?5)");
    // All replies of a tab share one packet, since the id is "context-" plus the tab. ?5 is used
    // only in the conflict branch: the insert writes an empty file list and leaves
    // latest_conclusion out, and later replies fill both.
    auto* packet = p.prepare(
        "INSERT INTO task_packets (id, terminal_tab_id, workspace_id, project_root, project_name, title, "
        "goal, "
        "status, current_owner_cli, open_questions_json, risks_json, relevant_files_json, "
        "relevant_commands_json, linked_session_ids_json, updated_at, created_at) VALUES (?1, ?2, 'w', "
        "'/srv', "
        "'srv', ?3, ?3, 'active', 'codex', '[]', '[]', '[]', '[]', '[]', ?4, ?4) ON CONFLICT(id) DO UPDATE "
        "SET "
        "latest_conclusion = ?3, relevant_files_json = ?5, updated_at = ?4");
    auto* binding = p.prepare(
        "INSERT INTO task_tab_bindings (task_id, terminal_tab_id, workspace_id, project_root, cli_id, state, "
        "updated_at, created_at) VALUES (?1, ?2, 'w', '/srv', 'codex', 'active', ?3, ?3) "
        "ON CONFLICT(terminal_tab_id) DO UPDATE SET updated_at = excluded.updated_at");
    auto* snapshot = p.prepare(
        "INSERT INTO context_snapshots (id, task_id, trigger_reason, summary, facts_confirmed_json, "
        "work_completed_json, files_touched_json, commands_run_json, failures_json, open_questions_json, "
        "next_step, source_user_prompt, source_assistant_summary, created_at) VALUES (?1, ?2, "
        "'turn_complete', "
        "?3, ?4, ?4, ?5, '[]', '[]', '[]', 'Continue.', ?6, ?7, ?8)");
    auto* linked =
        p.prepare("UPDATE task_packets SET linked_session_ids_json = ?1, updated_at = ?2 WHERE id = ?3");
    // The conflict key is task, tab and cli_id, not id, so the new id passed with each reply is
    // used only when the row does not exist yet.
    auto* ref = p.prepare(
        "INSERT INTO kernel_session_refs (id, task_id, terminal_tab_id, cli_id, transport_kind, "
        "resume_capable, "
        "state, last_sync_at) VALUES (?1, ?2, ?3, 'codex', 'codex-app-server', 0, 'active', ?4) "
        "ON CONFLICT(task_id, terminal_tab_id, cli_id) DO UPDATE SET last_sync_at = excluded.last_sync_at");
    // Serves the message, command and file rows alike; ?5 tells them apart and ?7 holds the
    // message id, the command line or the path.
    auto* evidence = p.prepare(
        "INSERT INTO kernel_evidence (id, task_id, message_id, terminal_tab_id, cli_id, evidence_type, "
        "summary, "
        "payload_ref, timestamp) VALUES (?1, ?2, ?3, ?4, 'codex', ?5, ?6, ?7, '2026-12-15T10:00:30Z')");
    auto* fact = p.prepare(
        "INSERT INTO kernel_facts (id, task_id, kind, subject, polarity, origin, statement, status, "
        "source_evidence_ids_json, supersedes_fact_ids_json, owner_cli, confidence, updated_at) VALUES (?1, "
        "?2, "
        "?3, ?4, 'positive', 'command', ?5, 'verified', ?6, '[]', 'codex', 'high', ?7)");
    auto* memory = p.prepare(
        "INSERT INTO kernel_memory_entries (id, scope, scope_ref, kind, priority, pin_state, content, "
        "source_fact_id, source_evidence_ids_json, use_count, tags_json, decay_eligible, updated_at) VALUES "
        "(?1, "
        "'task', ?2, ?3, 'medium', 'auto', ?4, ?5, ?6, 0, ?7, 1, ?8) ON CONFLICT(id) DO UPDATE SET "
        "updated_at = excluded.updated_at");
    auto* chunk = p.prepare(
        "INSERT INTO semantic_memory_fts (terminal_tab_id, cli_id, message_id, chunk_type, created_at, "
        "content) "
        "VALUES (?1, 'codex', ?2, ?3, '2026-12-15T10:00:45Z', ?4)");
    std::vector<qs::MessageFinalizeRequest> requests;
    for (int i = 0; i < kTurns; ++i) {
      for (int t = 0; t < kTabs; ++t) requests.push_back(request_for(t, i));
    }
    state.ResumeTiming();
    for (const auto& r : requests) {
      const std::string& tab = r.terminal_tab_id;
      const std::string task = "context-" + tab;
      const std::string now = "2026-12-15T10:00:45.123456789+00:00";
      const std::string& text = r.content;
      std::string command =
          "Command succeeded: " + r.blocks->at(0).get_if<qs::ChatMessageBlock::Command>()->label;
      std::string path = r.blocks->at(1).get_if<qs::ChatMessageBlock::FileChange>()->path;
      // Made ahead of the rows because each id is written more than once: e1 links the message
      // evidence to the output fact, e2 the command evidence to the runtime fact and memory, e3
      // the file evidence to the codebase fact and memory.
      std::string e1 = quarrow::make_id("evidence"), e2 = quarrow::make_id("evidence"),
                  e3 = quarrow::make_id("evidence");
      // IMMEDIATE takes the write lock at once instead of at the first write. One transaction per
      // reply means 1,000 commits per iteration, and the commit is where the durability setting
      // tells.
      sqlite3_exec(p.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      p.run(message, {text, qr::to_json_compact(*r.blocks), r.message_id, tab});
      p.run(session, {r.updated_at, tab});
      p.run(event, {quarrow::make_id("event"), tab, r.message_id, qr::to_json_compact(r), r.updated_at});
      p.run(packet, {task, tab, text, now, "[\"" + path + "\"]"});
      p.run(binding, {task, tab, now});
      p.run(snapshot, {quarrow::make_id("snapshot"), task,
                       "Task goal: parser\nCurrent owner: codex\nLatest conclusion: " + text +
                           "\nRelevant files: " + path + "\nLatest user request: make the tests pass",
                       "[\"" + text + "\"]", "[\"" + path + "\"]", "make the tests pass", text, now});
      // Has to follow the packet upsert, which makes sure that the row exists. It also sets
      // updated_at again, so the packet ends with the request's time and not with now.
      p.run(linked, {"[\"session-" + tab + "\"]", r.updated_at, task});
      p.run(ref, {quarrow::make_id("ksr"), task, tab, r.updated_at});
      p.run(evidence, {e1, task, r.message_id, tab, "assistantMessage", text, r.message_id});
      p.run(evidence, {e2, task, r.message_id, tab, "command", command, "cargo test --all"});
      p.run(evidence, {e3, task, r.message_id, tab, "fileChange", "File modified: " + path, path});
      // For tab 2, turn 5 the id is "fact::context-tab-2::output::tab-2-a5"; the kind in the
      // middle keeps the three facts of one reply apart.
      p.run(fact, {"fact::" + task + "::output::" + r.message_id, task, "output", "current_turn", text,
                   "[\"" + e1 + "\"]", r.updated_at});
      p.run(fact, {"fact::" + task + "::runtime::" + r.message_id, task, "runtime", "cargo_test_all", command,
                   "[\"" + e2 + "\"]", r.updated_at});
      p.run(fact, {"fact::" + task + "::codebase::" + r.message_id, task, "codebase", path,
                   "File modified: " + path, "[\"" + e3 + "\"]", r.updated_at});
      // Only the command and the file change become memories; the message text is stored as a fact
      // but not here.
      p.run(memory, {"memory::task::" + task + "::runtime::" + r.message_id, task, "runtime", command,
                     "fact::runtime", "[\"" + e2 + "\"]", "[\"runtime\"]", r.updated_at});
      p.run(memory,
            {"memory::task::" + task + "::codebase::" + r.message_id, task, "codebase",
             "File modified: " + path, "fact::codebase", "[\"" + e3 + "\"]", "[\"codebase\"]", r.updated_at});
      p.run(chunk, {tab, r.message_id, "user_prompt", "Please make the parser tests pass"});
      p.run(chunk, {tab, r.message_id, "assistant_summary", text});
      p.run(chunk, {tab, r.message_id, "command", "command ok: " + command + "\nok"});
      p.run(chunk, {tab, r.message_id, "file_change", "modified file: " + path});
      sqlite3_exec(p.db, "COMMIT", nullptr, nullptr, nullptr);
    }
    state.PauseTiming();
    fresh.reset();
    state.ResumeTiming();
  }
}

void BareTransactions(benchmark::State& state) { bare_transactions(state, nullptr); }

// The store's durability: no sync at commit, a passive checkpoint every 4000 pages of log.
void BareTransactionsStoreDurability(benchmark::State& state) {
  bare_transactions(state, "PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 4000");
}

}  // namespace

// With the count fixed at one, each of the three repetitions is one pass over 1,000 replies on its
// own store; otherwise the library would raise the count until its minimum time was reached.
BENCHMARK(FinalizeReplies)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BareTransactions)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BareTransactionsStoreDurability)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  quarrow::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.print_ratio("FinalizeReplies", "BareTransactions");
  reporter.print_ratio("FinalizeReplies", "BareTransactionsStoreDurability");
  return 0;
}
