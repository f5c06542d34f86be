// quarrow-automation as a process: the values the issue of this area names,
// arguments from a file, and errors on standard error.

#include <gtest/gtest.h>

#include "records/json_text.hpp"
#include "support/programs.hpp"

namespace {

// Each call starts the built program anew with an operation name and its JSON arguments, so no
// state passes from one call to the next unless a test feeds an output back in.
class AutomationHarness : public testing::Test {
 protected:
  quarrow_test::TempDir tmp;
  std::string bin = quarrow_test::built_program("quarrow-automation");

  // The zone is set for each child because cron times are worked out in local time. Berlin is the
  // default, and a test can pass another zone to move the result.
  quarrow_test::ChildRun run(const std::string& name, const std::string& json,
                             const std::string& zone = "Europe/Berlin") {
    return quarrow_test::run_child({bin, name, json}, {{"TZ", zone}}, tmp.path());
  }
};

TEST_F(AutomationHarness, DoneWhenValues) {
  // The expression has six fields, seconds first. On 30 March 2025 Berlin's clocks jump from 02:00
  // to 03:00, so 02:30 doesn't exist that day and the run moves to 03:00+02:00. The next day it is
  // back at 02:30.
  auto next =
      run("cron_next", R"({"expression":"0 30 2 * * *","after":"2025-03-29T12:00:00+01:00","count":2})");
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.out, "[\"2025-03-30T03:00:00+02:00\",\"2025-03-31T02:30:00+02:00\"]\n");

  // A five-field expression is accepted and returned as written, without a seconds field being
  // added.
  auto five = run("normalize_cron_expression", R"({"expression":"0 9 * * 1-5"})");
  EXPECT_EQ(five.exit_code, 0) << five.err;
  EXPECT_EQ(five.out, "\"0 9 * * 1-5\"\n");

  // Minutes end at 59, so 61 is refused. A refusal leaves standard output empty, exits with 1 and
  // puts one line on standard error.
  auto refused = run("normalize_cron_expression", R"({"expression":"61 * * * *"})");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "Invalid cron expression: Invalid expression: Invalid cron expression.\n");

  // The space becomes a "T" and the "Z" becomes "+00:00", so stored stamps have one form.
  auto stamp = run("normalize_optional_timestamp", R"({"text":"2026-03-01 08:00:00Z"})");
  EXPECT_EQ(stamp.exit_code, 0) << stamp.err;
  EXPECT_EQ(stamp.out, "\"2026-03-01T08:00:00+00:00\"\n");
}

TEST_F(AutomationHarness, EveryOperationAnswers) {
  // Row i belongs to answer i below, so a new row needs its answer at the same place. 30 February
  // never comes: as a schedule it gives an empty list instead of an endless search, and as a stamp
  // it gives null instead of an error. The rule profile is written as an array, its fields taken
  // by position.
  const std::pair<std::string, std::string> rows[] = {
      {"normalize_cron_expression", R"({"expression":"  "})"},
      {"cron_next", R"({"expression":"0 0 0 30 2 *","after":"2025-01-01T00:00:00Z","count":3})"},
      {"normalize_optional_timestamp", R"({"text":"2026-02-30T08:00:00Z"})"},
      {"normalize_rule_profile", R"({"profile":["  "," ",true,true,true,true,true,true,false,0,9,9]})"},
      {"display_status",
       R"({"lifecycle":"stopped","outcome":"unknown","attention":"none","resolution":"draft"})"},
      {"display_status", R"({"lifecycle":"finished","outcome":"partial","attention":"none"})"},
      {"derive_title_from_text", R"({"text":"  first\nsecond "})"},
      {"normalize_parameter_definition",
       R"({"definition":{"id":"p1","key":" Target Branch ","label":"","kind":" ENUM ","options":[" a ",""]}})"},
      {"normalize_parameter_values", R"({"values":{"My Key":1,"my_key":3,"***":2}})"},
  };
  // The blank id and label of the profile take the defaults, its 0 rounds are raised to 1 and both
  // 9s are lowered to 5. "My Key" and "my_key" both become "my-key", where the 3 is kept, and
  // "***" leaves no usable key and is dropped. The blank label takes the cleaned key, and the
  // blank option goes.
  const char* answers[] = {
      "null\n",
      "[]\n",
      "null\n",
      R"({"id":"safe-autonomy-v1","label":"Safe Autonomy","allowAutoSelectStrategy":true,)"
      R"("allowSafeWorkspaceEdits":true,"allowSafeChecks":true,"pauseOnCredentials":true,)"
      R"("pauseOnExternalInstalls":true,"pauseOnDestructiveCommands":true,"pauseOnGitPush":false,)"
      R"("maxRoundsPerGoal":1,"maxConsecutiveFailures":5,"maxNoProgressRounds":5})"
      "\n",
      "\"draft\"\n",
      "\"failed\"\n",
      "\"first second\"\n",
      R"({"id":"p1","key":"target-branch","label":"target-branch","kind":"enum","description":null,)"
      R"("required":false,"options":["a"],"defaultValue":null})"
      "\n",
      "{\"my-key\":3}\n",
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    auto r = run(rows[i].first, rows[i].second);
    EXPECT_EQ(r.exit_code, 0) << rows[i].first << ": " << r.err;
    EXPECT_EQ(r.out, answers[i]) << rows[i].first;
  }
}

// A draft of nodes a and b, with the edges given.
std::string two_nodes(const std::string& edges) {
  // The edges are spliced in as raw JSON, and an empty string gives an empty list. The last brace
  // closes the outer object of arguments, so a caller can remove it to add another argument.
  return R"({"draft":{"workspaceId":"w","projectRoot":"/p","projectName":"P","name":"N","nodes":[)"
         R"({"id":"a","goal":"ga","expectedOutcome":"oa"},{"id":"b","goal":"gb","expectedOutcome":"ob"}],)"
         R"("edges":[)" +
         edges + "]}}";
}

TEST_F(AutomationHarness, WorkflowValidation) {
  // The edges a to b and b to a close a circle. The padded, upper-case " FAIL " doesn't cause an
  // error of its own, so the message is about the loop.
  auto loop = run("validate_workflow_draft", two_nodes(R"({"fromNodeId":"a","on":"success","toNodeId":"b"},)"
                                                       R"({"fromNodeId":"b","on":" FAIL ","toNodeId":"a"})"));
  EXPECT_EQ(loop.exit_code, 1);
  EXPECT_EQ(loop.err, "Workflow loops are not supported in this version.\n");

  // Shows what a draft may leave out. Labels come from the goals, modes and profiles become
  // "inherit", and the nodes are laid out side by side, 320 apart. The entry is a, the first node
  // and the one that no edge leads to.
  auto graph =
      run("validate_workflow_draft", two_nodes(R"({"fromNodeId":"a","on":"success","toNodeId":"b"})"));
  EXPECT_EQ(graph.exit_code, 0) << graph.err;
  EXPECT_EQ(
      graph.out,
      R"({"nodes":[{"id":"a","label":"ga","goal":"ga","expectedOutcome":"oa","executionMode":"inherit",)"
      R"("permissionProfile":"inherit","reuseSession":true,"layout":{"x":160.0,"y":140.0},"jobId":null},)"
      R"({"id":"b","label":"gb","goal":"gb","expectedOutcome":"ob","executionMode":"inherit",)"
      R"("permissionProfile":"inherit","reuseSession":true,"layout":{"x":480.0,"y":140.0},"jobId":null}],)"
      R"("edges":[{"fromNodeId":"a","on":"success","toNodeId":"b"}],"entryNodeId":"a"})"
      "\n");
}

TEST_F(AutomationHarness, JobAndWorkflowBuilders) {
  // The blank name is replaced by the goal's text, and the schedule loses its padding.
  const std::string job_draft =
      R"({"workspaceId":"w","projectRoot":"/p","projectName":"P","name":" ","goal":"Ship it",)"
      R"("expectedOutcome":"o","cronExpression":" @daily "})";
  auto job = run("create_job_from_draft", R"({"draft":)" + job_draft + "}");
  ASSERT_EQ(job.exit_code, 0) << job.err;
  EXPECT_NE(job.out.find(R"("name":"Ship it")"), std::string::npos) << job.out;
  EXPECT_NE(job.out.find(R"("cronExpression":"@daily","lastTriggeredAt":null)"), std::string::npos)
      << job.out;

  // Cuts off the line feed that ends the output, so the record can be placed inside the next
  // call's arguments.
  const std::string stored = job.out.substr(0, job.out.size() - 1);
  auto updated = run("update_job_from_draft", R"({"job":)" + stored + R"(,"draft":)" + job_draft + "}");
  EXPECT_EQ(updated.exit_code, 0) << updated.err;
  // Only the front of the record is compared, because the update time further on may differ
  // between the two processes.
  EXPECT_EQ(updated.out.substr(0, 50), job.out.substr(0, 50));

  // A record the builder has just made must pass through normalization byte for byte; otherwise
  // stored jobs would change each time they are loaded.
  auto jobs = run("normalize_automation_jobs", R"({"jobs":[)" + stored + "]}");
  EXPECT_EQ(jobs.exit_code, 0) << jobs.err;
  EXPECT_EQ(jobs.out, "[" + stored + "]\n");

  auto made = run("create_workflow_from_draft", two_nodes(""));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  // The rest of the id differs from run to run.
  EXPECT_EQ(made.out.rfind(R"({"id":"wf-)", 0), 0u) << made.out;
  const std::string workflow = made.out.substr(0, made.out.size() - 1);
  std::string draft = two_nodes("");
  // Drops the outer closing brace so that the workflow can follow the draft in the same object.
  draft.pop_back();
  auto again = run("update_workflow_from_draft", draft + R"(,"workflow":)" + workflow + "}");
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out.substr(0, 50), made.out.substr(0, 50));

  auto normalized = run("normalize_automation_workflows", R"({"workflows":[)" + workflow + "]}");
  EXPECT_EQ(normalized.exit_code, 0) << normalized.err;
  EXPECT_EQ(normalized.out, "[" + workflow + "]\n");
  // None of the workflow's nodes refers to the job, so passing the job list as well must not alter
  // the result.
  auto with_jobs =
      run("normalize_automation_workflows", R"({"workflows":[)" + workflow + R"(],"jobs":[)" + stored + "]}");
  EXPECT_EQ(with_jobs.out, normalized.out) << with_jobs.err;
}

// Exact answers of the run-record operations, as JSON values.
quarrow::records::Json answer(const quarrow_test::ChildRun& run) {
  // Parsing with exceptions turned off gives a discarded value for text that isn't JSON. A
  // non-zero exit is recorded as a failure with the child's error text, but the calling test goes
  // on.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return quarrow::records::Json::parse(run.out, nullptr, false);
}

TEST_F(AutomationHarness, RunRecordOperations) {
  // An empty goal list is enough for a draft; what makes the run a draft is the lack of a start
  // time.
  const std::string request = R"({"workspaceId":"w","projectRoot":"/p","projectName":"P","goals":[]})";
  auto draft = answer(run("create_draft_or_scheduled_run", R"({"request":)" + request + "}"));
  EXPECT_EQ(draft["status"], "draft");
  EXPECT_EQ(draft["resolutionCode"], "draft");
  EXPECT_EQ(draft["statusSummary"], "Saved as draft.");
  // A start time long past still gives a scheduled run and isn't refused. The stamp is brought to
  // the "+00:00" form here too.
  auto scheduled =
      answer(run("create_draft_or_scheduled_run",
                 R"({"request":{"workspaceId":"w","projectRoot":"/p","projectName":"P","goals":[],)"
                 R"("scheduledStartAt":"2000-01-01T00:00:00Z"}})"));
  EXPECT_EQ(scheduled["status"], "scheduled");
  EXPECT_EQ(scheduled["scheduledStartAt"], "2000-01-01T00:00:00+00:00");

  const std::string job =
      R"({"id":"auto-job-1","workspaceId":"w","projectRoot":"/p","projectName":"P","name":"N","goal":"G",)"
      R"("expectedOutcome":"O","createdAt":"c","updatedAt":"u"})";
  // The request is an array whose first place is the job id, so requests too can be read by
  // position. The run number comes from the caller, and the single goal takes its title from the
  // job's name.
  auto job_run =
      answer(run("create_run_record", R"({"job":)" + job + R"(,"request":["auto-job-1"],"runNumber":4})"));
  EXPECT_EQ(job_run["runNumber"], 4);
  EXPECT_EQ(job_run["goals"][0]["title"], "N");

  const std::string workflow =
      R"({"id":"wf-1","workspaceId":"w","projectRoot":"/p","projectName":"P","name":"N","entryNodeId":"a",)"
      R"("nodes":[{"id":"a","label":"A"}],"createdAt":"c","updatedAt":"u"})";
  // The entry node's run record is marked as ready from the start, before anything has been
  // executed.
  auto workflow_run = answer(run("create_workflow_run_record",
                                 R"({"workflow":)" + workflow + R"(,"request":{"workflowId":"wf-1"}})"));
  EXPECT_EQ(workflow_run["nodeRuns"][0]["statusSummary"], "Ready to run as the entry node.");

  const std::string stored = draft.dump();
  // The draft already carries one event, so the push makes two. The new one goes to the front:
  // events are kept newest first, the order that EngineOnPeers::event_titles reverses.
  auto pushed =
      answer(run("push_automation_event",
                 R"({"run":)" + stored + R"(,"goalId":"g","level":"info","title":"T","detail":"D"})"));
  ASSERT_EQ(pushed["events"].size(), 2u);
  EXPECT_EQ(pushed["events"][0]["goalId"], "g");
  auto view = answer(run("build_automation_run_view", R"({"run":)" + stored + "}"));
  EXPECT_EQ(view["displayStatus"], "draft");
  // Counts the keys of the view, so a field added to it or dropped from it has to be changed here
  // as well.
  EXPECT_EQ(view.size(), 31u);
}

TEST_F(AutomationHarness, ReadStoreText) {
  const std::string good =
      R"({"id":"r","workspaceId":"w","projectRoot":"/p","projectName":"p","ruleProfileId":"x","status":"s",)"
      R"("createdAt":"c","updatedAt":"u"})";
  // The same kind of record as above but without its status, to show that this field has no
  // default when a store is read.
  const std::string no_status =
      R"({"id":"r2","workspaceId":"w","projectRoot":"/p","projectName":"p","ruleProfileId":"x","createdAt":"c",)"
      R"("updatedAt":"u"})";
  // Building the arguments as a JSON value escapes the quotes and line feeds of the store text,
  // which would break a hand-made string.
  auto store = [&](const std::string& name, const std::string& text) {
    return run("read_store_text", quarrow::records::Json{{"store", name}, {"text", text}}.dump());
  };
  auto missing = store("runs", "[" + good + ",\n" + no_status + "]");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err,
            "missing field `status` at line 2 column " + std::to_string(no_status.size()) + "\n");

  // A run written as an array of its 30 fields in order. The closing bracket is left off so that
  // the calls below can either close it or add one value too many.
  std::string array =
      R"(["r",null,null,null,null,null,null,"standard",{},"w","/p","p","x","queued","unknown",)"
      R"("none","not_evaluated",null,{},{},{},"s",null,null,null,null,"c","u",[],[])";
  auto thirty = store("runs", "[" + array + "]]");
  EXPECT_EQ(thirty.exit_code, 0) << thirty.err;
  EXPECT_EQ(thirty.out.rfind("[\n  {\n    \"id\": \"r\",\n", 0), 0u) << thirty.out;
  // The outer bracket takes column 1 and the array ends at size + 1. The extra comma is then at
  // size + 2, and the error names the place after it, size + 3.
  auto thirty_one = store("runs", "[" + array + ",null]]");
  EXPECT_EQ(thirty_one.exit_code, 1);
  EXPECT_EQ(thirty_one.err,
            "trailing characters at line 1 column " + std::to_string(array.size() + 3) + "\n");

  EXPECT_EQ(store("jobs", "[]").out, "[]\n");
  EXPECT_EQ(store("workflows", " [ ] ").out, "[]\n");
  EXPECT_EQ(store("workflow-runs", "[]").out, "[]\n");
  // The rules store holds a single profile and not a list of them. Reading it keeps the 40 rounds
  // as stored.
  auto rules = store("rules", R"(["id","Label",true,true,true,true,true,true,true,40,2,1])");
  EXPECT_EQ(rules.exit_code, 0) << rules.err;
  EXPECT_NE(rules.out.find("\"maxRoundsPerGoal\": 40,"), std::string::npos) << rules.out;
  // An unknown store name is an error of the operation and exits with 1, whereas an unknown
  // operation name exits with 2.
  EXPECT_EQ(store("logs", "[]").exit_code, 1);
}

TEST_F(AutomationHarness, ArgumentsFromAFileAndErrors) {
  // An argument that starts with "@" names a file to read the JSON from. The given time is already
  // 09:00 on Sunday 1 June in Tokyo, past that day's midnight, so the next weekly run is Sunday 8
  // June at local midnight.
  quarrow_test::write_file(tmp.file("args.json"),
                           R"({"expression":"@weekly","after":"2025-06-01T00:00:00Z","count":1})");
  auto from_file = run("cron_next", "@" + tmp.file("args.json"), "Asia/Tokyo");
  EXPECT_EQ(from_file.exit_code, 0) << from_file.err;
  EXPECT_EQ(from_file.out, "[\"2025-06-08T00:00:00+09:00\"]\n");

  auto missing = run("cron_next", R"({"expression":"@weekly","count":1})");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "missing field `after`\n");

  // A fault inside an argument is reported with that argument's name in front, while a missing
  // argument, as above, is named alone.
  auto bad_type = run("normalize_rule_profile", R"({"profile":{"id":"x"}})");
  EXPECT_EQ(bad_type.exit_code, 1);
  EXPECT_EQ(bad_type.err, "invalid argument `profile`: missing field `label`\n");

  auto unknown = run("no_such_operation", "{}");
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_NE(unknown.err.find("unknown operation no_such_operation"), std::string::npos) << unknown.err;

  // Text that can't be parsed exits with 2, like an unknown operation. A script can thus tell a
  // call that was malformed from one that the operation refused, which exits with 1.
  auto not_json = run("cron_next", "{");
  EXPECT_EQ(not_json.exit_code, 2);
}

}  // namespace

namespace {

// The round verdicts through the harness: the values a user can check by hand.
TEST_F(AutomationHarness, RoundVerdictValues) {
  // The output for the pass repeats only two terms of this sentence, in a far shorter text, and
  // that is enough together with exit code 0. The failing call changes both the text and the exit
  // code.
  const std::string outcome = R"("expectedOutcome":"输出项目结构，并且说明启动方式。")";
  auto pass =
      run("analyze_acceptance_fallback", "{" + outcome + R"(,"output":"结构 与 启动方式","exitCode":0})");
  ASSERT_EQ(pass.exit_code, 0) << pass.err;
  EXPECT_NE(pass.out.find(R"({"decision":"pass",)"), std::string::npos) << pass.out;
  auto fail = run("analyze_acceptance_fallback", "{" + outcome + R"(,"output":"boom","exitCode":1})");
  ASSERT_EQ(fail.exit_code, 0) << fail.err;
  EXPECT_NE(fail.out.find(R"({"decision":"fail_with_feedback",)"), std::string::npos) << fail.out;
  EXPECT_NE(fail.out.find(R"("madeProgress":false,"expectedOutcomeMet":false})"), std::string::npos)
      << fail.out;

  // Only the credentials switch is on, so the pause below can't come from one of the other three.
  const std::string rules =
      R"("ruleConfig":{"allowAutoSelectStrategy":true,"allowSafeWorkspaceEdits":true,"allowSafeChecks":true,)"
      R"("pauseOnCredentials":true,"pauseOnExternalInstalls":false,"pauseOnDestructiveCommands":false,)"
      R"("pauseOnGitPush":false,"maxRoundsPerGoal":3,"maxConsecutiveFailures":2,"maxNoProgressRounds":1})";
  // The match ignores case: "Login Required" is found and named in lower case in the reason, while
  // the evidence keeps the CLI's own spelling.
  auto paused = run("scan_round_for_policy_pause",
                    R"({"outcome":{"cliId":"codex","content":"Login Required","output":"Login Required",)"
                    R"("summary":"Login Required","blocks":[],"changedFiles":[],"exitCode":1},)" +
                        rules + "}");
  ASSERT_EQ(paused.exit_code, 0) << paused.err;
  EXPECT_EQ(paused.out,
            R"({"decision":"blocked","reason":"Paused because the CLI reported that login required.",)"
            R"("feedback":null,"evidenceSummary":"Login Required","missingChecks":[],"verificationSteps":[],)"
            R"("madeProgress":false,"expectedOutcomeMet":false})"
            "\n");
  // An outcome may consist of its content alone. With nothing to pause for, the answer is null and
  // not a verdict that passes.
  auto calm = run("scan_round_for_policy_pause", R"({"outcome":{"content":"all good"},)" + rules + "}");
  EXPECT_EQ(calm.out, "null\n") << calm.err;

  // A verdict without a reason is an error and isn't filled in with a default. The second reply
  // adds the reason and is accepted, although it has no feedback or check lists and ends in a line
  // feed.
  auto lacking = run("parse_automation_validation_response",
                     R"({"text":"{\"decision\":\"pass\",\"evidenceSummary\":\"e\",\"madeProgress\":true,)"
                     R"(\"expectedOutcomeMet\":true}"})");
  EXPECT_EQ(lacking.exit_code, 1);
  EXPECT_NE(lacking.err.find("missing field `reason`"), std::string::npos) << lacking.err;
  auto read = run("parse_automation_validation_response",
                  R"({"text":"{\"decision\":\"pass\",\"reason\":\"r\",\"evidenceSummary\":\"e\",)"
                  R"(\"madeProgress\":true,\"expectedOutcomeMet\":true}\n"})");
  EXPECT_EQ(read.exit_code, 0) << read.err;

  auto owner = run("resolve_goal_owner_cli", R"({"preferred":" Claude ","fallback":"gemini"})");
  EXPECT_EQ(owner.out, "\"claude\"\n") << owner.err;
  // The reason is trimmed, and a result without feedback or checks gives just two lines. The
  // answer is printed as a JSON string, so the line break between them appears as an escape.
  auto message = run("format_validation_message", R"({"result":{"decision":"pass","reason":" ok "}})");
  EXPECT_EQ(message.out, "\"验收通过\\n原因：ok\"\n") << message.err;
}

}  // namespace
