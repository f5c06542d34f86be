// The store's commands end to end: the built quarrow-invoke with a private
// data directory, the way the page reaches them.

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/reply_bounds.hpp"
#include "records/json_text.hpp"
#include "storage/store_connection.hpp"
#include "storage/task_kernel.hpp"
#include "storage_test_support.hpp"
#include "support/programs.hpp"
#include "support/stored_records_json.hpp"

namespace qs = quarrow::storage;
using storage_test::RawDb;

namespace {

// Runs the program as a child process for each command. GoogleTest builds a new fixture object for
// each test, so each one starts with its own harness and stored data does not carry over between
// tests.
class Invoke : public ::testing::Test {
 protected:
  // Returns the raw run without checking it, for cases where a failing exit code is the expected
  // result.
  quarrow_test::ChildRun invoke(const std::string& name, const std::string& args) const {
    return harness.call(name, args);
  }

  // Runs a command that should succeed and returns its output without trailing newlines, so it can
  // be compared as exact text. The check is an EXPECT: a failed run is reported with its error
  // output, but the test continues with whatever was printed.
  std::string ok(const std::string& name, const std::string& args) const {
    auto run = invoke(name, args);
    EXPECT_EQ(run.exit_code, 0) << name << ": " << run.err;
    while (!run.out.empty() && run.out.back() == '\n') run.out.pop_back();
    return run.out;
  }

  // Lets a test open the same database the child process wrote, to look at tables directly or to
  // call storage functions in its own process.
  std::string db_path() const { return harness.data_dir() + "/terminal-state.db"; }

  quarrow_test::QuarrowInvoke harness;
};

// A streaming message starts with empty content, a finished one says "hello". The arguments are
// pasted in unescaped, so they must not contain quotes or backslashes.
std::string message_json(const std::string& id, const std::string& role, const std::string& ts,
                         bool streaming) {
  return R"({"id":")" + id + R"(","role":")" + role + R"(","cliId":"codex","timestamp":")" + ts +
         R"(","content":")" + (streaming ? "" : "hello") + R"(","isStreaming":)" +
         (streaming ? "true" : "false") + "}";
}

// Wraps messages into an append request with one seed. `messages` is a comma-joined run of objects
// without brackets, and it goes beside the session, whose own message list stays empty. For tab
// "t1" the session id is "s-t1".
std::string seed_json(const std::string& tab, const std::string& messages) {
  return R"({"request":{"seeds":[{"terminalTabId":")" + tab + R"(","session":{"id":"s-)" + tab +
         R"(","terminalTabId":")" + tab +
         R"(","workspaceId":"w1","projectRoot":"/srv/demo","projectName":"demo","messages":[],)"
         R"("createdAt":"c","updatedAt":"u"},"messages":[)" +
         messages + "]}]}}";
}

TEST_F(Invoke, SavedTerminalStateLoadsBackWithDefaults) {
  // With nothing saved yet the command succeeds and prints JSON null rather than an empty state.
  EXPECT_EQ(ok("load_terminal_state", "{}"), "null");
  std::string state =
      R"({"state":{"workspaces":[{"id":"w1","name":"Demo","rootPath":"/srv/demo","branch":"main",)"
      R"("currentWriter":"codex","activeAgent":"codex","dirtyFiles":1,"failingChecks":0,"lastSnapshot":null}],)"
      R"("terminalTabs":[{"id":"t1","title":"Tab","workspaceId":"w1","selectedCli":"claude","planMode":false,)"
      R"("fastMode":false,"modelOverrides":{},"permissionOverrides":{},"transportSessions":{},"draftPrompt":"",)"
      R"("status":"idle","lastActiveAt":"2026-12-15T10:00:00.000Z"}],"activeTerminalTabId":"t1",)"
      R"("chatSessions":{}}})";
  EXPECT_EQ(ok("save_terminal_state", state), "null");
  // The comparison is on exact text, so key order counts as well as values. Fields absent from the
  // saved JSON come back filled in: locationKind as "local", effortLevel and handoff as null,
  // draftAttachments as an empty list.
  EXPECT_EQ(
      ok("load_terminal_state", "{}"),
      R"({"workspaces":[{"id":"w1","name":"Demo","rootPath":"/srv/demo","locationKind":"local",)"
      R"("connectionId":null,"remotePath":null,"locationLabel":null,"branch":"main","currentWriter":"codex",)"
      R"("activeAgent":"codex","dirtyFiles":1,"failingChecks":0,"lastSnapshot":null}],"terminalTabs":[{"id":"t1",)"
      R"("title":"Tab","workspaceId":"w1","selectedCli":"claude","selectedAgent":null,"planMode":false,)"
      R"("fastMode":false,"effortLevel":null,"modelOverrides":{},"permissionOverrides":{},)"
      R"("transportSessions":{},"contextBoundariesByCli":{},"handoff":null,"draftPrompt":"",)"
      R"("draftAttachments":[],"status":"idle","lastActiveAt":"2026-12-15T10:00:00.000Z"}],)"
      R"("activeTerminalTabId":"t1","chatSessions":{}})");

  // The state is given as an array of three elements where four are expected. The command must
  // exit with 1 and name both numbers in its error.
  auto bad = invoke("save_terminal_state", R"({"state":[[],[],null]})");
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.err.find("invalid length 3, expected struct PersistedTerminalState with 4 elements"),
            std::string::npos)
      << bad.err;

  RawDb db(db_path());
  EXPECT_EQ(db.one("SELECT count(*) FROM sqlite_master WHERE name = 'semantic_memory_fts'"), "1");
}

TEST_F(Invoke, AppendThenStreamLogsEachChangeAndKeepsOrder) {
  // m1 is finished and m2 is an empty streaming reply, which the next command fills with "par".
  EXPECT_EQ(ok("append_chat_messages", seed_json("t1", message_json("m1", "user", "T1", false) + "," +
                                                           message_json("m2", "assistant", "T2", true))),
            "null");
  EXPECT_EQ(ok("update_chat_message_stream",
               R"({"request":{"terminalTabId":"t1","messageId":"m2","rawContent":"par","content":"par",)"
               R"("updatedAt":"T3"}})"),
            "null");
  RawDb db(db_path());
  // One request with two messages logs two append events, not one. The inner query sorts by rowid
  // so that the joined string follows the order in which the events were written.
  EXPECT_EQ(
      db.one(
          "SELECT group_concat(event_type, ',') FROM (SELECT event_type FROM message_events ORDER BY rowid)"),
      "append,append,stream_update");
  std::string session = ok("load_terminal_session", R"({"terminalTabId":"t1"})");
  auto parsed = quarrow::records::Json::parse(session);
  // An ASSERT, because the lines below index into both messages.
  ASSERT_EQ(parsed["messages"].size(), 2u);
  EXPECT_EQ(parsed["messages"][0]["id"], "m1");
  EXPECT_EQ(parsed["messages"][1]["content"], "par");
  // An empty tab id is answered with null and a successful exit, not an error.
  EXPECT_EQ(ok("load_terminal_session", R"({"terminalTabId":""})"), "null");
}

// A long-used install: 100,000 messages in 10 tabs, each stored through the
// page's own command, read back whole by a later run of the program; the
// page's first read carries the newest of the active tab and every session's head.
TEST_F(Invoke, AHundredThousandMessagesInTenTabsComeBackWholeAfterARestart) {
  using quarrow::records::Json;
  constexpr int kTabs = 10;
  constexpr int kPerTab = 10000;
  const std::string active = "tab-3";
  // Rebuilds the same text from tab and index, so the check can recompute it instead of keeping a
  // copy. Quotes, a newline and non-ASCII characters exercise escaping, and the filler varies from
  // 0 to 599 characters: for tab 3, message 20 it is (740 + 3) % 600 = 143.
  auto text_of = [](int t, int i) {
    std::string text =
        "Reply " + std::to_string(i) + " of tab " + std::to_string(t) + ": \"quoted\", naïve → 完成\n";
    return text + std::string(static_cast<std::size_t>((i * 37 + t) % 600), 'x');
  };
  Json tabs = Json::array();
  for (int t = 0; t < kTabs; ++t) {
    const std::string tab = "tab-" + std::to_string(t);
    Json messages = Json::array();
    for (int i = 0; i < kPerTab; ++i) {
      Json m = {{"id", tab + "-m" + std::to_string(i)},
                {"role", i % 2 ? "assistant" : "user"},
                {"cliId", "codex"},
                {"timestamp", "2026-01-01T08:00:00.000Z"},
                {"content", text_of(t, i)},
                {"rawContent", text_of(t, i)},
                {"isStreaming", false}};
      // Messages 3, 10, 17 and so on carry a command block; the rest have none and must read back
      // with null blocks.
      if (i % 7 == 3)
        m["blocks"] = Json::array({{{"kind", "command"},
                                    {"label", "Build"},
                                    {"command", "make " + std::to_string(i)},
                                    {"status", "completed"}}});
      messages.push_back(std::move(m));
    }
    Json session = {{"id", "session-" + tab},     {"terminalTabId", tab},   {"workspaceId", "w1"},
                    {"projectRoot", "/srv/demo"}, {"projectName", "demo"},  {"messages", Json::array()},
                    {"createdAt", "c-" + tab},    {"updatedAt", "u-" + tab}};
    Json args = {{"request",
                  {{"seeds", Json::array({{{"terminalTabId", tab},
                                           {"session", session},
                                           {"messages", std::move(messages)}}})}}}};
    // The JSON goes in as separate input behind "-" because 10,000 messages, each holding its text
    // twice, run to megabytes, more than a single command-line argument can usually hold.
    auto run = harness.run({"append_chat_messages", "-"}, args.dump());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    tabs.push_back(quarrow_test::stored_tab_json(tab, tab));
  }
  // The state is saved after the messages with an empty chatSessions object. The reads below still
  // expect every message, so saving the state must not erase stored conversations.
  Json state = {{"state",
                 {{"workspaces", Json::array({{{"id", "w1"},
                                               {"name", "demo"},
                                               {"rootPath", "/srv/demo"},
                                               {"branch", "main"},
                                               {"currentWriter", "codex"},
                                               {"activeAgent", "codex"},
                                               {"dirtyFiles", 0},
                                               {"failingChecks", 0}}})},
                  {"terminalTabs", tabs},
                  {"activeTerminalTabId", active},
                  {"chatSessions", Json::object()}}}};
  ASSERT_EQ(harness.run({"save_terminal_state", "-"}, state.dump()).exit_code, 0);

  // Each tab read whole, as the page reads the one it shows.
  Json whole = Json::object();
  for (int t = 0; t < kTabs; ++t) {
    const std::string tab = "tab-" + std::to_string(t);
    whole[tab] = Json::parse(ok("load_terminal_session", Json{{"terminalTabId", tab}}.dump()));
  }
  int wrong = 0;
  for (int t = 0; t < kTabs; ++t) {
    const std::string tab = "tab-" + std::to_string(t);
    const auto& got = whole[tab]["messages"];
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kPerTab)) << tab;
    for (int i = 0; i < kPerTab; ++i) {
      const auto& m = got[static_cast<std::size_t>(i)];
      const bool same =
          m["id"] == tab + "-m" + std::to_string(i) && m["content"] == text_of(t, i) &&
          m["rawContent"] == text_of(t, i) &&
          (i % 7 == 3 ? m["blocks"][0]["command"] == "make " + std::to_string(i) : m["blocks"].is_null());
      // `wrong` goes up for each mismatch, but only the first three are printed, so a broad
      // failure does not flood the log. The total is checked after the loops.
      if (!same && wrong++ < 3) ADD_FAILURE() << tab << " message " << i << ": " << m.dump();
    }
  }
  EXPECT_EQ(wrong, 0);

  // The whole state in one answer, which is bigger than one answer may be:
  // each tab answers its newest messages while they fit, and keeps the rest.
  const std::string all_text = ok("load_terminal_state", "{}");
  EXPECT_LE(all_text.size(), quarrow::kAnswerBytes);
  const auto all_state = Json::parse(all_text);
  std::size_t answered = 0;
  for (int t = 0; t < kTabs; ++t) {
    const std::string tab = "tab-" + std::to_string(t);
    const auto& some = all_state["chatSessions"][tab]["messages"];
    const auto& every = whole[tab]["messages"];
    answered += some.size();
    ASSERT_LE(some.size(), every.size());
    // What a tab answers must be the unbroken tail of its full list, still oldest first. If 2,500
    // of 10,000 messages came back, they would have to be m7500 to m9999.
    EXPECT_EQ(some,
              Json(std::vector<Json>(every.end() - static_cast<std::ptrdiff_t>(some.size()), every.end())));
  }
  // Fewer than 100,000 messages shows that the answer was really cut; more than 20,000 shows that
  // the room was used and not mostly given up.
  EXPECT_LT(answered, static_cast<std::size_t>(kTabs * kPerTab));
  EXPECT_GT(answered, static_cast<std::size_t>(kTabs * kPerTab / 5));

  auto first = Json::parse(ok("load_terminal_state", R"({"activeTabNewestMessages":60})"));
  EXPECT_EQ(first["terminalTabs"], all_state["terminalTabs"]);
  for (int t = 0; t < kTabs; ++t) {
    const std::string tab = "tab-" + std::to_string(t);
    auto head = first["chatSessions"][tab];
    // Tabs other than the active one still appear with their session, but with an empty message
    // list.
    EXPECT_EQ(head["messages"].size(), tab == active ? 60u : 0u) << tab;
    EXPECT_EQ(head["updatedAt"], "u-" + tab);
    // With messages removed from both sides, the remaining session fields must match the full read
    // exactly.
    head.erase("messages");
    auto stored = whole[tab];
    stored.erase("messages");
    EXPECT_EQ(head, stored);
  }
  // The newest of the active tab, oldest first.
  const auto& all = whole[active]["messages"];
  // With 10,000 messages stored, the newest 60 are m9940 to m9999.
  EXPECT_EQ(first["chatSessions"][active]["messages"], Json(std::vector<Json>(all.end() - 60, all.end())));
  // A limit above the number stored is not an error: asking for 20,000 gives all 10,000.
  EXPECT_EQ(Json::parse(ok("load_terminal_state",
                           R"({"activeTabNewestMessages":20000})"))["chatSessions"][active]["messages"],
            all);
}

TEST_F(Invoke, FinalisedCommandIsFoundByTabScopedRecall) {
  ok("append_chat_messages", seed_json("t1", message_json("m1", "user", "T1", false) + "," +
                                                 message_json("m2", "assistant", "T2", true)));
  // Finalising fills the streaming reply and adds a command block. The recall and task view checks
  // below both depend on that block.
  ok("finalize_chat_message",
     R"({"request":{"terminalTabId":"t1","messageId":"m2","rawContent":"Ran it.","content":"Ran it.",)"
     R"("blocks":[{"kind":"command","label":"run-tests","command":"cargo test","exitCode":0,"output":"ok"}],)"
     R"("exitCode":0,"updatedAt":"2026-12-15T10:00:00Z"}})");
  // Another tab holds many better matches for the same word.
  std::string many;
  for (int i = 0; i < 30; ++i) {
    many += std::string(i ? "," : "") + message_json("o" + std::to_string(i), "user", "T", false);
  }
  ok("append_chat_messages", seed_json("t2", many));
  RawDb db(db_path());
  // These rows go straight into the search table, each repeating the searched words. With a limit
  // of 5, a search that picked the best matches across all tabs and filtered by tab afterwards
  // would have no room left for t1's single hit.
  for (int i = 0; i < 60; ++i) {
    db.exec(
        "INSERT INTO semantic_memory_fts (terminal_tab_id, cli_id, message_id, chunk_type, created_at, "
        "content) "
        "VALUES ('t2', 'codex', 'x', 'user_prompt', 'c', 'run tests run tests')");
  }
  std::string hits =
      ok("semantic_recall", R"({"request":{"query":"run-tests","terminalTabId":"t1","limit":5}})");
  auto parsed = quarrow::records::Json::parse(hits);
  ASSERT_FALSE(parsed.empty()) << hits;
  EXPECT_EQ(parsed[0]["terminalTabId"], "t1");
  // The recalled text is made from the block's label and output, "run-tests" and "ok", not from
  // its command line "cargo test".
  EXPECT_EQ(parsed[0]["content"], "command ok: run-tests\nok");

  std::string view = ok("get_task_kernel", R"({"terminalTabId":"t1"})");
  // The searched piece spans two neighbouring keys, so it also depends on evidenceType being
  // printed directly before summary.
  EXPECT_NE(view.find(R"("evidenceType":"command","summary":"Command succeeded: run-tests")"),
            std::string::npos)
      << view;
  // A tab without a task gets null and a successful exit.
  EXPECT_EQ(ok("get_task_kernel", R"({"terminalTabId":"nobody"})"), "null");
}

TEST_F(Invoke, TaskViewShowsTheBoundaryOfABudgetCompaction) {
  std::string messages;
  // Stores nine question and answer pairs, u1, a1 up to u9, a9, giving 18 messages for the
  // compaction to divide.
  for (int i = 1; i <= 9; ++i) {
    messages += std::string(i > 1 ? "," : "") + message_json("u" + std::to_string(i), "user", "T", false) +
                "," + message_json("a" + std::to_string(i), "assistant", "T", false);
  }
  ok("append_chat_messages", seed_json("t1", messages));
  ok("create_manual_kernel_checkpoint", R"({"terminalTabId":"t1"})");  // no task yet: null
  // The snapshot and the compaction run in the test process on the program's own database file;
  // the view is then read by a fresh child process, so it can show only what was stored.
  auto storage = qs::open_terminal_storage(db_path());
  ASSERT_TRUE(storage.ok());
  qs::TaskSnapshotInput input{"t1", "w1", "/srv/demo", "demo", "codex", "goal", "done", {}, {}, 0};
  ASSERT_TRUE(qs::record_task_snapshot(*storage, input).ok());
  auto outcome = qs::compact_tab_context_for_budget(*storage, "t1");
  // The result can succeed and still hold no compaction, so both are tested before the boundary is
  // read through it.
  ASSERT_TRUE(outcome.ok() && *outcome) << outcome.error();
  // Of nine turns, five (u1 to u5) lie before the boundary and four (u6 to u9) start at or after
  // it.
  EXPECT_EQ((*outcome)->boundary.boundary_message_id, "u6");

  auto view = quarrow::records::Json::parse(ok("get_task_kernel", R"({"terminalTabId":"t1"})"));
  // The latest checkpoint and the task packet must both name the snapshot that this compaction
  // returned; the trigger reason tells it apart from a manual checkpoint.
  EXPECT_EQ(view["latestCheckpoint"]["id"], (*outcome)->boundary.snapshot_id);
  EXPECT_EQ(view["latestCheckpoint"]["triggerReason"], "auto-budget");
  EXPECT_EQ(view["taskPacket"]["latestSnapshotId"], (*outcome)->boundary.snapshot_id);
}

}  // namespace
