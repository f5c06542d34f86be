/*
 * Finalises chat messages against a real SQLite file and checks what a finished assistant reply
 * leaves behind: the updated message and its event, recall chunks, evidence, facts, a plan, a
 * snapshot and task memory. A test first appends a prompt with a streaming reply, then finalises
 * that reply, then reads the outcome through the store's view or by plain SQL. The append has to
 * come first, because finalising an id that is not stored under the given tab succeeds but feeds
 * nothing to the kernel. The last test calls the extraction functions directly, without a
 * database.
 */
#include <gtest/gtest.h>

#include "storage/message_store.hpp"
#include "storage/semantic_memory.hpp"
#include "storage/task_kernel.hpp"
#include "storage_test_support.hpp"

namespace qs = quarrow::storage;
namespace qr = quarrow::records;
using storage_test::RawDb;
using storage_test::TempDir;

namespace {

// Gives each test its own directory and database, so row counts over whole tables can be compared
// with exact numbers.
class Finalize : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = qs::open_terminal_storage(dir.file("terminal-state.db"));
    // A fatal failure in SetUp makes gtest skip the test body, so tests may use storage without
    // checking it again.
    ASSERT_TRUE(opened.ok());
    storage = *opened;
  }

  // Appends a user prompt and a streaming assistant reply, as the page does.
  void start_turn(const std::string& tab, const std::string& n, const std::string& prompt) {
    // n must be a single digit, because it fills the last place of the minute: "1" gives 10:01:00Z
    // for the prompt and 10:01:30Z for the reply. The message ids "u1" and "a1" do not contain the
    // tab.
    qs::MessageSessionSeed seed;
    seed.terminal_tab_id = tab;
    seed.session = {"session-" + tab, tab, "w1", "/srv/demo", "demo", {}, {}, {}, "c", "u"};
    qs::PersistedChatMessage user;
    user.id = "u" + n;
    user.role = "user";
    user.timestamp = "2026-12-15T10:0" + n + ":00Z";
    user.content = prompt;
    qs::PersistedChatMessage reply;
    reply.id = "a" + n;
    reply.role = "assistant";
    reply.cli_id = "claude";
    reply.timestamp = "2026-12-15T10:0" + n + ":30Z";
    reply.is_streaming = true;
    seed.messages = {user, reply};
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(qs::append_message_seeds(storage, {seed}).ok());
  }

  // Builds the request without touching storage, so a test can still change its id, tab or
  // transport session before sending it. The id and time follow start_turn's scheme: n = "1"
  // addresses "a1" and is stamped 10:01:45Z, after the reply's own 10:01:30Z.
  qs::MessageFinalizeRequest finish(const std::string& tab, const std::string& n, const std::string& text,
                                    const std::string& blocks_json = "[]", std::optional<int> exit_code = 0) {
    auto blocks = qr::read_json_text<qs::BlockList>(blocks_json);
    EXPECT_TRUE(blocks.ok()) << blocks.error();
    qs::MessageFinalizeRequest r;
    r.terminal_tab_id = tab;
    r.message_id = "a" + n;
    r.raw_content = r.content = text;
    // Unreadable block JSON has already been reported by the EXPECT above; leaving blocks unset
    // avoids dereferencing a failed result.
    r.blocks = blocks.ok() ? std::optional<qs::BlockList>(*blocks) : std::nullopt;
    r.exit_code = exit_code;
    r.updated_at = "2026-12-15T10:0" + n + ":45Z";
    return r;
  }

  // Runs a whole turn, append and finalise. Tests that need to alter the request or inspect the
  // result call the two steps themselves.
  void turn(const std::string& tab, const std::string& n, const std::string& text,
            const std::string& blocks_json = "[]", std::optional<int> exit_code = 0) {
    start_turn(tab, n, "prompt " + n);
    auto done = qs::finalize_chat_message(storage, finish(tab, n, text, blocks_json, exit_code));
    ASSERT_TRUE(done.ok()) << done.error();
  }

  // Reads through a separate RawDb on the same file, so an expectation sees what was stored and
  // not what the store returned.
  std::string q(const std::string& sql) const { return RawDb(storage.db_path).one(sql); }

  // Declared before storage, so it is destroyed after it.
  TempDir dir;
  qs::TerminalStorage storage;
};

// One failed command, one file change and one text plan. The command's label (run-tests) and its
// command line (cargo test) differ on purpose in the data: statements and recall text use the
// label, while fact subjects come from the command line.
constexpr const char* kRunTests =
    R"([{"kind":"command","label":"run-tests","command":"cargo test","status":"failed","cwd":null,"exitCode":101,)"
    R"("output":"boom"},{"kind":"fileChange","path":"src/Lib.rs","diff":"","changeType":"modified",)"
    R"("movePath":null,"status":null},{"kind":"plan","text":"1. fix\n2. test"}])";

TEST_F(Finalize, AFinishedReplyFeedsKernelAndRecall) {
  start_turn("t1", "1", "make the tests pass");
  auto request = finish("t1", "1", "Tests still fail.", kRunTests, 1);
  // The transport session says codex while the stored reply says claude. The recall hit below is
  // expected under codex, so the session's CLI takes precedence.
  request.transport_session =
      qs::AgentTransportSession{"codex", "codex-app-server", "thread-1", "turn-1", "gpt", "auto", 1000, "x"};
  ASSERT_TRUE(qs::finalize_chat_message(storage, request).ok());

  // In SQL || joins text, so "011" reads as is_streaming 0, exit_code 1 and blocks present 1.
  EXPECT_EQ(
      q("SELECT is_streaming || exit_code || (blocks_json IS NOT NULL) FROM chat_messages WHERE id = 'a1'"),
      "011");
  auto payload = q("SELECT payload_json FROM message_events WHERE event_type = 'finalize'");
  EXPECT_NE(payload.find(R"("transportSession":{"cliId":"codex")"), std::string::npos) << payload;
  // The event carries the request's updated_at and not the clock time of the call.
  EXPECT_EQ(q("SELECT created_at FROM message_events WHERE event_type = 'finalize'"), "2026-12-15T10:01:45Z");

  auto hits = qs::semantic_recall(storage, {"run-tests", std::string("t1"), std::nullopt});
  ASSERT_TRUE(hits.ok()) << hits.error();
  ASSERT_FALSE(hits->empty());
  EXPECT_EQ(hits->at(0).chunk_type, "command");
  EXPECT_EQ(hits->at(0).content, "command failed: run-tests\nboom");
  EXPECT_EQ(hits->at(0).cli_id, "codex");
  // A prompt, a reply and three blocks give four chunks: the plan block is not indexed for recall.
  EXPECT_EQ(q("SELECT group_concat(chunk_type, ',') FROM semantic_memory_fts"),
            "user_prompt,assistant_summary,command,file_change");

  auto view = qs::get_task_kernel(storage, "t1");
  ASSERT_TRUE(view.ok() && *view) << view.error();
  const auto& v = **view;
  EXPECT_EQ(v.task_packet.goal, "make the tests pass");
  EXPECT_EQ(v.task_packet.linked_session_ids, std::vector<std::string>{"session-t1"});
  EXPECT_EQ(v.task_packet.relevant_files, std::vector<std::string>{"src/Lib.rs"});
  ASSERT_TRUE(v.latest_checkpoint);
  EXPECT_EQ(v.latest_checkpoint->trigger_reason, "turn_failure");
  ASSERT_EQ(v.session_refs.size(), 1u);
  EXPECT_EQ(v.session_refs[0].native_session_id, "thread-1");
  EXPECT_TRUE(v.session_refs[0].resume_capable);
  EXPECT_EQ(v.session_refs[0].state, "stale");
  ASSERT_TRUE(v.active_plan);
  // The plan's line break becomes a space in the goal, so "1. fix\n2. test" reads as one line.
  EXPECT_EQ(v.active_plan->title + "|" + v.active_plan->goal, "Active plan|1. fix 2. test");
  // A text plan becomes a single work item even though it lists two steps. Its id is built from
  // the task's id and a fixed ending, so it can be predicted here.
  ASSERT_EQ(v.work_items.size(), 1u);
  EXPECT_EQ(v.work_items[0].id, "workitem::" + v.task_packet.id + "::plan-text");

  // Joining the rows into one string lets the checks ignore their order. The closing semicolon
  // makes a match reach the end of a summary, so a longer one would not pass.
  std::string evidence;
  for (const auto& e : v.evidence) evidence += e.evidence_type + "=" + e.summary + ";";
  EXPECT_NE(evidence.find("command=Command failed: run-tests;"), std::string::npos) << evidence;
  EXPECT_NE(evidence.find("fileChange=File modified: src/Lib.rs;"), std::string::npos) << evidence;
  std::string facts;
  for (const auto& f : v.facts) facts += f.kind + "/" + f.subject + "/" + f.status + "/" + f.polarity + ";";
  // The failed command gives a pending, negative fact under cargo_test, the normalised command
  // line.
  EXPECT_NE(facts.find("runtime/cargo_test/pending/negative;"), std::string::npos) << facts;
  EXPECT_NE(facts.find("codebase/src_lib_rs/verified/positive;"), std::string::npos) << facts;
  EXPECT_NE(facts.find("output/cargo_test/pending/neutral;"), std::string::npos) << facts;
  // Only the verified, high-confidence file fact became task memory.
  ASSERT_EQ(v.memory_entries.size(), 1u);
  // The tags are the fact's kind followed by its subject.
  EXPECT_EQ(v.memory_entries[0].tags, (std::vector<std::string>{"codebase", "src_lib_rs"}));
}

TEST_F(Finalize, FinalisingTwiceReplacesEvidenceAndRecallChunks) {
  start_turn("t1", "1", "go");
  auto request = finish("t1", "1", "Done here.", kRunTests, 0);
  ASSERT_TRUE(qs::finalize_chat_message(storage, request).ok());
  // The three counts are evidence, recall chunks and facts, joined by slashes.
  std::string first_counts =
      q("SELECT (SELECT count(*) FROM kernel_evidence) || '/' || "
        "(SELECT count(*) FROM semantic_memory_fts) || '/' || (SELECT count(*) FROM kernel_facts)");
  ASSERT_TRUE(qs::finalize_chat_message(storage, request).ok());
  EXPECT_EQ(
      q("SELECT (SELECT count(*) FROM kernel_evidence) || '/' || (SELECT count(*) FROM semantic_memory_fts) "
        "|| '/' || (SELECT count(*) FROM kernel_facts)"),
      first_counts);
  // Three evidence rows stand for the reply text, the command and the file change; the plan adds
  // none. The four chunks also include the user prompt, and the three facts are of kinds runtime,
  // codebase and output.
  EXPECT_EQ(first_counts, "3/4/3");
  // Snapshots are history: unlike evidence and chunks, the second run adds one instead of
  // replacing the first.
  EXPECT_EQ(q("SELECT count(*) FROM context_snapshots"), "2");
  // Facts and memory entries cite only evidence that is still stored, not the rows it replaced.
  for (const char* table : {"kernel_facts", "kernel_memory_entries"}) {
    // json_each turns the id list of a row into one row per cited id, so the count is the number
    // of citations whose evidence is gone.
    EXPECT_EQ(q(std::string("SELECT count(*) FROM ") + table +
                " t, json_each(t.source_evidence_ids_json) j WHERE j.value NOT IN (SELECT id FROM "
                "kernel_evidence)"),
              "0")
        << table;
  }
  auto hits = qs::semantic_recall(storage, {"run-tests", std::nullopt, std::nullopt});
  ASSERT_TRUE(hits.ok());
  EXPECT_EQ(hits->size(), 1u);
}

// Fact identity ignores case and surrounding blanks, so turn 2 lands on the row of turn 1 and
// moves its time from 10:01:45Z to 10:02:45Z.
TEST_F(Finalize, StatementsDifferingOnlyInCaseUpdateOneFact) {
  turn("t1", "1", "Build OK");
  turn("t1", "2", "  build ok ");
  EXPECT_EQ(q("SELECT count(*) FROM kernel_facts WHERE kind = 'output'"), "1");
  EXPECT_EQ(q("SELECT updated_at FROM kernel_facts WHERE kind = 'output'"), "2026-12-15T10:02:45Z");
}

// Normalised keys drop non-ASCII letters, so both statements would shrink to the same "command
// succeeded" key. The entry ids need something more to stay apart, or the second entry would
// overwrite the first.
TEST_F(Finalize, ChineseStatementsKeepDistinctMemoryEntries) {
  turn("t1", "1", "完成",
       R"([{"kind":"command","label":"运行测试","command":"npm test","exitCode":0},)"
       R"({"kind":"command","label":"构建项目","command":"npm run build","exitCode":0}])");
  EXPECT_EQ(q("SELECT count(*) FROM kernel_memory_entries"), "2");
}

TEST_F(Finalize, OnlyFinishedAssistantRepliesReachTheKernel) {
  start_turn("t1", "1", "hello");
  auto user = finish("t1", "1", "edited prompt");
  user.message_id = "u1";
  ASSERT_TRUE(qs::finalize_chat_message(storage, user).ok());
  auto unknown = finish("t1", "1", "x");
  unknown.message_id = "nope";
  ASSERT_TRUE(qs::finalize_chat_message(storage, unknown).ok());
  // Message a1 exists, but under t1. The tab is part of the match, so this request finds no
  // message.
  auto other_tab = finish("t9", "1", "x");
  ASSERT_TRUE(qs::finalize_chat_message(storage, other_tab).ok());
  // All three requests succeed and are logged as events, even the two that matched no message.
  EXPECT_EQ(q("SELECT count(*) FROM message_events WHERE event_type = 'finalize'"), "3");
  // These are two strings joined in C++, so "00" means that both counts are zero.
  EXPECT_EQ(q("SELECT count(*) FROM task_packets") + q("SELECT count(*) FROM semantic_memory_fts"), "00");
  EXPECT_EQ(q("SELECT content FROM chat_messages WHERE id = 'u1'"), "edited prompt");
}

// One transaction: a message is finalised and ingested, or not at all.
TEST_F(Finalize, AFailingKernelWriteRollsBackTheWholeFinalise) {
  start_turn("t1", "1", "go");
  // A trigger is part of the database schema, so it also fires on the store's own connection. The
  // plan block in kRunTests makes ingestion reach kernel_plans, where ABORT raises the text
  // expected as the error below.
  RawDb(storage.db_path)
      .exec(
          "CREATE TRIGGER no_plans BEFORE INSERT ON kernel_plans BEGIN SELECT RAISE(ABORT, 'plans are off'); "
          "END");
  auto result = qs::finalize_chat_message(storage, finish("t1", "1", "Done.", kRunTests, 0));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "plans are off");
  EXPECT_EQ(q("SELECT is_streaming FROM chat_messages WHERE id = 'a1'"), "1");
  EXPECT_EQ(q("SELECT count(*) FROM message_events WHERE event_type = 'finalize'"), "0");
  EXPECT_EQ(q("SELECT count(*) FROM context_snapshots") + q("SELECT count(*) FROM task_packets"), "00");
  // The counts are added as numbers here; none can be negative, so a sum of 0 proves that the four
  // tables are empty.
  EXPECT_EQ(q("SELECT (SELECT count(*) FROM kernel_evidence) + (SELECT count(*) FROM kernel_facts) + "
              "(SELECT count(*) FROM kernel_session_refs) + (SELECT count(*) FROM semantic_memory_fts)"),
            "0");
}

TEST_F(Finalize, FactRulesAcrossTurns) {
  const char* fail = R"([{"kind":"command","label":"build","command":"make all","exitCode":2}])";
  const char* pass = R"([{"kind":"command","label":"build","command":"make all","exitCode":0}])";
  // The reply text is empty, so what differs between the turns is the command's outcome. Turns 1
  // to 4 are stamped 10:01:45Z to 10:04:45Z.
  turn("t1", "1", "", fail, 1);
  turn("t1", "2", "", pass, 0);
  RawDb db(storage.db_path);
  // The superseded failure stays in the table as invalidated, and the success that replaced it
  // names its id.
  auto failed_id = db.one("SELECT id FROM kernel_facts WHERE statement = 'Command failed: build'");
  EXPECT_EQ(db.one("SELECT status FROM kernel_facts WHERE statement = 'Command failed: build'"),
            "invalidated");
  EXPECT_EQ(
      db.one(
          "SELECT supersedes_fact_ids_json FROM kernel_facts WHERE statement = 'Command succeeded: build'"),
      "[\"" + failed_id + "\"]");
  // The same success again refreshes the row: merged evidence, newer time.
  turn("t1", "3", "", pass, 0);
  EXPECT_EQ(db.one("SELECT count(*) FROM kernel_facts WHERE statement = 'Command succeeded: build'"), "1");
  // The expected text is the number 2 followed directly by the time: two evidence ids, one from
  // turn 2 and one from turn 3, then 2026-12-15T10:03:45Z.
  EXPECT_EQ(db.one("SELECT json_array_length(source_evidence_ids_json) || updated_at FROM kernel_facts "
                   "WHERE statement = 'Command succeeded: build'"),
            "22026-12-15T10:03:45Z");
  // A failure after the success stays pending beside it.
  turn("t1", "4", "", fail, 1);
  // The failure has the same statement as in turn 1, so the fact that turn 2 invalidated reads
  // pending again.
  EXPECT_EQ(db.one("SELECT status FROM kernel_facts WHERE statement = 'Command failed: build'"), "pending");
  EXPECT_EQ(db.one("SELECT status FROM kernel_facts WHERE statement = 'Command succeeded: build'"),
            "verified");
}

// The snapshot's prompt and turns are read from the conversation's end; they
// must be what the whole conversation gives: the nearest earlier user
// message, and the newest four turns as build_chat_context_turns pairs them.
TEST_F(Finalize, TheSnapshotTakesThePromptAndNewestTurnsOfTheWholeConversation) {
  // u: user, a: finished reply, s: reply still streaming, x: another role; the
  // last letter is the reply that is finalised.
  const char* conversations[] = {"uauauauauaua", "uuauuuaua", "uaauxsaua", "auuaxa", "a", "uasxua"};
  int n = 0;
  for (const std::string letters : conversations) {
    const std::string tab = "tab-" + std::to_string(n++);
    qs::MessageSessionSeed seed;
    seed.terminal_tab_id = tab;
    seed.session = {"session-" + tab, tab, "w1", "/srv/demo", "demo", {}, {}, {}, "c", "u"};
    for (std::size_t i = 0; i < letters.size(); ++i) {
      qs::PersistedChatMessage m;
      m.id = tab + "-" + std::to_string(i);
      m.role = letters[i] == 'u' ? "user" : letters[i] == 'x' ? "system" : "assistant";
      m.cli_id = "claude";
      // Starting at 10 keeps the seconds at two digits, so the times also sort as text; the
      // longest conversation, twelve letters, ends at 10:00:21.
      m.timestamp = "2026-12-15T10:00:" + std::to_string(10 + i) + "Z";
      m.content = m.role + " text " + std::to_string(i);
      // Only messages 0, 3, 6 and so on have raw content, so prompts are taken both from
      // raw_content and from the fallback to content.
      if (i % 3 == 0) m.raw_content = "raw " + m.content;
      m.is_streaming = letters[i] == 's' || i + 1 == letters.size();
      seed.messages.push_back(std::move(m));
    }
    ASSERT_TRUE(qs::append_message_seeds(storage, {seed}).ok());
    auto request = finish(tab, "1", "final reply");
    request.message_id = seed.messages.back().id;
    ASSERT_TRUE(qs::finalize_chat_message(storage, request).ok()) << letters;

    // Applies the finalise to a copy in memory. The expected prompt and turns are then worked out
    // from the whole list, independently of how the store reads its tail.
    auto messages = seed.messages;
    messages.back().is_streaming = false;
    messages.back().raw_content = messages.back().content = "final reply";
    std::string prompt = "Continue work in demo";
    // The decrement in the condition makes the search start just before the finalised reply, and a
    // list of one message is never entered. In "auuaxa" it passes x at 4 and a at 3 and stops at
    // 2, giving "user text 2".
    for (std::size_t i = messages.size() - 1; i-- > 0;) {
      if (messages[i].role == "user") {
        prompt = messages[i].raw_content.value_or(messages[i].content);
        break;
      }
    }
    auto turns = qs::build_chat_context_turns(messages, "claude");
    std::string want;
    // The size test comes first because the subtraction is unsigned and would wrap with fewer than
    // four turns; with six it starts at index 2.
    for (std::size_t i = turns.size() > 4 ? turns.size() - 4 : 0; i < turns.size(); ++i) {
      want += "- [" + turns[i].cli_id + " at " + turns[i].timestamp + "] User: " + turns[i].user_prompt +
              " | Summary: " + qs::single_line_excerpt(turns[i].assistant_reply, 320) + "\n";
    }
    auto view = qs::get_task_kernel(storage, tab);
    ASSERT_TRUE(view.ok() && *view && (*view)->latest_checkpoint) << letters;
    const auto& snapshot = *(*view)->latest_checkpoint;
    EXPECT_EQ(snapshot.source_user_prompt, prompt) << letters;
    std::string got;
    auto at = snapshot.summary.find("Recent shared turns:\n");
    if (at != std::string::npos) {
      // 21 is the length of the heading including its line break. If the heading is missing, got
      // stays empty, which matches only a conversation without turns.
      got = snapshot.summary.substr(at + 21);
      got = got.substr(0, got.find("Latest user request:"));
    }
    EXPECT_EQ(got, want) << letters;
  }
}

TEST(KernelExtraction, EvidenceFactsAndPolarity) {
  auto blocks = qr::read_json_text<qs::BlockList>(
      R"([{"kind":"status","level":"error","text":"Build ERROR"},{"kind":"status","level":"info","text":"All good"},)"
      R"({"kind":"tool","tool":"read","source":"mcp/fs","summary":" "},{"kind":"tool","tool":"grep"},)"
      R"({"kind":"fileChange","path":"src/error.py","diff":"","changeType":"added"},)"
      R"({"kind":"command","label":" ","command":"ls -la"}])");
  ASSERT_TRUE(blocks.ok()) << blocks.error();
  auto evidence = qs::extract_message_evidence("T", "m", "tab", "codex", "", *blocks, "ts");
  auto facts = qs::extract_kernel_facts("T", "codex", "", std::nullopt, evidence, "now");
  // One evidence row for the reply text plus one for each of the six blocks. The empty reply still
  // takes the first place but yields no fact, hence six facts below.
  ASSERT_EQ(evidence.size(), 7u);
  EXPECT_EQ(evidence[0].summary, "");
  std::vector<std::string> got;
  for (const auto& f : facts) {
    got.push_back(f.kind + "|" + f.subject + "|" + f.status + "|" + f.confidence + "|" + f.polarity + "|" +
                  f.statement);
  }
  // The inputs reach the fallbacks: a tool without a source gets the subject general, a blank
  // summary leaves just "Tool read", and a blank label gives way to the command line. A command
  // with neither status nor exit code counts as succeeded.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "risk|general|pending|medium|negative|Status error: Build ERROR",
                     "output|current_turn|inferred|low|neutral|Status info: All good",
                     "decision|mcp_fs|inferred|medium|neutral|Tool read",
                     "decision|general|inferred|medium|neutral|Tool grep",
                     "codebase|src_error_py|verified|high|negative|File added: src/error.py",
                     "runtime|ls_la|verified|high|positive|Command succeeded: ls -la",
                 }));
  EXPECT_EQ(qs::derive_fact_polarity("output", "it is unfixed", "inferred"), "positive");
  // The wording outweighs the status: a verified statement still turns negative here.
  EXPECT_EQ(qs::derive_fact_polarity("output", "Unable to run", "verified"), "negative");
}

}  // namespace
