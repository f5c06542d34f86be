/*
 * Checks the terminal state store end to end: what a save puts into the SQLite tables, what a load
 * makes of them, and how the JSON readers for the page's records word their errors. The usual path
 * is page_state, save_terminal_state, then load_terminal_state, whose JSON is compared as text or
 * read back into records by load_state. Before a load, a test may open the same file with RawDb to
 * look at columns or plant values. Startup notices are held outside any one store, so the test
 * that checks them empties them before it does its damage.
 */
#include <gtest/gtest.h>

#include "platform/reply_bounds.hpp"
#include "platform/startup_notices.hpp"
#include "records/json_text.hpp"
#include "storage/message_store.hpp"
#include "storage/terminal_state_store.hpp"
#include "storage/turn_records.hpp"
#include "storage_test_support.hpp"

namespace qs = quarrow::storage;
namespace qr = quarrow::records;
using quarrow::Error;
using quarrow::Expected;
using storage_test::RawDb;
using storage_test::TempDir;

namespace {

// What the page sends: extra keys, maps out of order, defaulted keys left out.
constexpr const char* kPageState = R"({
  "workspaces": [
    {"id": "w1", "name": "Demo", "rootPath": "/srv/demo", "branch": "main", "currentWriter": "codex",
     "activeAgent": "codex", "dirtyFiles": 3, "failingChecks": 0, "lastSnapshot": null, "customName": "x"},
    {"id": "w2", "name": "Remote", "rootPath": "/r", "locationKind": "ssh", "connectionId": "c1",
     "remotePath": "/r", "locationLabel": "box", "branch": "dev", "currentWriter": "claude",
     "activeAgent": "claude", "dirtyFiles": 0, "failingChecks": 1, "lastSnapshot": "12:00"}
  ],
  "terminalTabs": [
    {"id": "t1", "title": "Tab 1", "workspaceId": "w1", "selectedCli": "codex", "planMode": true,
     "fastMode": false, "modelOverrides": {"gemini": "g", "claude": "c", "codex": "x"},
     "permissionOverrides": {}, "transportSessions": {"codex": {"cliId": "codex", "kind": "codex-app-server"}},
     "draftPrompt": "", "status": "idle", "lastActiveAt": "2026-12-15T10:00:00.000Z", "toolApprovalMode": "ask"},
    ["t2", "Tab 2", "w2", "claude", ["a1", "Agent", null, null], false, true, "high", {}, {"claude": "plan"}, {},
     {"claude": ["m9", "2026", 3]},
     {"id": "h1", "status": "ready", "fromCli": "codex", "toCli": "claude", "createdAt": "now"},
     "draft", [["att", "image", "a.png", null, "data:x"]], "streaming", "later"]
  ],
  "activeTerminalTabId": "t2",
  "chatSessions": {}
})";

// What kPageState must load as, byte for byte. The unknown customName and toolApprovalMode are
// gone, the absent locationKind of w1 has become local, other absent fields are null or empty, map
// keys are sorted (claude, codex, gemini), and t2, sent as an array of 17 values, comes back as an
// object. A field added to one of these records changes this text.
constexpr const char* kLoadedState =
    R"({"workspaces":[{"id":"w1","name":"Demo","rootPath":"/srv/demo","locationKind":"local","connectionId":null,)"
    R"("remotePath":null,"locationLabel":null,"branch":"main","currentWriter":"codex","activeAgent":"codex",)"
    R"("dirtyFiles":3,"failingChecks":0,"lastSnapshot":null},{"id":"w2","name":"Remote","rootPath":"/r",)"
    R"("locationKind":"ssh","connectionId":"c1","remotePath":"/r","locationLabel":"box","branch":"dev",)"
    R"("currentWriter":"claude","activeAgent":"claude","dirtyFiles":0,"failingChecks":1,"lastSnapshot":"12:00"}],)"
    R"("terminalTabs":[{"id":"t1","title":"Tab 1","workspaceId":"w1","selectedCli":"codex","selectedAgent":null,)"
    R"("planMode":true,"fastMode":false,"effortLevel":null,"modelOverrides":{"claude":"c","codex":"x","gemini":"g"},)"
    R"("permissionOverrides":{},"transportSessions":{"codex":{"cliId":"codex","kind":"codex-app-server",)"
    R"("threadId":null,"turnId":null,"model":null,"permissionMode":null,"contextWindowTokens":null,)"
    R"("lastSyncAt":null}},"contextBoundariesByCli":{},"handoff":null,"draftPrompt":"","draftAttachments":[],)"
    R"("status":"idle","lastActiveAt":"2026-12-15T10:00:00.000Z"},{"id":"t2","title":"Tab 2","workspaceId":"w2",)"
    R"("selectedCli":"claude","selectedAgent":{"id":"a1","name":"Agent","prompt":null,"icon":null},)"
    R"("planMode":false,"fastMode":true,"effortLevel":"high","modelOverrides":{},)"
    R"("permissionOverrides":{"claude":"plan"},"transportSessions":{},"contextBoundariesByCli":{"claude":)"
    R"({"lastSeenMessageId":"m9","lastSeenAt":"2026","lastCompactedSummaryVersion":3,)"
    R"("workingMemorySnapshot":null}},"handoff":{"id":"h1","status":"ready","fromCli":"codex","toCli":"claude",)"
    R"("summary":null,"error":null,"createdAt":"now"},"draftPrompt":"draft","draftAttachments":[{"id":"att",)"
    R"("kind":"image","fileName":"a.png","mediaType":null,"source":"data:x","displayPath":null}],)"
    R"("status":"streaming","lastActiveAt":"later"}],"activeTerminalTabId":"t2","chatSessions":{}})";

// ASSERT needs a function that returns void, so a failed read is recorded with EXPECT and the test
// goes on with an empty state. fresh handles a failed open in the same way.
qs::PersistedTerminalState page_state() {
  auto state = qr::read_json_text<qs::PersistedTerminalState>(kPageState);
  EXPECT_TRUE(state.ok()) << state.error();
  return state.ok() ? *state : qs::PersistedTerminalState{};
}

qs::TerminalStorage fresh(const TempDir& dir) {
  auto storage = qs::open_terminal_storage(dir.file("terminal-state.db"));
  EXPECT_TRUE(storage.ok());
  return storage.ok() ? *storage : qs::TerminalStorage{};
}

// Folds a failure into the returned text, so a comparison with the expected JSON fails and prints
// the error.
std::string loaded_json(const qs::TerminalStorage& storage) {
  auto loaded = qs::load_terminal_state(storage);
  if (!loaded.ok()) return "error: " + loaded.error();
  return loaded->json;
}

// The loaded state read back as records.
Expected<std::optional<qs::PersistedTerminalState>> load_state(const qs::TerminalStorage& storage) {
  // Two steps can fail, the load and the reading of its JSON, and both come back through one
  // Expected. Success may still hold an empty optional, when the load answered null, so callers
  // test ok() and then the value.
  auto loaded = qs::load_terminal_state(storage);
  if (!loaded.ok()) return Error{loaded.error()};
  return qr::read_json_text<std::optional<qs::PersistedTerminalState>>(loaded->json);
}

TEST(TerminalState, PageStateRoundTripsWithDefaultsFilled) {
  TempDir dir;
  auto storage = fresh(dir);
  // A new store holds no state, which loads as null rather than as a state with empty lists.
  EXPECT_EQ(loaded_json(storage), "null");
  ASSERT_TRUE(qs::save_terminal_state(storage, page_state()).ok());
  EXPECT_EQ(loaded_json(storage), kLoadedState);

  RawDb db(storage.db_path);
  // In SQLite || joins text and IS NULL gives 1 or 0. So 111[] says that agent, hand-over and
  // effort level are SQL NULL, while the empty attachment list is stored as [].
  EXPECT_EQ(
      db.one("SELECT (selected_agent_json IS NULL) || (handoff_json IS NULL) || (effort_level IS NULL) || "
             "draft_attachments_json FROM terminal_tabs WHERE id = 't1'"),
      "111[]");
  // The page sent gemini first; the keys are already sorted in the stored column, not just in the
  // loaded JSON.
  EXPECT_EQ(db.one("SELECT model_overrides_json FROM terminal_tabs WHERE id = 't1'"),
            R"({"claude":"c","codex":"x","gemini":"g"})");
  // Id, plan flag, fast flag and order run together: t1 with 1, 0, 0 gives t1100, and t2 with 0,
  // 1, 1 gives t2011.
  EXPECT_EQ(db.one("SELECT group_concat(id || plan_mode || fast_mode || tab_order, ',') FROM terminal_tabs"),
            "t1100,t2011");
  // Length 19 followed by position 0: a stamp as wide as YYYY-MM-DD HH:MM:SS and without the T of
  // the ISO form.
  EXPECT_EQ(db.one("SELECT length(updated_at) || instr(updated_at, 'T') FROM terminal_state_meta"), "190");

  // Saving again in another order renumbers; the workspace id lookup sees the same record.
  auto state = page_state();
  // A tab's order is its place in the vector at the time of the save, so after the swap t2 gets 0
  // and t1 gets 1.
  std::swap(state.terminal_tabs[0], state.terminal_tabs[1]);
  ASSERT_TRUE(qs::save_terminal_state(storage, state).ok());
  // The inner ORDER BY lists the tabs by id, so the expected text does not depend on how the rows
  // lie in the table.
  EXPECT_EQ(
      db.one("SELECT group_concat(id || tab_order, ',') FROM (SELECT * FROM terminal_tabs ORDER BY id)"),
      "t11,t20");
  auto w2 = qs::load_workspace_ref_by_id(storage, "w2");
  ASSERT_TRUE(w2.ok() && *w2);
  EXPECT_EQ(qr::to_json_compact(**w2), qr::to_json_compact(state.workspaces[1]));
  // An unknown id is answered with success and an empty optional, not with an error.
  auto missing = qs::load_workspace_ref_by_id(storage, "nope");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(*missing);
}

TEST(TerminalState, WhatMakesALoadAbsent) {
  TempDir dir;
  auto storage = fresh(dir);
  RawDb db(storage.db_path);
  // The meta row names an active tab, but there are no tabs, workspaces or conversations, so the
  // row alone does not make a state and the answer stays null.
  db.exec("INSERT INTO terminal_state_meta VALUES (1, 'ghost', 'x')");
  EXPECT_EQ(loaded_json(storage), "null");
  db.exec("DELETE FROM terminal_state_meta");
  // One workspace is enough for a state, even with the meta row deleted. Tabs and conversations
  // then read as empty and the active tab as none.
  db.exec(
      "INSERT INTO workspaces (id, name, root_path, branch, current_writer, active_agent, dirty_files, "
      "failing_checks, workspace_order) VALUES ('w', 'n', '/', 'b', 'c', 'a', -4, 0, 0)");
  auto loaded = load_state(storage);
  ASSERT_TRUE(loaded.ok() && *loaded);
  EXPECT_TRUE((*loaded)->terminal_tabs.empty() && (*loaded)->chat_sessions.empty());
  EXPECT_FALSE((*loaded)->active_terminal_tab_id);
  EXPECT_EQ((*loaded)->workspaces.at(0).dirty_files, 0u);  // negative reads as 0
}

// A tab row whose JSON columns hold what the page never wrote.
struct ColumnCase {
  const char* column;
  // Put into the UPDATE as it stands, so a text value brings its own SQL quotes.
  const char* sql_value;
  const char* field_json;  // the field as loaded
};

TEST(TerminalState, BadJsonColumnsFallBackAndTheLoadSucceeds) {
  // The values differ in what is wrong: JSON null, a wrong type inside, a required key left out,
  // an array where a map belongs, and text that is no JSON. In a map one bad value, such as the
  // number 5 for codex, empties the whole map.
  const ColumnCase cases[] = {
      {"selected_agent_json", "'null'", R"("selectedAgent":null)"},
      {"selected_agent_json", "'{\"id\":1}'", R"("selectedAgent":null)"},
      {"handoff_json", "'{\"id\":\"h\"}'", R"("handoff":null)"},
      {"model_overrides_json", "'[]'", R"("modelOverrides":{})"},
      {"model_overrides_json", "'{\"codex\":5}'", R"("modelOverrides":{})"},
      {"transport_sessions_json", "'{\"codex\":{\"cliId\":\"codex\"}}'", R"("transportSessions":{})"},
      {"context_boundaries_by_cli_json", "'{}'", R"("contextBoundariesByCli":{})"},
      {"context_boundaries_by_cli_json", "'not json'", R"("contextBoundariesByCli":{})"},
      {"draft_attachments_json", "'[{\"kind\":\"image\",\"fileName\":\"a\",\"source\":\"s\"}]'",
       R"("draftAttachments":[])"},
  };
  for (const auto& c : cases) {
    // A new directory and store for each case, so the damage of one cannot carry over to the next.
    TempDir dir;
    auto storage = fresh(dir);
    auto state = page_state();
    // Keeps t1 alone, so the UPDATE needs no WHERE and the field searched for can only come from
    // that tab.
    state.terminal_tabs.resize(1);
    ASSERT_TRUE(qs::save_terminal_state(storage, state).ok());
    RawDb(storage.db_path).exec(std::string("UPDATE terminal_tabs SET ") + c.column + " = " + c.sql_value);
    std::string json = loaded_json(storage);
    EXPECT_NE(json.find(c.field_json), std::string::npos) << c.column << " = " << c.sql_value << "\n" << json;
  }
}

// Two tabs of a project; the second holds three messages. Each case damages
// one stored value of one row as no writer of ours would: the load goes on,
// only that value reads as its nearest value or fallback, the notice names the
// row's tab or project, and a row whose id is gone is the only thing left out.
TEST(TerminalState, OneBadValueCostsOnlyThatValue) {
  struct Case {
    const char* update;  // the damage, as SQL
    const char* loaded;  // the damaged row's field as loaded ("" for a row left out)
    const char* named;   // the start of the notice
  };
  // Numbers of the wrong type or out of range become null, but a negative duration becomes 0, the
  // nearest value. Unknown words fall back to a default, as robot does to assistant and busy to
  // idle. A blob is taken as text: X'3132' reads as 12 and X'ff' as U+FFFD. The text '7' reads as
  // the number and brings no notice. The other notices open with the tab's title, the project's
  // name or, for the row without an id, the table.
  const Case cases[] = {
      {"UPDATE chat_messages SET exit_code = 4294967296 WHERE id = 'b2'", R"("exitCode":null)",
       "标签页「Beta」"},
      {"UPDATE chat_messages SET exit_code = 'boom' WHERE id = 'b2'", R"("exitCode":null)", "标签页「Beta」"},
      {"UPDATE chat_messages SET exit_code = 2.5 WHERE id = 'b2'", R"("exitCode":null)", "标签页「Beta」"},
      {"UPDATE chat_messages SET exit_code = '7' WHERE id = 'b2'", R"("exitCode":7)", ""},
      {"UPDATE chat_messages SET duration_ms = 'long' WHERE id = 'b2'", R"("durationMs":null)",
       "标签页「Beta」"},
      {"UPDATE chat_messages SET duration_ms = -5 WHERE id = 'b2'", R"("durationMs":0)", "标签页「Beta」"},
      {"UPDATE chat_messages SET prompt_tokens = X'00' WHERE id = 'b2'", R"("promptTokens":null)",
       "标签页「Beta」"},
      {"UPDATE chat_messages SET total_tokens = 1e300 WHERE id = 'b2'", R"("totalTokens":null)",
       "标签页「Beta」"},
      {"UPDATE chat_messages SET is_streaming = 'yes' WHERE id = 'b2'", R"("isStreaming":false)",
       "标签页「Beta」"},
      {"UPDATE chat_messages SET role = 'robot' WHERE id = 'b2'", R"("role":"assistant")", "标签页「Beta」"},
      {"UPDATE chat_messages SET content_format = 'fancy' WHERE id = 'b2'", R"("contentFormat":null)",
       "标签页「Beta」"},
      {"UPDATE chat_messages SET timestamp = X'3132' WHERE id = 'b2'", R"("timestamp":"12")",
       "标签页「Beta」"},
      {"UPDATE chat_messages SET id = NULL WHERE id = 'b2'", "", "存储表 chat_messages"},
      {"UPDATE terminal_tabs SET plan_mode = 'yes' WHERE id = 't2'", R"("planMode":false)", "标签页「Beta」"},
      {"UPDATE terminal_tabs SET status = 'busy' WHERE id = 't2'", R"("status":"idle")", "标签页「Beta」"},
      {"UPDATE terminal_tabs SET draft_prompt = X'6869' WHERE id = 't2'", R"("draftPrompt":"hi")",
       "标签页「Beta」"},
      {"UPDATE workspaces SET dirty_files = 'many' WHERE id = 'w1'", R"("dirtyFiles":null)", "项目「Demo」"},
      {"UPDATE workspaces SET location_kind = 'cloud' WHERE id = 'w1'", R"("locationKind":"local")",
       "项目「Demo」"},
      {"UPDATE conversation_sessions SET updated_at = X'ff' WHERE terminal_tab_id = 't2'",
       "\"updatedAt\":\"\xEF\xBF\xBD\"", "标签页「Beta」"},
  };
  // Exit code, duration and two token counts are set, so a null in one of those four fields of the
  // loaded JSON can come only from the damaged row.
  auto message = [](const char* id, const char* text) {
    qs::PersistedChatMessage m;
    m.id = id;
    m.role = "assistant";
    m.timestamp = "2026-12-15T10:00:00.000Z";
    m.content = text;
    m.exit_code = 0;
    m.duration_ms = 10;
    m.prompt_tokens = 1;
    m.total_tokens = 2;
    return m;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.update);
    TempDir dir;
    auto storage = fresh(dir);
    auto state = page_state();
    // One workspace is kept, and the second tab is moved to it below so that it does not point at
    // the dropped w2. The titles matter too: the expected notices name Beta and Demo.
    state.workspaces.resize(1);
    state.terminal_tabs[0].title = "Alpha";
    state.terminal_tabs[1].title = "Beta";
    state.terminal_tabs[1].workspace_id = "w1";
    ASSERT_TRUE(qs::save_terminal_state(storage, state).ok());
    qs::MessageEventsAppendRequest append;
    for (const char* tab : {"t1", "t2"}) {
      qs::MessageSessionSeed seed;
      seed.terminal_tab_id = tab;
      seed.session = {std::string("s-") + tab, tab, "w1", "/srv/demo", "Demo", {}, {}, {}, "c", "u"};
      if (std::string(tab) == "t1") {
        seed.messages = {message("a1", "alpha")};
      } else {
        // The row to be damaged, b2, has a neighbour on either side, so losing more than that row
        // would show in the ids.
        seed.messages = {message("b1", "one"), message("b2", "two"), message("b3", "three")};
      }
      append.seeds.push_back(seed);
    }
    ASSERT_TRUE(qs::append_chat_messages(storage, append).ok());
    (void)quarrow::take_startup_notices();
    // The notices were emptied just before, so those taken after the loads come from this damage
    // and not from the save or the append.
    RawDb(storage.db_path).exec(c.update);

    // Two ways to load: without a limit, and with the newest 60 messages. Both must treat the
    // damage alike.
    for (std::optional<std::uint32_t> newest :
         {std::optional<std::uint32_t>(), std::optional<std::uint32_t>(60)}) {
      auto loaded = qs::load_terminal_state(storage, newest);
      ASSERT_TRUE(loaded.ok()) << loaded.error();
      auto read = qr::read_json_text<std::optional<qs::PersistedTerminalState>>(loaded->json);
      ASSERT_TRUE(read.ok() && *read) << read.error();
      const auto& st = **read;
      ASSERT_EQ(st.workspaces.size(), 1u);
      ASSERT_EQ(st.terminal_tabs.size(), 2u);
      // The active tab is the damaged one, so the first screen's load reads it too.
      std::string ids;
      for (const auto& m : st.chat_sessions.at("t2").messages) ids += m.id + " ";
      // An empty loaded string marks the case where the row itself is lost: b2 is left out and the
      // other two keep their order.
      EXPECT_EQ(ids, std::string(*c.loaded ? "b1 b2 b3 " : "b1 b3 "));
      // Just the load without a limit is held to bringing the messages of t1, which is not the
      // active tab.
      if (!newest) {
        EXPECT_EQ(st.chat_sessions.at("t1").messages.size(), 1u);
      }
      // For the left-out row the searched text is empty and is found in any string, so the check
      // on the ids carries that case.
      EXPECT_NE(loaded->json.find(c.loaded), std::string::npos) << loaded->json;
    }
    // Gathers what both loads reported; the first notice is enough to tell which row was named.
    const auto notices = quarrow::take_startup_notices();
    if (*c.named) {
      ASSERT_FALSE(notices.empty());
      EXPECT_TRUE(notices.front().starts_with(c.named)) << notices.front();
    } else {
      // The streamed front() runs only when the check fails, that is when there is a notice to
      // print. On an empty list it is not evaluated.
      EXPECT_TRUE(notices.empty()) << notices.front();
    }
  }
}

// An order at the top of its range is a place like any other: later
// messages still go after it.
TEST(TerminalState, AnOrderAtTheTopOfItsRangeDoesNotStopLaterWrites) {
  TempDir dir;
  auto storage = fresh(dir);
  // Builds a request for the same session s1 that holds just the given new ids. Messages stored
  // earlier are not repeated, so the place of a new one has to be worked out from the table.
  auto seed_of = [](std::vector<std::string> ids) {
    qs::MessageSessionSeed seed;
    seed.terminal_tab_id = "t1";
    seed.session = {"s1", "t1", "w", "/", "p", {}, {}, {}, "c", "u"};
    for (const auto& id : ids) {
      qs::PersistedChatMessage m;
      m.id = id;
      m.role = "user";
      m.timestamp = "ts";
      m.content = id;
      seed.messages.push_back(m);
    }
    return qs::MessageEventsAppendRequest{{seed}};
  };
  ASSERT_TRUE(qs::append_chat_messages(storage, seed_of({"m1", "m2"})).ok());
  RawDb db(storage.db_path);
  // This is 2^63-1, the largest integer SQLite stores. One more would overflow, so m3 cannot
  // simply take the highest order plus one.
  db.exec("UPDATE chat_messages SET message_order = 9223372036854775807 WHERE id = 'm2'");
  // Two calls instead of one: m4 has to find its place after whatever the first call did to place
  // m3.
  for (const char* id : {"m3", "m4"}) {
    auto appended = qs::append_chat_messages(storage, seed_of({id}));
    ASSERT_TRUE(appended.ok()) << appended.error();
  }
  // SQLite sorts text after numbers, so the highest order is now a word that has no next number.
  // The append of m5 must still succeed and put it last.
  db.exec("UPDATE chat_messages SET message_order = 'late' WHERE id = 'm4'");
  ASSERT_TRUE(qs::append_chat_messages(storage, seed_of({"m5"})).ok());
  auto session = qs::load_terminal_session(storage, "t1");
  ASSERT_TRUE(session.ok() && *session) << session.error();
  std::string ids;
  for (const auto& m : (*session)->messages) ids += m.id;
  EXPECT_EQ(ids, "m1m2m3m4m5");
}

TEST(TerminalState, SaveIsAllOrNothingAndLeavesConversationsAlone) {
  TempDir dir;
  auto storage = fresh(dir);
  ASSERT_TRUE(qs::save_terminal_state(storage, page_state()).ok());
  RawDb db(storage.db_path);
  // The conversation is planted beside the saved state, to see that neither a failed save nor an
  // empty one touches it.
  db.exec(
      "INSERT INTO conversation_sessions (id, terminal_tab_id, workspace_id, project_root, project_name, "
      "created_at, updated_at) VALUES ('s1', 't1', 'w1', '/', 'p', 'c', 'u')");
  db.exec(
      "INSERT INTO chat_messages (id, session_id, terminal_tab_id, message_order, role, timestamp, content, "
      "is_streaming) VALUES ('m1', 's1', 't1', 0, 'user', 'ts', 'hi', 0)");

  auto broken = page_state();
  // Two tabs now share the id t1, which breaks the unique key of terminal_tabs and makes the save
  // fail.
  broken.terminal_tabs[1].id = broken.terminal_tabs[0].id;
  auto failed = qs::save_terminal_state(storage, broken);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("UNIQUE constraint failed: terminal_tabs.id"), std::string::npos)
      << failed.error();
  // Compares up to the first workspace's name and no further: the planted conversation means
  // chatSessions is no longer empty, so the full text would differ from kLoadedState.
  EXPECT_EQ(loaded_json(storage).substr(0, 40), std::string(kLoadedState).substr(0, 40));
  // Both tabs of the earlier save are still there, so the failed one neither removed nor replaced
  // them.
  EXPECT_EQ(db.one("SELECT count(*) FROM terminal_tabs"), "2");

  // An empty state is a real save: it removes the tabs and workspaces and sets the active tab to
  // NULL in the meta row.
  ASSERT_TRUE(qs::save_terminal_state(storage, qs::PersistedTerminalState{}).ok());
  EXPECT_EQ(db.one("SELECT count(*) FROM terminal_tabs") + db.one("SELECT count(*) FROM workspaces"), "00");
  EXPECT_EQ(db.one("SELECT COALESCE(active_terminal_tab_id, 'NULL') FROM terminal_state_meta WHERE id = 1"),
            "NULL");
  // Two counts joined as text: one message and one session, kept although the tab they name has
  // been removed.
  EXPECT_EQ(
      db.one("SELECT count(*) FROM chat_messages") + db.one("SELECT count(*) FROM conversation_sessions"),
      "11");
  // With no tabs and no workspaces left, the conversation by itself keeps the load from being
  // null.
  auto loaded = load_state(storage);
  ASSERT_TRUE(loaded.ok() && *loaded);
  EXPECT_EQ((*loaded)->chat_sessions.at("t1").messages.at(0).content, "hi");
}

TEST(TerminalState, SessionsAndMessagesReadBack) {
  TempDir dir;
  auto storage = fresh(dir);
  RawDb db(storage.db_path);
  // These rows tell the rules apart. m1 names another tab but belongs to s1, while x names tb but
  // belongs to s9. The rows are inserted as m3, m1, m2 and their timestamps sort as m3, m2, m1, so
  // only message_order gives m1, m2, m3. tb is inserted before ta.
  db.exec(R"sql(
    INSERT INTO conversation_sessions (id, terminal_tab_id, workspace_id, project_root, project_name,
      compacted_summaries_json, last_compacted_at, created_at, updated_at)
      VALUES ('s1', 'tb', 'w', '/', 'p', 'garbage', NULL, 'c', 'u'), ('s2', 'ta', 'w', '/', 'p', '[]', 'x', 'c', 'u');
    INSERT INTO chat_messages (id, session_id, terminal_tab_id, message_order, role, timestamp, content, blocks_json,
      attachments_json, is_streaming, exit_code) VALUES
      ('m3', 's1', 'tb', 3, 'assistant', 'a', 'three', '[{"kind":"nope"}]', '{}', 1, -1),
      ('m1', 's1', 'other', 1, 'user', 'z', 'one', 'null', '[]', 0, NULL),
      ('m2', 's1', 'tb', 2, 'assistant', 'b', 'two', '[]', '[]', 0, NULL),
      ('x', 's9', 'tb', 0, 'user', 'b', 'not mine', NULL, '[]', 0, NULL);
  )sql");
  // The session is found by its tab and the messages by their session id, so m1 is included and x
  // is not.
  auto session = qs::load_terminal_session(storage, "tb");
  ASSERT_TRUE(session.ok() && *session) << session.error();
  const auto& m = (*session)->messages;
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].id + m[1].id + m[2].id, "m1m2m3");
  EXPECT_FALSE(m[0].blocks);                         // text null
  EXPECT_TRUE(m[1].blocks && m[1].blocks->empty());  // "[]"
  EXPECT_FALSE(m[2].blocks);                         // unknown kind
  // The attachments column of m3 holds an object where a list belongs. It reads as an empty list,
  // and the row keeps its other values.
  EXPECT_TRUE(m[2].attachments.empty() && m[2].is_streaming);
  EXPECT_EQ(m[2].exit_code, -1);
  EXPECT_TRUE((*session)->compacted_summaries.empty());

  // No session has an empty tab id, so the answer is success with nothing in it.
  auto none = qs::load_terminal_session(storage, "");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);

  auto loaded = load_state(storage);
  ASSERT_TRUE(loaded.ok() && *loaded);
  // The keys are joined without a separator: ta, then tb, the reverse of the order in which the
  // sessions were inserted.
  std::string keys;
  for (const auto& [k, v] : (*loaded)->chat_sessions) keys += k;
  EXPECT_EQ(keys, "tatb");

  // The low 32 bits of 2^32 are zero, so cutting the value down to 32 bits would give 0, a
  // plausible exit code. It has to read as no value instead, and the session still loads.
  db.exec("UPDATE chat_messages SET exit_code = 4294967296 WHERE id = 'm2'");
  auto out_of_range = qs::load_terminal_session(storage, "tb");
  ASSERT_TRUE(out_of_range.ok() && *out_of_range) << out_of_range.error();
  EXPECT_EQ((*out_of_range)->messages.at(1).exit_code, std::nullopt);
}

// 64-bit FNV-1a, to pin a long reply without storing it.
std::string fnv1a(const std::string& text) {
  // The algorithm's standard starting value; the multiplier below is its matching prime. A pinned
  // checksum depends on both.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  // Reading bytes as unsigned matters outside ASCII. Where char is signed, 0xC3 would widen to a
  // 64-bit value with its upper bits set, and the hash would differ between platforms.
  for (unsigned char c : text) {
    hash ^= c;
    // Unsigned multiplication wraps modulo 2^64, which the algorithm relies on.
    hash *= 0x100000001b3ULL;
  }
  // Sixteen hex digits and the closing zero. The 016 in the format keeps leading zeros, so the
  // result has a fixed length.
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
  return out;
}

// A store holding what the writers store and what they never would: escapes,
// other scripts, bad JSON columns, out-of-range counts, tied message orders.
void fill_varied_store(const qs::TerminalStorage& storage) {
  // A failed ASSERT leaves this helper but not the test that called it, which then goes on with a
  // store that is not fully filled.
  ASSERT_TRUE(qs::save_terminal_state(storage, page_state()).ok());
  const char* blocks[] = {
      R"([{"kind":"text","text":"see \"this\"\n\ttab","format":"markdown"}])",
      R"([{"kind":"command","label":"run-tests","command":"cargo test","status":"failed","exitCode":101,)"
      R"("output":"boom\u0001"},{"kind":"fileChange","path":"src/é.rs","diff":"+a","changeType":"added"}])",
      R"([{"kind":"plan","text":"1. fix"},{"kind":"status","level":"error","text":"Build ERROR"},)"
      R"({"kind":"tool","tool":"read","source":"mcp/fs"}])",
      "[]",
  };
  std::vector<qs::MessageSessionSeed> seeds;
  for (int tab = 0; tab < 4; ++tab) {
    qs::MessageSessionSeed seed;
    // Gives tab-é-0, Tab-1, tab-é-2 and Tab-3, which brings letter case and a non-ASCII letter
    // into the order of the conversations. The SQL at the end relies on these names.
    seed.terminal_tab_id = std::string(tab % 2 ? "Tab-" : "tab-\xC3\xA9-") + std::to_string(tab);
    seed.session = {"session-" + std::to_string(tab),
                    seed.terminal_tab_id,
                    "w1",
                    "/srv/demo",
                    "d\"emo",
                    {},
                    {},
                    {},
                    "c",
                    "u"};
    // Remainders of i decide which optional fields a message has, so they occur present and absent
    // in many combinations. Nothing here comes from a clock or a random source, because the loaded
    // result is pinned byte by byte.
    for (int i = 0; i < 40; ++i) {
      qs::PersistedChatMessage m;
      m.id = seed.terminal_tab_id + "-m" + std::to_string(i);
      m.role = i % 2 ? "assistant" : "user";
      m.cli_id = i % 3 ? std::optional<std::string>("codex") : std::nullopt;
      // Seconds run from 10 to 49 and so keep two digits.
      m.timestamp = "2026-12-15T10:00:" + std::to_string(10 + i) + "Z";
      // Holds what JSON must escape (line break, quotes, backslash), then Chinese text and a
      // four-byte emoji.
      m.content =
          "line " + std::to_string(i) + "\nwith \"quotes\", \\ and \xE6\xB5\x8B\xE8\xAF\x95 \xF0\x9F\x99\x82";
      if (i % 4 == 1) m.raw_content = "**raw** " + std::to_string(i);
      if (i % 2) {
        auto list = qr::read_json_text<qs::BlockList>(blocks[i % 4]);
        ASSERT_TRUE(list.ok()) << list.error();
        m.blocks = *list;
        // Gives -1, 0 or 1, for instance at i = 3, 1 and 5.
        m.exit_code = i % 3 - 1;
        m.duration_ms = 1000u * i;
        m.total_tokens = 7u * i;
        m.content_format = "markdown";
      }
      if (i % 5 == 0)
        m.attachments = {{"att-" + std::to_string(i), "image", "a.png", "image/png", "data:x", {}}};
      // Multiples of 7 include m7, whose agent column is overwritten with the text null below. In
      // the same way m3 has blocks and m5 has an attachment to lose, so the damage replaces real
      // values.
      if (i % 7 == 0) m.selected_agent = qs::SelectedCustomAgent{"a1", "Agent", std::nullopt, std::nullopt};
      m.is_streaming = i == 39;
      seed.messages.push_back(std::move(m));
    }
    seeds.push_back(std::move(seed));
  }
  ASSERT_TRUE(qs::append_message_seeds(storage, seeds).ok());
  // Has to follow the append, since it changes rows by the ids written there. In Tab-1-m9 one
  // count is negative and the other is 2^63-1, the largest integer SQLite stores.
  RawDb(storage.db_path).exec(R"sql(
    UPDATE chat_messages SET blocks_json = 'not json' WHERE id = 'Tab-1-m3';
    UPDATE chat_messages SET attachments_json = '{bad' WHERE id = 'Tab-1-m5';
    UPDATE chat_messages SET selected_agent_json = 'null' WHERE id = 'Tab-1-m7';
    UPDATE chat_messages SET prompt_tokens = -5, completion_tokens = 9223372036854775807 WHERE id = 'Tab-1-m9';
    UPDATE chat_messages SET message_order = 4 WHERE id = 'Tab-3-m5';
    UPDATE conversation_sessions SET compacted_summaries_json = 'garbage' WHERE id = 'session-2';
    UPDATE terminal_tabs SET model_overrides_json = '{"codex":5}' WHERE id = 't1';
    UPDATE workspaces SET dirty_files = -3 WHERE id = 'w2';
  )sql");
}

TEST(TerminalState, AVariedStoreLoadsToTheSameBytesAsBefore) {
  TempDir dir;
  auto storage = fresh(dir);
  fill_varied_store(storage);
  const std::string json = loaded_json(storage);
  // The bytes the record-by-record loader wrote before it streamed.
  EXPECT_EQ(json.size(), 86935u);
  // Catches a change that keeps the size. Both numbers hold from run to run because the save time
  // in terminal_state_meta is not part of the JSON. A deliberate change to the output or to
  // fill_varied_store needs new values here.
  EXPECT_EQ(fnv1a(json), "db47cd18f88a2682");
}

// Text that is not well-formed UTF-8 never reaches a reply, and never hides
// the row: each bad sequence reads as U+FFFD (as the writer of every page
// frame replaces it) and the rest of the row loads.
TEST(TerminalState, MalformedUtf8ReadsWithReplacement) {
  const std::string rep = "\xEF\xBF\xBD";
  // The number of marks depends on where a sequence stops being possible. E2 82 is a good start
  // cut off by b, so it counts once. ED cannot be followed by A0, nor F4 by 90, and C0 starts no
  // character, so there each byte counts alone: three, four and two marks.
  const std::pair<const char*, std::string> cases[] = {
      {"'68692e'", "hi."},
      {"'f09f9982'", "\xF0\x9F\x99\x82"},             // U+1F642, four bytes
      {"'eda080'", rep + rep + rep},                  // a surrogate
      {"'c0af'", rep + rep},                          // overlong "/"
      {"'61f4908080'", "a" + rep + rep + rep + rep},  // above U+10FFFF
      {"'80'", rep},                                  // a stray continuation byte
      {"'e28262'", rep + "b"},                        // cut short
  };
  for (const auto& [hex, read] : cases) {
    TempDir dir;
    auto storage = fresh(dir);
    RawDb db(storage.db_path);
    // Messages are reached through their session, so without this row the load would find no
    // conversation.
    db.exec(
        "INSERT INTO conversation_sessions (id, terminal_tab_id, workspace_id, project_root, project_name, "
        "created_at, updated_at) VALUES ('s1', 't1', 'w', '/', 'p', 'c', 'u')");
    // CAST turns the blob into a text value with the same bytes, so malformed UTF-8 gets into a
    // text column. The quotes of the X literal come with the hex strings in the table.
    db.exec(std::string("INSERT INTO chat_messages (id, session_id, terminal_tab_id, message_order, role, "
                        "timestamp, content, is_streaming) VALUES ('m1', 's1', 't1', 0, 'user', 'ts', "
                        "CAST(X") +
            hex + " AS TEXT), 0)");
    auto session = qs::load_terminal_session(storage, "t1");
    ASSERT_TRUE(session.ok()) << hex << ": " << session.error();
    ASSERT_TRUE(*session) << hex;
    ASSERT_EQ((*session)->messages.size(), 1u) << hex;
    EXPECT_EQ((*session)->messages[0].content, read) << hex;
    // Reads the same row through the load of the whole state, where the check covers the complete
    // reply and not just one field.
    auto state = qs::load_terminal_state(storage);
    ASSERT_TRUE(state.ok()) << hex << ": " << state.error();
    EXPECT_TRUE(quarrow::records::is_well_formed_utf8(state->json)) << hex;
  }
}

// Reader messages of the page-facing records (parsed-value form, as commands receive them).
TEST(TerminalRecords, ReaderErrors) {
  struct Case {
    const char* json;
    const char* error;
  };
  // The required keys of a tab except modelOverrides, without braces. On its own it gives the
  // missing-field error; the other object cases add that key and then something else that is
  // wrong.
  const std::string tab =
      R"("id":"t","title":"T","workspaceId":"w","selectedCli":"codex","planMode":true,"fastMode":false,)"
      R"("permissionOverrides":{},"transportSessions":{},"draftPrompt":"","status":"idle","lastActiveAt":"x")";
  // Wraps tabs and sessions in a state, so the error of a nested record has to come out through
  // the outer reader with its wording unchanged.
  auto state = [](const std::string& tabs, const char* sessions = "{}") {
    return std::string(R"({"workspaces":[],"terminalTabs":[)") + tabs + R"(],"chatSessions":)" + sessions +
           "}";
  };
  // Pairs of input and expected message, where ok means the text reads and an empty message
  // accepts any error. The length in an array error is the position where a required item is not
  // there: a workspace of four items is reported as 7, because the next three (connectionId,
  // remotePath, locationLabel) may be absent and branch may not.
  const std::string cases_json[][2] = {
      {state("{" + tab + "}"), "missing field `modelOverrides`"},
      {state("{" + tab + R"(,"modelOverrides":{},"draftAttachments":null})"),
       "invalid type: null, expected a sequence"},
      {state("{" + tab + R"(,"modelOverrides":{},"planMode":1})"), ""},
      {state(R"([1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16])"), "invalid type: integer `1`, expected a string"},
      {state(R"(["t","T","w","c",null,true,false,null,{},{},{},{},null,"",[],"idle"])"),
       "invalid length 16, expected struct PersistedTerminalTab with 17 elements"},
      {state(R"(["t","T","w","c",null,true,false,null,{},{},{},{},null,"",[],"idle","x"])"), "ok"},
      {state("", "[]"), "invalid type: sequence, expected a map"},
      {state("", R"({"t":"s"})"), "invalid type: string \"s\", expected struct PersistedConversationSession"},
      {R"({"workspaces":[["w","n","/","local"]],"terminalTabs":[],"chatSessions":{}})",
       "invalid length 7, expected struct PersistedWorkspaceRef with 13 elements"},
      {R"({"workspaces":[{"id":"w","name":"n","rootPath":"/","branch":"b","currentWriter":"c","activeAgent":"a",)"
       R"("dirtyFiles":-1,"failingChecks":0,"lastSnapshot":null}],"terminalTabs":[],"chatSessions":{}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"workspaces":[],"chatSessions":{}})", "missing field `terminalTabs`"},
      {R"([[],[],null])", "invalid length 3, expected struct PersistedTerminalState with 4 elements"},
  };
  for (const auto& c : cases_json) {
    // Parsing comes first and must succeed; the record is then read from the parsed value. Text
    // positions are not reported at that stage, so these messages end without a line and column.
    auto value = qr::parse_json_text(c[0]);
    ASSERT_TRUE(value.ok()) << c[0];
    auto read = qr::read_json_value<qs::PersistedTerminalState>(*value);
    std::string got = read.ok() ? "ok" : read.error();
    if (std::string(c[1]).empty()) {
      EXPECT_NE(got, "ok") << c[0];
    } else {
      EXPECT_EQ(got, c[1]) << c[0];
    }
  }

  // A null error pointer marks a text that must read. The version is a signed 64-bit number: -1
  // passes, and 9223372036854775808, one above the maximum, does not.
  const Case parts[] = {
      {R"(["m9","x"])", "invalid length 2, expected struct PersistedCliContextBoundary with 4 elements"},
      {R"({"lastCompactedSummaryVersion":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"lastCompactedSummaryVersion":-1,"workingMemorySnapshot":[[],[],[],"ok",[],[],"t"]})", nullptr},
      {R"({"workingMemorySnapshot":{"modifiedFiles":[],"activeErrors":[],"recentCommands":[],"buildStatus":"x",)"
       R"("keyDecisions":[],"contributingClis":[]}})",
       "missing field `updatedAt`"},
  };
  for (const auto& c : parts) {
    auto read = qr::read_json_value<qs::PersistedCliContextBoundary>(*qr::parse_json_text(c.json));
    EXPECT_EQ(read.ok() ? "ok" : read.error(), c.error ? c.error : "ok") << c.json;
  }

  // An exit code is a signed 32-bit number, so 2147483648 is one too many. Thirteen array items
  // are reported as length 14: attachments, the fourteenth, may be absent, but isStreaming may
  // not. Seventeen items are accepted, since the three token counts at the end may be left off.
  const Case messages[] = {
      {R"({"role":"user","timestamp":"t","content":"c"})", "missing field `id`"},
      {R"({"id":"m","role":"user","timestamp":"t","content":"c"})", "missing field `isStreaming`"},
      {R"({"id":"m","role":"user","timestamp":"t","content":"c","isStreaming":false,"attachments":null})",
       "invalid type: null, expected a sequence"},
      {R"({"id":"m","role":"user","timestamp":"t","content":"c","isStreaming":false,"exitCode":2147483648})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"(["m","user",null,null,null,null,null,"t","c",null,null,null,null])",
       "invalid length 14, expected struct PersistedChatMessage with 20 elements"},
      {R"(["m","user",null,null,null,null,null,"t","c",null,null,null,null,[],false,null,null])", nullptr},
  };
  for (const auto& c : messages) {
    auto read = qr::read_json_value<qs::PersistedChatMessage>(*qr::parse_json_text(c.json));
    EXPECT_EQ(read.ok() ? "ok" : read.error(), c.error ? c.error : "ok") << c.json;
  }
  auto attachment =
      qr::read_json_value<qs::PersistedChatAttachment>(*qr::parse_json_text(R"(["a","image","f"])"));
  EXPECT_EQ(attachment.error(), "invalid length 4, expected struct PersistedChatAttachment with 6 elements");

  // The smallest message that reads: five required keys, plus estimatedTokens, which is no field
  // of the record and is skipped.
  auto minimal = qr::read_json_text<qs::PersistedChatMessage>(
      R"({"id":"m","role":"user","timestamp":"t","content":"c","isStreaming":false,"estimatedTokens":4})");
  ASSERT_TRUE(minimal.ok());
  // Reading is lenient but writing is complete: the 20 keys all appear, with null for absent
  // values and an empty list for attachments.
  EXPECT_EQ(
      qr::to_json_compact(*minimal),
      R"({"id":"m","role":"user","cliId":null,"selectedAgent":null,"automationRunId":null,)"
      R"("workflowRunId":null,"workflowNodeId":null,"timestamp":"t","content":"c","rawContent":null,)"
      R"("contentFormat":null,"transportKind":null,"blocks":null,"attachments":[],"isStreaming":false,)"
      R"("durationMs":null,"exitCode":null,"promptTokens":null,"completionTokens":null,"totalTokens":null})");
}

}  // namespace

// A tab whose messages together outgrow one answer: every read of its
// conversation answers the newest that fit and keeps the rest stored.
TEST(TerminalState, EveryReadOfAConversationAnswersWithinTheBound) {
  TempDir dir;
  auto storage = fresh(dir);
  constexpr int kMessages = 12;
  constexpr std::size_t kEach = 3'000'000;  // 36 MB in all, past the 24 MB answer
  qs::MessageSessionSeed seed;
  seed.terminal_tab_id = "t1";
  seed.session = {"s1", "t1", "w", "/", "p", {}, {}, {}, "c", "u"};
  // The messages are appended without content; the UPDATE below fills it in.
  for (int i = 0; i < kMessages; ++i) {
    qs::PersistedChatMessage m;
    m.id = "m" + std::to_string(i);
    m.role = "assistant";
    m.timestamp = "ts";
    seed.messages.push_back(m);
  }
  ASSERT_TRUE(qs::append_chat_messages(storage, qs::MessageEventsAppendRequest{{seed}}).ok());
  RawDb db(storage.db_path);
  // A zeroblob of 1,500,000 bytes becomes 3,000,000 hex digits, all 0, which replace turns into x.
  // The long texts are thus made inside SQLite and do not pass through the append. An x needs no
  // escape in JSON, so the content takes kEach bytes in an answer too.
  db.exec("UPDATE chat_messages SET content = replace(hex(zeroblob(" + std::to_string(kEach / 2) +
          ")), '0', 'x')");

  // Holds the ids against the newest end of the conversation: at least one, fewer than twelve, no
  // more than fit, and without gaps. Eight ids would have to be m4 to m11, since the first is 12 -
  // 8 + 0 = 4.
  auto newest_suffix = [&](const std::vector<std::string>& ids) {
    EXPECT_GT(ids.size(), 0u);
    EXPECT_LT(ids.size(), static_cast<std::size_t>(kMessages));
    EXPECT_LE(ids.size() * kEach, quarrow::kAnswerBytes);
    for (std::size_t i = 0; i < ids.size(); ++i)
      EXPECT_EQ(ids[i], "m" + std::to_string(kMessages - ids.size() + i));
  };
  auto ids_of = [](const std::vector<qs::PersistedChatMessage>& messages) {
    std::vector<std::string> ids;
    for (const auto& m : messages) ids.push_back(m.id);
    return ids;
  };
  {
    // The label lasts until the end of its block, so a failure inside newest_suffix names the read
    // it belongs to.
    SCOPED_TRACE("the whole conversation");
    auto whole = qs::load_terminal_session(storage, "t1");
    ASSERT_TRUE(whole.ok() && *whole) << whole.error();
    newest_suffix(ids_of((*whole)->messages));
  }
  {
    SCOPED_TRACE("its newest sixty");
    // The limit of 60 is above the 12 stored messages, so it is the size and not the count that
    // cuts this answer.
    auto tail = qs::load_conversation_tail(storage, "t1", 60);
    ASSERT_TRUE(tail.ok() && *tail) << tail.error();
    newest_suffix(ids_of((*tail)->messages));
  }
  {
    SCOPED_TRACE("as the page reads it");
    // This read returns finished JSON, so the bound is checked on the whole text, with keys and
    // punctuation included.
    auto text = qs::load_terminal_session_text(storage, "t1");
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_LE(text->json.size(), quarrow::kAnswerBytes);
  }
  // The bound limits the answer and not the table: the twelve rows are still stored after the
  // three reads.
  EXPECT_EQ(db.one("SELECT count(*) FROM chat_messages"), std::to_string(kMessages));
  (void)quarrow::take_startup_notices();
}
