/*
 * Pins how the JSON text columns of a terminal tab are read, and what a column loads as when its
 * text does not read. The first test runs each text through its column decoder and compares the
 * record written back as JSON, so a fallback shows up as null, {} or []. The second calls the
 * readers themselves, since their error text does not show in what the decoders return. The third
 * damages the columns of a real store and loads it, to show that unreadable columns cost neither
 * the tab nor the load.
 */
#include <gtest/gtest.h>

#include "storage/terminal_records.hpp"
#include "storage/terminal_state_store.hpp"
#include "storage_test_support.hpp"

namespace qs = quarrow::storage;
namespace qr = quarrow::records;

namespace {

enum class Column { Agent, Sessions, Boundaries, Handoff, Attachments };

// The decoded column as JSON: what the loaded record carries.
std::string decoded(Column column, std::string_view text) {
  // Each branch has its own decoder and record type, but the contract is shared: text goes in and
  // a record comes out, even for unreadable text, with no error in the result. The fallback is
  // null for Agent and Handoff, {} for Sessions and Boundaries, and [] for Attachments.
  switch (column) {
    case Column::Agent:
      return qr::to_json_compact(qs::decode_json_selected_agent(text));
    case Column::Sessions:
      return qr::to_json_compact(qs::decode_json_transport_session_map(text));
    case Column::Boundaries:
      return qr::to_json_compact(qs::decode_json_context_boundary_map(text));
    case Column::Handoff:
      return qr::to_json_compact(qs::decode_json_handoff(text));
    case Column::Attachments:
      return qr::to_json_compact(qs::decode_json_attachment_list(text));
  }
  // The five enumerators return above, so only a value cast from outside the enum gets here. An
  // empty string is not JSON and matches none of the expected texts.
  return "";
}

// Lacks its opening brace and the cliId member, which the case using it puts in front. That case
// has this text both as input and as expected output, so it needs the writer's key order and a
// value for each optional key. A contextWindowTokens of 0 must come back as 0, not as null.
constexpr const char* kSession = R"("kind":"codex-app-server","threadId":null,"turnId":null,"model":null,)"
                                 R"("permissionMode":null,"contextWindowTokens":0,"lastSyncAt":null)";

TEST(TabStateRecords, ColumnTextsAndTheirFallbacks) {
  struct Case {
    Column column;
    std::string text;
    std::string loaded;
  };
  // Opening members shared by the hand-over cases, ending in a comma so that a case can append its
  // own. As status is already here, the case that appends a second status tests a duplicate key,
  // which turns the whole hand-over into null.
  const std::string handoff = R"("id":"h","status":"ready","fromCli":"codex","toCli":"claude",)";
  // Complete but for updatedAt. Unlike the nullable fields of a boundary, that one is required, so
  // the boundary map holding this snapshot reads as {}.
  const std::string snapshot = R"({"modifiedFiles":["a"],"activeErrors":[],"recentCommands":[],)"
                               R"("buildStatus":"passing","keyDecisions":[],"contributingClis":["codex"]})";
  // A record may be stored as an object or as an array of its fields in order; both load as the
  // object form. Unknown keys are skipped. One bad entry drops its whole column: a valid claude
  // boundary beside a two-item codex one gives {}. Numbers are strict: 1e2 is refused as a version
  // though it equals 100, while 18446744073709551615, the top of 64 unsigned bits, is kept. With
  // two codex keys the later wins, and map keys come out sorted. Spaces, tabs and line ends may
  // trail the JSON, a form feed may not.
  const Case cases[] = {
      // Hand-over state.
      {Column::Handoff, "null", "null"},
      {Column::Handoff, "{}", "null"},
      {Column::Handoff, "{" + handoff + R"("summary":null,"createdAt":"c"})",
       "{" + handoff + R"("summary":null,"error":null,"createdAt":"c"})"},
      {Column::Handoff, "{" + handoff + R"("extra":[{"a":[{}]},[]],"createdAt":"c","error":"e"})",
       "{" + handoff + R"("summary":null,"error":"e","createdAt":"c"})"},
      {Column::Handoff, "{" + handoff + R"("status":"ready","createdAt":"c"})", "null"},
      {Column::Handoff, R"(["h","ready","codex","claude",null,null,"c"])",
       "{" + handoff + R"("summary":null,"error":null,"createdAt":"c"})"},
      {Column::Handoff, R"(["h","ready","codex","claude",null,null])", "null"},
      {Column::Handoff, R"(["h","ready","codex","claude",null,null,"c","more"])", "null"},
      {Column::Handoff, "{" + handoff + R"("summary":"","createdAt":""})",
       "{" + handoff + R"("summary":"","error":null,"createdAt":""})"},
      // Context boundaries.
      {Column::Boundaries, R"({"claude":["m1","t",2]})",
       R"({"claude":{"lastSeenMessageId":"m1","lastSeenAt":"t","lastCompactedSummaryVersion":2,)"
       R"("workingMemorySnapshot":null}})"},
      {Column::Boundaries, R"({"claude":["m1","t",2],"codex":["m1","t"]})", "{}"},
      {Column::Boundaries, R"({"codex":{"lastCompactedSummaryVersion":-3}})",
       R"({"codex":{"lastSeenMessageId":null,"lastSeenAt":null,"lastCompactedSummaryVersion":-3,)"
       R"("workingMemorySnapshot":null}})"},
      {Column::Boundaries, R"({"codex":{"lastCompactedSummaryVersion":2.5}})", "{}"},
      {Column::Boundaries, R"({"codex":{"lastCompactedSummaryVersion":1e2}})", "{}"},
      {Column::Boundaries, R"({"codex":{}})",
       R"({"codex":{"lastSeenMessageId":null,"lastSeenAt":null,"lastCompactedSummaryVersion":null,)"
       R"("workingMemorySnapshot":null}})"},
      {Column::Boundaries, R"({"codex":{"workingMemorySnapshot":)" + snapshot + "}}", "{}"},
      {Column::Boundaries, R"({"codex":[null,null,null,[["a"],[],[],"passing",[],["codex"],"u"]]})",
       R"({"codex":{"lastSeenMessageId":null,"lastSeenAt":null,"lastCompactedSummaryVersion":null,)"
       R"("workingMemorySnapshot":{"modifiedFiles":["a"],"activeErrors":[],"recentCommands":[],)"
       R"("buildStatus":"passing","keyDecisions":[],"contributingClis":["codex"],"updatedAt":"u"}}})"},
      {Column::Boundaries, R"({"codex":[null,null,null,[["a",null],[],[],"x",[],[],"u"]]})", "{}"},
      {Column::Boundaries, R"({"codex":null})", "{}"},
      {Column::Boundaries, R"([])", "{}"},
      // Transport sessions.
      {Column::Sessions, std::string(R"({"codex":{"cliId":"codex",)") + kSession + "}}",
       std::string(R"({"codex":{"cliId":"codex",)") + kSession + "}}"},
      {Column::Sessions, R"({"codex":{"cliId":"codex","kind":"k","contextWindowTokens":-1}})", "{}"},
      {Column::Sessions,
       R"({"gemini":["gemini","gemini-acp",null,null,null,null,null,null],"codex":{"cliId":"old","kind":"k"},)"
       R"("claude":{"cliId":"claude","kind":"claude-cli","contextWindowTokens":18446744073709551615},)"
       R"("codex":{"cliId":"codex","kind":"codex-app-server"}})",
       R"({"claude":{"cliId":"claude","kind":"claude-cli","threadId":null,"turnId":null,"model":null,)"
       R"("permissionMode":null,"contextWindowTokens":18446744073709551615,"lastSyncAt":null},)"
       R"("codex":{"cliId":"codex","kind":"codex-app-server","threadId":null,"turnId":null,"model":null,)"
       R"("permissionMode":null,"contextWindowTokens":null,"lastSyncAt":null},)"
       R"("gemini":{"cliId":"gemini","kind":"gemini-acp","threadId":null,"turnId":null,"model":null,)"
       R"("permissionMode":null,"contextWindowTokens":null,"lastSyncAt":null}})"},
      {Column::Sessions, R"({"codex":{"cliID":"codex","kind":"k"}})", "{}"},
      {Column::Sessions, R"({"z":{"cli\u0049d":"z","kind":"k"},"\u00e9":{"cliId":"e","kind":"k"}})",
       R"({"z":{"cliId":"z","kind":"k","threadId":null,"turnId":null,"model":null,"permissionMode":null,)"
       R"("contextWindowTokens":null,"lastSyncAt":null},"é":{"cliId":"e","kind":"k","threadId":null,)"
       R"("turnId":null,"model":null,"permissionMode":null,"contextWindowTokens":null,"lastSyncAt":null}})"},
      {Column::Sessions, R"({"codex":{"cliId":"codex","kind":"k"},"claude":{"cliId":"claude"}})", "{}"},
      {Column::Sessions, R"({"codex":["codex","k",null,null,null,null,null]})", "{}"},
      {Column::Sessions, R"({"":{"cliId":"","kind":""}})",
       R"({"":{"cliId":"","kind":"","threadId":null,"turnId":null,"model":null,"permissionMode":null,)"
       R"("contextWindowTokens":null,"lastSyncAt":null}})"},
      // Attachments.
      {Column::Attachments, R"([["a","image","f.png","image/png","data:x"]])",
       R"([{"id":"a","kind":"image","fileName":"f.png","mediaType":"image/png","source":"data:x",)"
       R"("displayPath":null}])"},
      {Column::Attachments, R"([["a","image","f.png"]])", "[]"},
      {Column::Attachments,
       R"([{"id":"a","kind":"image","fileName":"f","source":"s","previewSrc":"blob:x"},)"
       R"({"id":"b","kind":"fileReference","fileName":"g"}])",
       "[]"},
      {Column::Attachments, R"([{"id":"a","kind":"k","fileName":"f","source":"s","previewSrc":"blob:x"}])",
       R"([{"id":"a","kind":"k","fileName":"f","mediaType":null,"source":"s","displayPath":null}])"},
      {Column::Attachments, R"([null])", "[]"},
      {Column::Attachments, R"([])", "[]"},
      // Whole-column rules.
      {Column::Attachments, "[]\n   ", "[]"},
      {Column::Agent, "{\"id\":\"a\",\"name\":\"n\"}\r\n\t ",
       R"({"id":"a","name":"n","prompt":null,"icon":null})"},
      {Column::Agent, R"({"id":"a","name":"n"}x)", "null"},
      {Column::Agent, "{\"id\":\"a\",\"name\":\"n\"}\f", "null"},
      {Column::Attachments, "", "[]"},
      {Column::Sessions, "  ", "{}"},
      {Column::Handoff, "", "null"},
      // Selected agent.
      {Column::Agent, R"({"id":"a","name":""})", R"({"id":"a","name":"","prompt":null,"icon":null})"},
      {Column::Agent, R"({"id":"a","prompt":"p"})", "null"},
      {Column::Agent, R"(["a","n",null])", "null"},
      {Column::Agent, R"(["a","n",null,"i"])", R"({"id":"a","name":"n","prompt":null,"icon":"i"})"},
      {Column::Agent, R"("a")", "null"},
  };
  for (const auto& c : cases) {
    // A scoped enum has no stream output of its own, hence the cast: a failure prints the column's
    // position in the enum, such as 3 for Handoff, and the text that was read.
    EXPECT_EQ(decoded(c.column, c.text), c.loaded) << static_cast<int>(c.column) << " " << c.text;
  }
}

TEST(TabStateRecords, ReaderMessages) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case handoffs[] = {
      {R"({"id":"h","status":"a","status":"a"})", "duplicate field `status` at line 1 column 31"},
      {R"({"id":"h","status":null})", "invalid type: null, expected a string at line 1 column 23"},
      {R"({"id":"h"})", "missing field `status` at line 1 column 10"},
      {R"(["h","s","f","t",null,null])",
       "invalid length 6, expected struct PersistedCliHandoffState with 7 elements "
       "at line 1 column 27"},
      {R"(["h","s","f","t",null,null,"c",])", "trailing comma at line 1 column 32"},
      {R"(["h","s","f","t",null,null,"c","x"])", "trailing characters at line 1 column 32"},
      {"5", "invalid type: integer `5`, expected struct PersistedCliHandoffState at line 1 column 1"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {R"(["h","s","f","t",null,null,"c"])"
       "\n x",
       "trailing characters at line 2 column 2"},
  };
  for (const auto& c : handoffs) {
    auto read = qr::read_json_text<qs::PersistedCliHandoffState>(c.text);
    // A text that reads gives ok, which no case expects, so an unexpected success fails and prints
    // the text.
    EXPECT_EQ(read.ok() ? "ok" : read.error(), c.error) << c.text;
  }
  // Three items are reported as length 4: the fourth field, mediaType, may be absent, so the read
  // passes over it and stops at source. The number is the position reached, not the size of the
  // array.
  auto attachment = qr::read_json_text<qs::PersistedChatAttachment>(R"(["a","image","f"])");
  EXPECT_EQ(attachment.error(),
            "invalid length 4, expected struct PersistedChatAttachment with 6 elements at line 1 "
            "column 17");
  // The nullable version may be left out of an object, where it reads as null, but not out of an
  // array: two items stop the read at the third field.
  auto boundary = qr::read_json_text<qs::PersistedCliContextBoundary>(R"(["m",null])");
  EXPECT_EQ(boundary.error(),
            "invalid length 2, expected struct PersistedCliContextBoundary with 4 elements at "
            "line 1 column 10");
  // These two records are read through functions of their own and are held to the same wording and
  // column count: 33 is the 4 itself, and the word true below ends at column 4.
  auto session =
      qr::deserialize_agent_transport_session_from_json_text(R"({"cliId":"c","kind":"k","model":4})");
  EXPECT_EQ(session.error(), "invalid type: integer `4`, expected a string at line 1 column 33");
  auto agent = qr::deserialize_selected_custom_agent_from_json_text("true");
  EXPECT_EQ(agent.error(),
            "invalid type: boolean `true`, expected struct SelectedCustomAgent at line 1 column 4");
}

// NULL columns and texts that do not read leave the rest of the tab and the load intact.
TEST(TabStateRecords, TheStoreLoadsFallbacks) {
  storage_test::TempDir dir;
  auto storage = qs::open_terminal_storage(dir.file("terminal-state.db"));
  ASSERT_TRUE(storage.ok());
  // The state gets a tab of workspace w but no workspaces, so both the save and the load have to
  // accept a tab whose workspace is not there.
  qs::PersistedTerminalState state;
  qs::PersistedTerminalTab tab;
  tab.id = "t1";
  tab.title = "Tab";
  tab.workspace_id = "w";
  tab.selected_cli = "claude";
  tab.status = "idle";
  tab.draft_prompt = "keep me";
  state.terminal_tabs = {tab};
  ASSERT_TRUE(qs::save_terminal_state(*storage, state).ok());
  storage_test::RawDb db(storage->db_path);
  // Needs no WHERE because the save left a single tab row. It plants three kinds of damage: SQL
  // NULL, JSON that parses but does not fit the record (-1 tokens, a two-item boundary), and an
  // empty text.
  db.exec(
      "UPDATE terminal_tabs SET selected_agent_json = NULL, handoff_json = NULL, "
      "transport_sessions_json = "
      "'{\"codex\":{\"cliId\":\"codex\",\"kind\":\"k\",\"contextWindowTokens\":-1}}', "
      "context_boundaries_by_cli_json = '{\"codex\":[\"m\",\"t\"]}', draft_attachments_json = ''");
  auto written = qs::load_terminal_state(*storage);
  ASSERT_TRUE(written.ok()) << written.error();
  // The optional matters: a store with no state loads as the text null, which reads well but holds
  // nothing, so the next line checks for a value as well as for success.
  auto loaded = qr::read_json_text<std::optional<qs::PersistedTerminalState>>(written->json);
  ASSERT_TRUE(loaded.ok() && *loaded) << (loaded.ok() ? "" : loaded.error());
  const auto& got = (*loaded)->terminal_tabs.at(0);
  EXPECT_FALSE(got.selected_agent || got.handoff);
  EXPECT_TRUE(got.transport_sessions.empty() && got.context_boundaries_by_cli.empty() &&
              got.draft_attachments.empty());
  // A readable column in the damaged row must come through unchanged.
  EXPECT_EQ(got.draft_prompt, "keep me");
  // A load never rewrites what is stored.
  EXPECT_EQ(db.one("SELECT draft_attachments_json FROM terminal_tabs"), "");
}

}  // namespace
