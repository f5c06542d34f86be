// The run-side records: the run files read and written back byte for byte in
// both forms, field counts and the positions the array forms fail at, the
// written form's escaping, and the event log's limit.

#include <gtest/gtest.h>

#include "automation/event_log.hpp"
#include "automation/internal/runs.hpp"
#include "automation/internal/workflow_runs.hpp"
#include "records/read_back_cases.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace qa = quarrow::automation;
namespace qr = quarrow::records;
using quarrow::test::Form;
using quarrow::test::read_back;

// Takes the full file name with its extension. The path starts at the source directory, so a
// changed fixture is seen by the next run without being copied anywhere.
std::string fixture(const std::string& name) {
  return quarrow_test::read_file(quarrow_test::source_dir() + "/app/tests/automation/fixtures/" + name);
}

// The pretty text with every space and line break outside strings removed.
std::string squeeze(const std::string& pretty) {
  std::string out;
  bool in_string = false;
  for (std::size_t i = 0; i < pretty.size(); ++i) {
    char c = pretty[i];
    // Inside a string every character is kept, spaces too, because they are part of the value.
    // Only an unescaped quote ends the string.
    if (in_string) {
      out += c;
      if (c == '\\') {
        // The character after a backslash is copied without being looked at. In "a\"b c" the
        // escaped quote would otherwise end the string early, and the space before c would be
        // dropped. This relies on valid JSON, where a backslash inside a string has a character
        // after it.
        out += pretty[++i];
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
      // Only spaces and line feeds are dropped below. A tab or carriage return used as layout
      // would stay in the result, so the fixtures must be indented with spaces and have plain line
      // feeds.
      out += c;
    } else if (c != ' ' && c != '\n') {
      out += c;
    }
  }
  return out;
}

// T is the record type of one array element. The ASSERT inside leaves only this function, so a
// file that fails to read does not keep the caller from checking the next one.
template <class T>
void check_file(const std::string& name) {
  const std::string pretty = fixture(name + ".json");
  // Both sources are compared with the one pretty object file. A record read from its array form
  // must therefore be written as an object with the same keys, order and values.
  for (const std::string& source : {name + ".json", name + "-array.json"}) {
    auto read = qr::read_json_text<std::vector<T>>(fixture(source));
    ASSERT_TRUE(read.ok()) << source << ": " << read.error();
    // The writer ends without a line break while the fixture ends with one, hence the added "\n".
    EXPECT_EQ(qr::to_json_pretty(*read) + "\n", pretty) << source;
    EXPECT_EQ(qr::to_json_compact(*read), squeeze(pretty)) << source;
  }
}

TEST(RunFiles, BothFormsReadAndWriteBackByteForByte) {
  check_file<qa::AutomationRun>("runs");
  check_file<qa::AutomationWorkflowRun>("workflow-runs");
}

TEST(RunRecords, FieldCountsAndWhereArraysFail) {
  // Each pointer picks the record type for a table row. The form is a separate column, so one row
  // covers a type over text and over a parsed value.
  constexpr auto run = &read_back<qa::AutomationRun>;
  constexpr auto goal = &read_back<qa::AutomationGoal>;
  constexpr auto event = &read_back<qa::AutomationEvent>;
  constexpr auto workflow_run = &read_back<qa::AutomationWorkflowRun>;
  constexpr auto node_run = &read_back<qa::AutomationWorkflowNodeRun>;
  constexpr auto session = &read_back<qa::WorkflowCliSessionRef>;
  constexpr auto signals = &read_back<qa::AutomationObjectiveSignals>;
  constexpr auto assessment = &read_back<qa::AutomationJudgeAssessment>;
  constexpr auto verdict = &read_back<qa::AutomationValidationResult>;

  // Holds 28 of the 30 elements: the last two may be left off, but no earlier one at the end. The
  // rows below cut this text at a comma or replace its closing bracket, so a changed value here
  // can move those cuts.
  const std::string run28 =
      R"(["r",null,null,null,null,null,null,"standard",{},"w","/p","p","x","queued",)"
      R"("unknown","none","not_evaluated",null,[null],[],[],"s",null,null,null,null,"c","u"])";
  // Has no closing bracket on purpose. It serves as the five-element array that stops too early
  // and as the start of goal31.
  const std::string goal_head = R"(["g","r","t","goal","o")";
  const std::string goal31 = goal_head +
                             R"(,"auto","queued","unknown","none","not_evaluated",null,[null],[],[],)"
                             R"("queued",0,0,0,0,)"
                             R"([true,true,true,true,true,true,true,3,2,1],null,null,null,null,null,)"
                             R"([],"tab",null,null,null,"u"])";
  // All 21 elements are needed at the end. Cutting the last one leaves 20, and the reader then
  // reports length 20.
  const std::string wf_run21 = R"(["wr","wf","n","manual","w","/p","p","scheduled",null,null,"tab","a",null,)"
                               R"(false,[],[],[],null,null,"c","u"])";
  // The last element is a required string, so the seven nulls and the status before it cannot be
  // shortened away. Without "u" the error names length 13.
  const std::string node_run14 = R"(["nr","wr","a","L","g",null,"queued",null,null,null,null,null,null,"u"])";
  const std::string no_signals =
      "invalid length 0, expected struct AutomationObjectiveSignals with 6 elements";
  std::vector<quarrow::test::Case> cases;
  for (Form form : {Form::Text, Form::Value}) {
    // Surplus elements: over text the reader meets them after the last field.
    auto more = [&](int length) {
      // Text is read in order, so the reader stops at the first surplus element without knowing
      // how many follow. A parsed value knows its size and reports the total: run28 with three
      // more elements gives 31, although only one of them is surplus.
      return form == Form::Text
                 ? std::string("trailing characters")
                 : "invalid length " + std::to_string(length) + ", expected fewer elements in array";
    };
    // The length in an error is the index of the first element that is missing and has no default,
    // not always the number given. ["r"] has one element but fails at 9, because elements 1 to 8
    // may be absent. A goal of five elements fails at 14 for the same reason. Cutting goal31 to 20
    // elements fails at 20 at once: a field that takes null may still not be left out of an array,
    // though the object form allows it.
    cases.insert(
        cases.end(),
        {
            {run, form, R"(["r"])", "invalid length 9, expected struct AutomationRun with 30 elements"},
            {run, form, run28.substr(0, run28.find(",null,null,null,null,\"c\"")) + "]",
             "invalid length 22, expected struct AutomationRun with 30 elements"},
            {run, form, run28.substr(0, run28.rfind(',')) + "]",
             "invalid length 27, expected struct AutomationRun with 30 elements"},
            {run, form, run28.substr(0, run28.size() - 1) + ",[],[],1]", more(31)},
            {run, form, "{}", "missing field `id`"},
            {run, form, R"({"ID":"r"})", "missing field `id`"},
            {run, form, R"({"id":"r"})", "missing field `workspaceId`"},
            {goal, form, goal_head + "]",
             "invalid length 14, expected struct AutomationGoal with 31 elements"},
            {goal, form, goal31.substr(0, goal31.find(",null,null,null,null,null,[]")) + "]",
             "invalid length 20, expected struct AutomationGoal with 31 elements"},
            {goal, form, goal31.substr(0, goal31.rfind(',')) + "]",
             "invalid length 30, expected struct AutomationGoal with 31 elements"},
            {goal, form, goal31.substr(0, goal31.size() - 1) + ",1]", more(32)},
            {event, form, R"(["e","r",null,"info","t","d"])",
             "invalid length 6, expected struct AutomationEvent with 7 elements"},
            {event, form, R"({"id":"e","runId":"r","level":"Loud","title":"t","detail":"d","createdAt":"c"})",
             R"(= {"id":"e","runId":"r","goalId":null,"level":"Loud","title":"t","detail":"d","createdAt":"c"})"},
            {workflow_run, form, wf_run21.substr(0, wf_run21.rfind(',')) + "]",
             "invalid length 20, expected struct AutomationWorkflowRun with 21 elements"},
            {workflow_run, form, R"(["wr","wf","n","manual","w","/p","p","scheduled",null])",
             "invalid length 10, expected struct AutomationWorkflowRun with 21 elements"},
            {workflow_run, form, wf_run21.substr(0, wf_run21.size() - 1) + ",1]", more(22)},
            {node_run, form, node_run14.substr(0, node_run14.rfind(',')) + "]",
             "invalid length 13, expected struct AutomationWorkflowNodeRun with 14 elements"},
            {node_run, form, node_run14.substr(0, node_run14.size() - 1) + ",1]", more(15)},
            {node_run, form,
             R"({"id":"nr","workflowRunId":"wr","nodeId":"a","label":"L","goal":"g","status":null,)"
             R"("updatedAt":"u"})",
             "invalid type: null, expected a string"},
            {session, form, R"(["codex"])",
             "invalid length 1, expected struct WorkflowCliSessionRef with 8 elements"},
            {session, form, R"(["codex","codex-app-server"])",
             R"(= {"cliId":"codex","kind":"codex-app-server","threadId":null,"turnId":null,"model":null,)"
             R"("permissionMode":null,"contextWindowTokens":null,"lastSyncAt":null})"},
            {session, form, R"({"cliId":"c","kind":"k","contextWindowTokens":-1})",
             "invalid value: integer `-1`, expected u64"},
            {session, form, R"({"cliId":"c","kind":"k","contextWindowTokens":1.5})",
             "invalid type: floating point `1.5`, expected u64"},
            {signals, form, "[]", no_signals},
            {signals, form, "[null]",
             R"(= {"exitCode":null,"checksPassed":false,"checksFailed":false,"artifactsProduced":false,)"
             R"("filesChanged":0,"policyBlocks":[]})"},
            {signals, form, "null", "invalid type: null, expected struct AutomationObjectiveSignals"},
            {assessment, form, "[]",
             R"(= {"madeProgress":false,"expectedOutcomeMet":false,"suggestedDecision":null,"reason":null})"},
            {verdict, form, "{}",
             R"(= {"decision":null,"reason":null,"feedback":null,"evidenceSummary":null,"missingChecks":[],)"
             R"("verificationSteps":[],"madeProgress":false,"expectedOutcomeMet":false})"},
            {verdict, form, R"([null,null,null,null,[],[],false,false,true])", more(9)},
        });
  }
  // An expected text that starts with "= " is the record written back in compact form; other texts
  // are the reader's error. Key order and filled-in defaults are therefore part of the comparison.
  quarrow::test::run_cases(cases);

  // Whole records of the shortest arrays that read.
  for (const std::string& text : {run28, run28.substr(0, run28.size() - 1) + ",[],[]]"}) {
    // Covers both ends of the allowed range, 28 elements and the full 30. Only success is checked
    // here, not the values.
    EXPECT_TRUE(qr::read_json_text<qa::AutomationRun>(text).ok()) << text;
  }
  // These three arrays have no optional tail: the table above shows that each fails with its last
  // element cut off.
  EXPECT_TRUE(qr::read_json_text<qa::AutomationGoal>(goal31).ok());
  EXPECT_TRUE(qr::read_json_text<qa::AutomationWorkflowRun>(wf_run21).ok());
  EXPECT_TRUE(qr::read_json_text<qa::AutomationWorkflowNodeRun>(node_run14).ok());
}

// The keys come without braces, so a test can add its own before closing the object. None of the
// optional keys is listed, which lets a test add one without causing a duplicate. The event log
// test builds its run from this text too.
const std::string kRunKeys =
    R"("id":"r","workspaceId":"w","projectRoot":"/p","projectName":"p","ruleProfileId":"x","status":"s",)"
    R"("createdAt":"c","updatedAt":"u")";
// Lists `relevantFiles` although it is empty, because a goal object without that key is refused.
// The rule config and the signals are left out and get their defaults.
const std::string kGoalKeys =
    R"("id":"g","runId":"r","title":"t","goal":"goal","expectedOutcome":"o","status":"queued","position":0,)"
    R"("relevantFiles":[],"syntheticTerminalTabId":"tab","updatedAt":"u")";

TEST(RunRecords, ObjectFormKeysAndValues) {
  // The argument must be empty or start with a comma, since it is put straight after the last
  // required key.
  auto run = [](const std::string& more) {
    return read_back<qa::AutomationRun>("{" + kRunKeys + more + "}", Form::Text);
  };
  auto goal = [](const std::string& more) {
    return read_back<qa::AutomationGoal>("{" + kGoalKeys + more + "}", Form::Text);
  };
  // A repeated key is refused even when both values are null, so the reader has to remember that
  // it saw the key and cannot go by whether the field holds a value.
  EXPECT_EQ(run(R"(,"jobId":null,"jobId":null)"), "duplicate field `jobId`");
  // Unknown keys are skipped and may repeat. The nine characters compared are the success mark and
  // the start of the first key, which is enough to tell a record from an error.
  EXPECT_EQ(run(R"(,"later":1,"later":2)").substr(0, 9), R"(= {"id":")");
  // The key may be absent, in which case a default is used, but null does not stand for absent.
  EXPECT_EQ(run(R"(,"permissionProfile":null)"), "invalid type: null, expected a string");
  EXPECT_EQ(run(R"(,"runNumber":-1)"), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(run(R"(,"runNumber":1.5)"), "invalid type: floating point `1.5`, expected u64");
  EXPECT_EQ(run(R"(,"goals":null)"), "invalid type: null, expected a sequence");
  // Free-form map keys follow other rules than record fields: the last value of a repeated key
  // wins, so a ends as 3, and the keys are written sorted, a before b.
  EXPECT_NE(run(R"(,"parameterValues":{"b":1,"a":2,"a":3})").find(R"("parameterValues":{"a":3,"b":1})"),
            std::string::npos);
  // This is the largest unsigned 64-bit number. It would change if it passed through a double or a
  // signed integer on the way in or out. The other key only shows that an unlisted status word
  // does not stop the read; its value is not compared.
  EXPECT_NE(run(R"(,"runNumber":18446744073709551615,"outcomeStatus":"SUCCESS")")
                .find(R"("runNumber":18446744073709551615)"),
            std::string::npos);

  EXPECT_EQ(goal(R"(,"title":"t")"), "duplicate field `title`");
  EXPECT_EQ(goal(R"(,"statusSummary":null,"statusSummary":null)"), "duplicate field `statusSummary`");
  // One more than 2147483647, the largest value of a signed 32-bit integer. The reader must refuse
  // it instead of wrapping it to a negative exit code.
  EXPECT_EQ(goal(R"(,"lastExitCode":2147483648)"), "invalid value: integer `2147483648`, expected i32");
  EXPECT_EQ(goal(R"(,"roundCount":2.5)"), "invalid type: floating point `2.5`, expected u64");
  EXPECT_EQ(goal(R"(,"roundCount":null)"), "invalid type: null, expected u64");
  // A nested record may be left out but not set to null, the same rule as for plain values with a
  // default.
  EXPECT_EQ(goal(R"(,"ruleConfig":null)"), "invalid type: null, expected struct AutomationGoalRuleConfig");
  EXPECT_EQ(goal(R"(,"objectiveSignals":null)"),
            "invalid type: null, expected struct AutomationObjectiveSignals");
  // The defaults cover a config that is absent as a whole. Once the object is there its own keys
  // are required, so a partly filled one is refused and not completed.
  EXPECT_EQ(goal(R"(,"ruleConfig":{"allowAutoSelectStrategy":true})"),
            "missing field `allowSafeWorkspaceEdits`");
  // Both `relevantFiles` and `updatedAt` are absent. The error names the one that comes first in
  // field order.
  EXPECT_EQ(read_back<qa::AutomationGoal>(
                R"({"id":"g","runId":"r","title":"t","goal":"goal","expectedOutcome":"o",)"
                R"("status":"queued","position":0,"syntheticTerminalTabId":"tab"})",
                Form::Text),
            "missing field `relevantFiles`");
  // A bad value is reported as soon as it is met, before the check for absent keys, which would
  // otherwise complain about `relevantFiles`.
  EXPECT_EQ(read_back<qa::AutomationGoal>(
                R"({"id":"g","runId":"r","title":"t","goal":"goal","expectedOutcome":"o",)"
                R"("status":"queued","position":-1})",
                Form::Text),
            "invalid value: integer `-1`, expected u64");
  // The syntax error wins over the many absent keys, because the search for those starts only once
  // the object has been read to its end.
  EXPECT_EQ(read_back<qa::AutomationGoal>(R"({"id":"g","title":"t",})", Form::Text), "trailing comma");

  // Only the tabled keys: "createdAt" is no key of a goal.
  auto minimal =
      read_back<qa::AutomationGoal>("{" + kGoalKeys + R"(,"createdAt":"c","lastExitCode":-1})", Form::Text);
  // Pins every default of a goal in one text, with the nested records filled in. A new field or a
  // changed default has to be entered here. The exit code of -1 shows that this number is signed,
  // unlike the counters.
  EXPECT_EQ(
      minimal,
      R"(= {"id":"g","runId":"r","title":"t","goal":"goal","expectedOutcome":"o","executionMode":"auto",)"
      R"("lifecycleStatus":"queued","outcomeStatus":"unknown","attentionStatus":"none",)"
      R"("resolutionCode":"not_evaluated","statusSummary":null,"objectiveSignals":{"exitCode":null,)"
      R"("checksPassed":false,"checksFailed":false,"artifactsProduced":false,"filesChanged":0,)"
      R"("policyBlocks":[]},"judgeAssessment":{"madeProgress":false,"expectedOutcomeMet":false,)"
      R"("suggestedDecision":null,"reason":null},"validationResult":{"decision":null,"reason":null,)"
      R"("feedback":null,"evidenceSummary":null,"missingChecks":[],"verificationSteps":[],)"
      R"("madeProgress":false,"expectedOutcomeMet":false},"status":"queued","position":0,"roundCount":0,)"
      R"("consecutiveFailureCount":0,"noProgressRounds":0,"ruleConfig":{"allowAutoSelectStrategy":true,)"
      R"("allowSafeWorkspaceEdits":true,"allowSafeChecks":true,"pauseOnCredentials":true,)"
      R"("pauseOnExternalInstalls":true,"pauseOnDestructiveCommands":true,"pauseOnGitPush":true,)"
      R"("maxRoundsPerGoal":3,"maxConsecutiveFailures":2,"maxNoProgressRounds":1},"lastOwnerCli":null,)"
      R"("resultSummary":null,"latestProgressSummary":null,"nextInstruction":null,)"
      R"("requiresAttentionReason":null,"relevantFiles":[],"syntheticTerminalTabId":"tab",)"
      R"("lastExitCode":-1,"startedAt":null,"completedAt":null,"updatedAt":"u"})");
}

TEST(RunRecords, WrittenStringsEscapeOnlyWhatTheyMust) {
  // The values follow the field order of the event. The title mixes a quote, a backslash, a line
  // feed, a tab, a control character, a three-byte UTF-8 character and a slash.
  qa::AutomationEvent event{"e", "r", std::nullopt, "info", "q\" b\\ n\n t\t u\x01 \xe4\xb8\xad /", "d", "c"};
  EXPECT_EQ(qr::to_json_compact(event),
            R"({"id":"e","runId":"r","goalId":null,"level":"info","title":"q\" b\\ n\n t\t u\u0001 )"
            "\xe4\xb8\xad"
            R"( /","detail":"d","createdAt":"c"})");
  EXPECT_EQ(qr::to_json_pretty(event),
            "{\n  \"id\": \"e\",\n  \"runId\": \"r\",\n  \"goalId\": null,\n  \"level\": \"info\",\n"
            "  \"title\": \"q\\\" b\\\\ n\\n t\\t u\\u0001 \xe4\xb8\xad /\",\n  \"detail\": \"d\",\n"
            "  \"createdAt\": \"c\"\n}");
  qa::WorkflowCliSessionRef ref;
  ref.cli_id = "codex";
  ref.kind = "codex-app-server";
  // A zero that was set must be written as 0. Only the fields left unset become null.
  ref.context_window_tokens = 0;
  EXPECT_EQ(qr::to_json_compact(ref),
            R"({"cliId":"codex","kind":"codex-app-server","threadId":null,"turnId":null,"model":null,)"
            R"("permissionMode":null,"contextWindowTokens":0,"lastSyncAt":null})");
  // An empty list stays on one line, with no break between the brackets.
  EXPECT_EQ(qr::to_json_pretty(std::vector<qa::AutomationRun>{}), "[]");
}

TEST(EventLog, NewestFirstAndAtMostTwoHundred) {
  std::string events;
  for (int i = 0; i < 250; ++i) {
    // The ids run from old-0 to old-249 in stored order, so old-0 counts as the newest event
    // already present.
    events += std::string(i ? "," : "") + R"({"id":"old-)" + std::to_string(i) +
              R"(","runId":"r","level":"info","title":"t","detail":"d","createdAt":"c"})";
  }
  auto run = qr::read_json_text<qa::AutomationRun>("{" + kRunKeys + R"(,"events":[)" + events + "]}");
  ASSERT_TRUE(run.ok()) << run.error();
  // Reading does not shorten a long log. The limit is applied when an event is pushed.
  ASSERT_EQ(run->events.size(), 250u);
  qa::push_automation_event(*run, "auto-goal-1", "warning", "Goal paused", "Paused by hand.");
  // 250 events and the new one make 251, so one push has to drop 51 at the old end and not just
  // one. The new event takes index 0, old-0 moves to 1 and old-198 is the last one kept.
  ASSERT_EQ(run->events.size(), 200u);
  EXPECT_EQ(run->events[0].id.rfind("auto-event-", 0), 0u);
  EXPECT_EQ(run->events[0].run_id, "r");
  EXPECT_EQ(run->events[0].goal_id, "auto-goal-1");
  EXPECT_EQ(run->events[0].title, "Goal paused");
  EXPECT_EQ(run->events[1].id, "old-0");
  EXPECT_EQ(run->events[199].id, "old-198");
  // The push leaves the run's own time stamp alone; code that wants it changed must do that
  // itself.
  EXPECT_EQ(run->updated_at, "u");

  qa::AutomationWorkflowRun workflow_run;
  workflow_run.id = "wr";
  qa::push_workflow_event(workflow_run, "node-b", "info", "Workflow node started", "Running.");
  qa::push_workflow_event(workflow_run, std::nullopt, "info", "Workflow resumed", "Again.");
  ASSERT_EQ(workflow_run.events.size(), 2u);
  // Workflow events have the same type as run events and carry the node id in `goal_id`. The
  // second push went to the front, so the first event is now at index 1.
  EXPECT_EQ(workflow_run.events[1].goal_id, "node-b");
  EXPECT_FALSE(workflow_run.events[0].goal_id.has_value());
  EXPECT_EQ(workflow_run.events[0].id.rfind("wf-event-", 0), 0u);
}

}  // namespace
