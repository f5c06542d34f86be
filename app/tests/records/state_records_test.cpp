/*
 * Checks how the record types are written to JSON and read back, and how turns are added to a
 * context store. Small builders supply filled records for the round-trip tests, which serialise,
 * parse again and compare with the original. The read-rule tests are tables handed to `run_cases`:
 * a row names a reader, an input form, the input and the expected outcome. An expectation starting
 * with "= " gives the compact JSON that the accepted record is written back as, and any other
 * expectation is the exact error text. The recorder test instead drives one store through a fixed
 * sequence, so its later expectations depend on the turns recorded earlier.
 */
#include <gtest/gtest.h>

#include "records/read_back_cases.hpp"

#include <string>
#include <vector>

#include "records/app_state_records.hpp"
#include "records/context_records.hpp"
#include "records/transport_session.hpp"

namespace qr = quarrow::records;
using quarrow::test::Case;
using quarrow::test::Form;
using quarrow::test::read_back;
using quarrow::test::run_cases;

namespace {

// Fills the string fields with non-empty values, so a field lost in a round trip shows up as an
// inequality. The session reference is derived from the id: "codex" gives "codex:latest". Setting
// `last_error` puts a present optional next to the runtime's unset ones, so both states get
// written and read.
qr::AgentCard card(const std::string& id, const std::string& label) {
  qr::AgentCard c;
  c.id = id;
  c.label = label;
  c.mode = "writer";
  c.status = "ready";
  c.specialty = "s";
  c.summary = "sum";
  c.pending_action = "wait";
  c.session_ref = id + ":latest";
  c.last_sync = "just now";
  c.runtime.last_error = "CLI wrapper was not found.";
  return c;
}

// Builds a state with at least one entry in each list and map, apart from the environment notes,
// which stay empty so the test can look at how an empty list is printed. The brace initialisers
// are positional, so reordering the members of a record would silently shift values or stop this
// compiling.
qr::AppStateDto sample_state() {
  qr::AppStateDto s;
  s.workspace = {"proj", "/work/proj", "main", "codex", "codex", 3, 0, std::nullopt};
  s.agents = {card("codex", "Codex"), card("claude", "Claude"), card("gemini", "Gemini")};
  // Index 1 is the Claude card from the line above. One agent with a populated resource group,
  // whose item has an unset optional, exercises the nested records while the other two keep their
  // defaults.
  s.agents[1].runtime.resources.mcp = {true, {{"srv", true, "1.0", std::nullopt, "d"}}, std::nullopt};
  s.artifacts.push_back({"artifact-1", "system", "Desktop host ready", "plan", "body", "high", "just now"});
  s.activity.push_back({"activity-1", "10:00", "info", "Workspace attached", "detail"});
  // The insertion order is deliberately not alphabetical: the round-trip test expects claude,
  // codex, gemini in the output, which proves that the order comes from the keys and not from
  // insertion.
  for (const char* agent : {"gemini", "codex", "claude"}) {
    s.terminal_by_agent[agent].push_back({std::string("line-") + agent, "system", "hello", "10:01"});
  }
  s.environment = {qr::kEnvironmentBackend, true, false, {}};
  return s;
}

TEST(AppStateRecords, RoundTripsInBothFormsWithOrderedTranscripts) {
  const auto state = sample_state();
  // Pretty and compact output must both parse to an equal record, so whitespace carries no
  // meaning. The temporaries in the braced list live until the loop ends, which makes the
  // reference binding valid.
  for (const std::string& text : {qr::to_json_pretty(state), qr::to_json_compact(state)}) {
    auto back = qr::deserialize_app_state_dto_from_json_text(text);
    // An assertion rather than an expectation, because the next check dereferences the result and
    // must not run after a failed parse.
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, state);
    // The colon in the search text restricts the match to object keys. Agent ids and the current
    // writer hold the same words as values, and those appear earlier in the text.
    const auto claude = text.find("\"claude\":");
    const auto codex = text.find("\"codex\":");
    const auto gemini = text.find("\"gemini\":");
    EXPECT_LT(claude, codex);
    EXPECT_LT(codex, gemini);
  }
  const std::string pretty = qr::to_json_pretty(state);
  // The four spaces show two-space indentation at depth two, an empty list stays on one line, and
  // the absent comma shows that notes is the last member of the environment.
  EXPECT_NE(pretty.find("\n    \"notes\": []\n"), std::string::npos) << pretty;
  // An unset optional is written as an explicit null and not left out.
  EXPECT_NE(pretty.find("\"lastSnapshot\": null"), std::string::npos);
}

// Objects may omit optional fields, which come back as null, and unknown keys are dropped. Records
// may also be given as arrays in field order, where a missing optional is an error: seven of the
// eight workspace elements are refused although the last may be absent in an object. When several
// required fields are missing, the error names the first in field order.
TEST(AppStateRecords, ReadRules) {
  auto State = &read_back<qr::AppStateDto>;
  auto Work = &read_back<qr::WorkspaceState>;
  auto Card = &read_back<qr::AgentCard>;
  auto Runtime = &read_back<qr::AgentRuntime>;
  auto Group = &read_back<qr::AgentResourceGroup>;
  auto Artifact = &read_back<qr::ReviewArtifact>;
  auto Activity = &read_back<qr::ActivityItem>;
  auto Line = &read_back<qr::TerminalLine>;
  auto Env = &read_back<qr::EnvironmentState>;
  // What a runtime without `resources` is written back with: four unsupported, empty groups. The
  // default applies to an absent field only, since an explicit null is rejected. It also applies
  // to arrays, so four runtime elements are accepted, while three fail because `lastError` has no
  // such default.
  const std::string empty_groups =
      R"({"mcp":{"supported":false,"items":[],"error":null},"plugin":{"supported":false,"items":[],"error":null},)"
      R"("extension":{"supported":false,"items":[],"error":null},"skill":{"supported":false,"items":[],"error":null}})";
  // Stops right after the `dirtyFiles` colon, so a row supplies the number, the remaining fields
  // and the closing brace. The same prefix serves as input and expected output, which works
  // because it is already compact and in field order.
  const std::string work = R"({"projectName":"p","projectRoot":"/p","branch":"main","currentWriter":"codex",)"
                           R"("activeAgent":"codex","dirtyFiles":)";
  // Left open with no trailing comma. The two rows using it each add one of `lastSync` and
  // `runtime`, so exactly one required field is missing.
  const std::string card_head =
      R"({"id":"codex","label":"Codex","mode":"writer","status":"ready","specialty":"s",)"
      R"("summary":"x","pendingAction":"y","sessionRef":"codex:last")";
  const std::string env = R"({"backend":"quarrow","shellReady":true,"toolchainReady":false,"notes":[]})";
  // Repeats are treated differently by kind: a repeated record field is an error, reported even
  // when other fields are missing, whereas a repeated map key keeps the last value, so the second
  // "codex" transcript, an empty one, replaces the first. Surplus array elements give "trailing
  // characters", but whitespace after the document is accepted. For counts, 18446744073709551615
  // (2^64 - 1) is the largest value and survives exactly; -1 is an invalid value, while 1.5 is an
  // invalid type.
  run_cases({
      {Runtime, Form::Text, R"({"installed":false})",
       "= "
       R"({"installed":false,"commandPath":null,"version":null,"lastError":null,"resources":)" +
           empty_groups + "}"},
      {Runtime, Form::Text, R"({"installed":false,"commandPath":null})",
       "= "
       R"({"installed":false,"commandPath":null,"version":null,"lastError":null,"resources":)" +
           empty_groups + "}"},
      {Runtime, Form::Text, R"([true,"/bin/codex","1.0",null])",
       "= "
       R"({"installed":true,"commandPath":"/bin/codex","version":"1.0","lastError":null,"resources":)" +
           empty_groups + "}"},
      {Runtime, Form::Text, R"([true,null,null])",
       "invalid length 3, expected struct AgentRuntime with 5 elements"},
      {Runtime, Form::Text, R"({"commandPath":"x"})", "missing field `installed`"},
      {Runtime, Form::Text, R"({"installed":true,"resources":null})",
       "invalid type: null, expected struct AgentRuntimeResources"},
      {Group, Form::Text, R"({"supported":true,"items":[{"name":"a","enabled":true,"colour":1}],"x":2})",
       "= "
       R"({"supported":true,"items":[{"name":"a","enabled":true,"version":null,"source":null,"detail":null}],"error":null})"},
      {Group, Form::Text, R"([true,[]])",
       "invalid length 2, expected struct AgentResourceGroup with 3 elements"},
      {Card, Form::Text, card_head + R"(,"runtime":{"installed":false}})", "missing field `lastSync`"},
      {Card, Form::Text, card_head + R"(,"lastSync":"just now"})", "missing field `runtime`"},
      {Work, Form::Text, work + "0,\"failingChecks\":1}",
       "= " + work + "0,\"failingChecks\":1,\"lastSnapshot\":null}"},
      {Work, Form::Text, work + "18446744073709551615,\"failingChecks\":0}",
       "= " + work + "18446744073709551615,\"failingChecks\":0,\"lastSnapshot\":null}"},
      // No finished status yet: unknown stays unknown, never 0.
      {Work, Form::Text, work + "null,\"failingChecks\":0}",
       "= " + work + "null,\"failingChecks\":0,\"lastSnapshot\":null}"},
      {Work, Form::Text, work + "-1,\"failingChecks\":0}", "invalid value: integer `-1`, expected usize"},
      {Work, Form::Text, work + "1.5,\"failingChecks\":0}",
       "invalid type: floating point `1.5`, expected usize"},
      {Work, Form::Text, R"(["p","/p","main","codex","codex",0,0])",
       "invalid length 7, expected struct WorkspaceState with 8 elements"},
      {State, Form::Text, R"({"workspace":)" + work + R"(0,"failingChecks":0},"artifacts":[],"activity":[]})",
       "missing field `agents`"},
      {State, Form::Text,
       R"({"workspace":)" + work +
           R"(0,"failingChecks":0},"agents":[],"artifacts":[],"activity":[],"environment":)" + env + "}",
       "missing field `terminalByAgent`"},
      {State, Form::Text,
       R"({"workspace":)" + work +
           R"(0,"failingChecks":0},"agents":[],"artifacts":[],"activity":[],)"
           R"("terminalByAgent":{"codex":[["a","system","one","10:00"]],"codex":[]},"environment":)" +
           env + "} \n",
       "= "
       R"({"workspace":)" +
           work +
           R"(0,"failingChecks":0,"lastSnapshot":null},"agents":[],"artifacts":[],)"
           R"("activity":[],"terminalByAgent":{"codex":[]},"environment":)" +
           env + "}"},
      {State, Form::Text, "[]", "invalid length 0, expected struct AppStateDto with 6 elements"},
      {State, Form::Text, "\"state\"", "invalid type: string \"state\", expected struct AppStateDto"},
      {Artifact, Form::Text,
       R"({"id":"a","source":"s","title":"t","kind":"k","summary":"s","createdAt":"yesterday"})",
       "missing field `confidence`"},
      {Artifact, Form::Text, R"({"id":"a","source":"s","title":"t","summary":"s","confidence":"high"})",
       "missing field `kind`"},
      {Activity, Form::Text,
       R"({"detail":"d","title":"t","color":"red","tone":"info","time":"10:00","id":"i"})",
       "= "
       R"({"id":"i","time":"10:00","tone":"info","title":"t","detail":"d"})"},
      {Activity, Form::Text, R"({"id":"i","title":"t","title":"u"})", "duplicate field `title`"},
      {Activity, Form::Text, R"({"time":"t","tone":"x","title":"t"})", "missing field `id`"},
      {Activity, Form::Text, R"(["i","t","x","t"])",
       "invalid length 4, expected struct ActivityItem with 5 elements"},
      {Activity, Form::Text, R"(["i","t","x","t","d","e"])", "trailing characters"},
      {Line, Form::Text, R"(["i","user","hi","10:00"])",
       "= "
       R"({"id":"i","speaker":"user","content":"hi","time":"10:00"})"},
      {Line, Form::Text, R"(["i","user","hi"])",
       "invalid length 3, expected struct TerminalLine with 4 elements"},
      {Line, Form::Text, R"({"id":"i","speaker":null,"content":"c","time":"t"})",
       "invalid type: null, expected a string"},
      {Env, Form::Text, R"({"backend":"q","shellReady":1,"toolchainReady":false,"notes":[]})",
       "invalid type: integer `1`, expected a boolean"},
      {Env, Form::Text, R"({"backend":"q","shellReady":"true","toolchainReady":false,"notes":[]})",
       "invalid type: string \"true\", expected a boolean"},
      {Env, Form::Text, R"({"backend":"q","shellReady":true,"toolchainReady":false,"notes":[1]})",
       "invalid type: integer `1`, expected a string"},
  });
}

// Only the raw output varies in length between calls and the prompts stay unset, so the token
// estimates checked later follow from `output` alone.
qr::ConversationTurn turn(const std::string& id, const std::string& agent, std::string output) {
  qr::ConversationTurn t;
  t.id = id;
  t.agent_id = agent;
  t.timestamp = "2026-01-01 10:00:00";
  t.raw_output = std::move(output);
  t.exit_code = 0;
  return t;
}

TEST(ContextRecords, StoreRoundTripsAndListsAgentsByKey) {
  qr::ContextStore store;
  // Keys go in with codex before claude, so the order checks below fail if output follows
  // insertion. The map key and the record's own agent id are set separately and must be kept equal
  // by the caller.
  for (const char* agent : {"codex", "claude", "gemini"}) store.agents[agent] = {agent, {}, 0};
  const std::string pretty = qr::to_json_pretty(store);
  EXPECT_LT(pretty.find("\"claude\""), pretty.find("\"codex\""));
  EXPECT_LT(pretty.find("\"codex\""), pretty.find("\"gemini\""));
  // Pins the default limits of a fresh store, 50 turns and 100000 characters, together with their
  // place at the end of the root object. Changing a default means changing this text.
  EXPECT_NE(pretty.find("\n  \"conversationHistory\": [],\n  \"maxTurnsPerAgent\": 50,\n  "
                        "\"maxOutputCharsPerTurn\": 100000\n}"),
            std::string::npos)
      << pretty;
  auto back = qr::deserialize_context_store_from_json_text(pretty);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, store);
}

// A store may omit `conversationHistory`, which becomes an empty list, but both limits are
// required. The array `[{}]` shows the same rule by position: element 0 is read, element 1 takes
// its default, and the missing element 2 is reported as length 2, not 1.
TEST(ContextRecords, ReadRules) {
  auto Store = &read_back<qr::ContextStore>;
  auto Agent = &read_back<qr::AgentContext>;
  auto Turn = &read_back<qr::ConversationTurn>;
  // Ends after the `durationMs` colon, so rows begin with that number and then choose `exitCode`
  // and `writeMode`.
  const std::string head =
      R"({"id":"turn-1","agentId":"codex","timestamp":"t","userPrompt":"u","composedPrompt":"c",)"
      R"("rawOutput":"r","outputSummary":"s","durationMs":)";
  // `exitCode` is a signed 32-bit value: -1 is kept, 2147483648 is one past the maximum and fails,
  // and an absent one becomes null. `durationMs` is unsigned, so -5 fails. In the row with agent
  // "a" given twice, the later entry wins whole, and its `agentId` "y" is accepted although it
  // differs from the key.
  run_cases({
      {Store, Form::Text, R"({"agents":{},"maxTurnsPerAgent":3,"maxOutputCharsPerTurn":4})",
       "= "
       R"({"agents":{},"conversationHistory":[],"maxTurnsPerAgent":3,"maxOutputCharsPerTurn":4})"},
      {Store, Form::Text, R"({"agents":{},"maxOutputCharsPerTurn":4})", "missing field `maxTurnsPerAgent`"},
      {Store, Form::Text, R"([{}])", "invalid length 2, expected struct ContextStore with 4 elements"},
      {Store, Form::Text,
       R"({"agents":{"a":{"agentId":"x","conversationHistory":[],"totalTokenEstimate":1},)"
       R"("a":{"agentId":"y","conversationHistory":[],"totalTokenEstimate":2}},"maxTurnsPerAgent":1,"maxOutputCharsPerTurn":1})",
       "= "
       R"({"agents":{"a":{"agentId":"y","conversationHistory":[],"totalTokenEstimate":2}},)"
       R"("conversationHistory":[],"maxTurnsPerAgent":1,"maxOutputCharsPerTurn":1})"},
      {Agent, Form::Text, R"({"agentId":"a","agentId":"b"})", "duplicate field `agentId`"},
      {Agent, Form::Text, R"({"agentId":"a","conversationHistory":[],"totalTokenEstimate":1.5})",
       "invalid type: floating point `1.5`, expected usize"},
      {Agent, Form::Text, R"({"agentId":"a","conversationHistory":[],"totalTokenEstimate":-1})",
       "invalid value: integer `-1`, expected usize"},
      {Agent, Form::Text,
       R"({"agentId":"a","conversationHistory":[],"totalTokenEstimate":18446744073709551615})",
       "= "
       R"({"agentId":"a","conversationHistory":[],"totalTokenEstimate":18446744073709551615})"},
      {Turn, Form::Text, head + R"(5,"writeMode":true})",
       "= " + head + R"(5,"exitCode":null,"writeMode":true})"},
      {Turn, Form::Text, head + R"(5,"exitCode":-1,"writeMode":false})",
       "= " + head + R"(5,"exitCode":-1,"writeMode":false})"},
      {Turn, Form::Text, head + R"(5,"exitCode":null})", "missing field `writeMode`"},
      {Turn, Form::Text, head + R"(5,"exitCode":2147483648,"writeMode":true})",
       "invalid value: integer `2147483648`, expected i32"},
      {Turn, Form::Text, head + R"(-5,"writeMode":true})", "invalid value: integer `-5`, expected u64"},
      {Turn, Form::Text, R"(["i","a","t","u","c","r","s",1,null])",
       "invalid length 9, expected struct ConversationTurn with 10 elements"},
  });
}

// The steps share one store and must stay in order. The first flag passed to `record_agent_turn`
// lets it create a missing agent; the second decides whether the turn's tokens are added to the
// total.
TEST(ContextRecords, RecordersBoundHistoriesAndCountTokens) {
  qr::ContextStore store;
  store.max_turns_per_agent = 3;
  // The entry has to exist beforehand, because the loop records with creation switched off.
  store.agents["codex"] = {"codex", {}, 0};
  // Four turns against a limit of three: the oldest, t1, is dropped from the front and t2 to t4
  // remain. The shared history is a separate list held to the same limit.
  for (int i = 1; i <= 4; ++i) {
    EXPECT_TRUE(
        qr::record_agent_turn(store, turn("t" + std::to_string(i), "codex", "0123456789"), false, true));
    qr::record_shared_turn(store, turn("t" + std::to_string(i), "codex", ""));
  }
  const auto& history = store.agents["codex"].conversation_history;
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0].id, "t2");
  EXPECT_EQ(history[2].id, "t4");
  // The total is cumulative: it still includes the dropped t1, so it is 4 x 2 = 8 and not the 6
  // that the three kept turns would give.
  EXPECT_EQ(store.agents["codex"].total_token_estimate, 8u);  // 10 bytes count 2, four times
  EXPECT_EQ(store.conversation_history.size(), 3u);

  // Three bytes round down to 0 tokens, in line with four bytes per token and integer division.
  // The turn is still recorded, hence the true result with an unchanged total.
  EXPECT_TRUE(qr::record_agent_turn(store, turn("t5", "codex", "abc"), false, true));
  EXPECT_EQ(store.agents["codex"].total_token_estimate, 8u);
  // If counted, 400 bytes would add 100, so an unchanged total shows that the last flag was
  // honoured. The call still returns true.
  EXPECT_TRUE(qr::record_agent_turn(store, turn("t6", "codex", std::string(400, 'x')), false, false));
  EXPECT_EQ(store.agents["codex"].total_token_estimate, 8u);  // a failed job adds nothing

  // An unknown agent without permission to create is refused and leaves no entry behind. The check
  // uses `count` because indexing the map would itself insert "gemini" and hide a mistake.
  EXPECT_FALSE(qr::record_agent_turn(store, turn("g1", "gemini", "abcd"), false, true));
  EXPECT_EQ(store.agents.count("gemini"), 0u);
  EXPECT_TRUE(qr::record_agent_turn(store, turn("g1", "gemini", "abcd"), true, true));
  EXPECT_EQ(store.agents["gemini"].agent_id, "gemini");
  EXPECT_EQ(store.agents["gemini"].total_token_estimate, 1u);

  // The total saturates. Eight bytes add 2 to UINT64_MAX - 1, which would wrap round to 0 in plain
  // unsigned arithmetic; the expected result is UINT64_MAX. Creation can be off here since the
  // previous step made the entry.
  store.agents["gemini"].total_token_estimate = UINT64_MAX - 1;
  qr::record_agent_turn(store, turn("g2", "gemini", "abcdefgh"), false, true);
  EXPECT_EQ(store.agents["gemini"].total_token_estimate, UINT64_MAX);

  // A limit of zero means keep nothing, not unlimited: the three turns already held and the one
  // just passed are all gone afterwards.
  store.max_turns_per_agent = 0;
  qr::record_shared_turn(store, turn("z", "codex", ""));
  EXPECT_TRUE(store.conversation_history.empty());
}

// `cliId` and `kind` are the two required fields, and both accept arbitrary strings. The other six
// may be absent from an object, yet the array form needs all eight elements.
TEST(TransportSession, ReadRules) {
  auto S = &read_back<qr::AgentTransportSession>;
  // The shared expectation for three rows: a minimal object, one with an explicit null plus an
  // unknown key, and a full array all come back as this same record.
  const std::string bare =
      "= "
      R"({"cliId":"codex","kind":"codex-app-server","threadId":null,"turnId":null,"model":null,)"
      R"("permissionMode":null,"contextWindowTokens":null,"lastSyncAt":null})";
  // The two forms differ on repeats: as text, a second `model` is an error, while as a value the
  // last one, "m", is kept. A number written with a fraction or exponent counts as floating point
  // even when it is whole, so both 200000.0 and 2e5 are refused for an unsigned field, and 2e5 is
  // reported as `200000.0`.
  run_cases({
      {S, Form::Value, R"({"cliId":"codex","kind":"codex-app-server"})", bare},
      {S, Form::Value, R"({"cliId":"codex","kind":"codex-app-server","threadId":null,"resumeCapable":true})",
       bare},
      {S, Form::Text, R"(["codex","codex-app-server",null,null,null,null,null,null])", bare},
      {S, Form::Value, R"(["codex","codex-app-server",null,null,null,null,null])",
       "invalid length 7, expected struct AgentTransportSession with 8 elements"},
      {S, Form::Value, R"({"cliId":"codex"})", "missing field `kind`"},
      {S, Form::Value, R"({"model":"m"})", "missing field `cliId`"},
      {S, Form::Value, R"({"cliId":"c","kind":"k","threadId":5})",
       "invalid type: integer `5`, expected a string"},
      {S, Form::Value, R"({"cliId":null,"kind":"k"})", "invalid type: null, expected a string"},
      {S, Form::Value, R"({"cliId":"c","kind":"k","contextWindowTokens":-1})",
       "invalid value: integer `-1`, expected u64"},
      {S, Form::Value, R"({"cliId":"c","kind":"k","contextWindowTokens":200000.0})",
       "invalid type: floating point `200000.0`, expected u64"},
      {S, Form::Text, R"({"cliId":"c","kind":"k","contextWindowTokens":2e5})",
       "invalid type: floating point `200000.0`, expected u64"},
      {S, Form::Text, R"({"cliId":"c","kind":"k","model":null,"model":"m"})", "duplicate field `model`"},
      {S, Form::Value, R"({"cliId":"c","kind":"k","model":null,"model":"m","contextWindowTokens":200000})",
       "= "
       R"({"cliId":"c","kind":"k","threadId":null,"turnId":null,"model":"m","permissionMode":null,)"
       R"("contextWindowTokens":200000,"lastSyncAt":null})"},
      {S, Form::Value, "\"codex\"", "invalid type: string \"codex\", expected struct AgentTransportSession"},
  });
  // Calls the two steps directly, parsing to a value and then deserialising it, without the table
  // helper. The parse result is asserted first because the next line dereferences it.
  auto parsed = qr::parse_json_text(R"({"cliId":"c","kind":"k"})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE(qr::deserialize_agent_transport_session(*parsed).ok());
}

}  // namespace
