// The automation commands read their drafts and requests before any body runs:
// both forms, nesting, surplus elements and refused nulls, through the built
// quarrow-invoke as the page reaches them.

#include <gtest/gtest.h>

#include "support/programs.hpp"

namespace {

// All ten rule fields, seven booleans and then three integers, as one complete object. It serves
// as a single element where a job or goal is written as an array.
const std::string kRules =
    R"({"allowAutoSelectStrategy":true,"allowSafeWorkspaceEdits":true,"allowSafeChecks":true,)"
    R"("pauseOnCredentials":true,"pauseOnExternalInstalls":true,"pauseOnDestructiveCommands":true,)"
    R"("pauseOnGitPush":true,"maxRoundsPerGoal":3,"maxConsecutiveFailures":2,"maxNoProgressRounds":1})";
// Left without its closing brace so that a row can append further fields and close it. Closed at
// once it already reads, so the remaining job fields may be absent; the row that leaves out goal
// is refused.
const std::string kJob =
    R"({"workspaceId":"w","projectRoot":"/p","projectName":"p","name":"n","goal":"g","expectedOutcome":"o")";
// Open like the job, but not enough by itself: a row has to add nodes before closing it, or the
// draft is refused for that field.
const std::string kWorkflow = R"({"workspaceId":"w","projectRoot":"/p","projectName":"p","name":"n")";
// Also open, and still lacking goals. An empty goals array is enough to make the request read.
const std::string kRun = R"({"workspaceId":"w","projectRoot":"/p","projectName":"p")";

struct ArgumentCase {
  std::string command;
  std::string args;
  std::string reason;  // empty: the arguments read and the body is reached
  std::string key{};   // the argument the reason names, when not the first key
};

// The wrapped key is the first thing in the text, with no space after the brace. The test cuts the
// argument name it expects out of exactly that place.
std::string job_arguments(const std::string& value) { return R"({"job":)" + value + "}"; }
std::string workflow_arguments(const std::string& value) { return R"({"workflow":)" + value + "}"; }
std::string request_arguments(const std::string& value) { return R"({"request":)" + value + "}"; }
// Makes `value` the only node. The "]}" closes the node array and the open workflow, and
// workflow_arguments() closes the outer object, so "{}" ends up as "nodes":[{}] inside a workflow
// that is otherwise valid.
std::string nodes_arguments(const std::string& value) {
  return workflow_arguments(kWorkflow + R"(,"nodes":[)" + value + "]}");
}

// A struct reads either as an object by field name or as an array by position, and the forms may
// be mixed at different depths. Null is taken where a field may be empty, such as a job's
// description or a node's layout, but refused where the field merely has a default: enabled may be
// left out, not set to null. The same name can differ between structs, as a null ruleConfig reads
// in a goal and is refused in a job. Unknown names are ignored, so "Goal" leaves goal missing.
std::vector<ArgumentCase> cases() {
  // Seven elements, left open; the two that follow in the shortest accepted row make nine. When an
  // array is too short, the length in the message is the index of the first required element that
  // is absent, not the count given. ["w","/p","p","n"] has four elements, but index 4, the
  // description, may be absent, so the message says 5, where goal belongs. With goal present and
  // the outcome absent it says 6.
  const std::string job_head = R"(["w","/p","p","n",null,"g","o")";
  // Eight more elements bring the job to its full 15. Closing it here reads, while one more
  // element is refused with length 16: for a surplus the message gives the real count, unlike for
  // an array that is too short.
  const std::string full_job = job_head + R"(,"auto","standard",)" + kRules + R"(,[],{},null,false,true)";
  // Twelve elements, so the next one is nodes at index 12. That is why both the four-element and
  // the five-element workflow are refused with length 12: all between name and nodes may be
  // absent. Adding nodes alone reads, as the edges may be left off; nodes, edges and a further 0
  // make 15, one over the limit of 14.
  const std::string wf_head =
      R"(["w","/p","p","n",null,null,false,true,null,"kernel-only","auto","standard")";
  // In a node, executionMode and executionModeOverride fill the same field, so giving both is a
  // duplicate even when the values agree, and the message uses the shorter name. A key literally
  // repeated in an object is no such error: the later value wins, so a job whose goal is "g" and
  // then null is refused for the null. Rule counts take integers only and refuse 2.0, while a
  // layout accepts 10 beside 20.5. With jobId absent, {"job":7} is refused for jobId, ahead of the
  // wrong type of job.
  return {
      // Job drafts.
      {"create_automation_job", job_arguments(kJob + "}"), ""},
      {"create_automation_job",
       job_arguments(kJob + R"(,"id":"ignored","description":null,"cronExpression":null})"), ""},
      {"create_automation_job",
       job_arguments(R"({"workspaceId":"w","projectRoot":"/p","projectName":"p","name":"n"})"),
       "missing field `goal`"},
      // A parsed object keeps the last of a repeated key.
      {"create_automation_job", job_arguments(kJob + R"(,"goal":null})"),
       "invalid type: null, expected a string"},
      {"create_automation_job",
       job_arguments(R"({"workspaceId":"w","projectRoot":"/p","projectName":"p","name":"n",)"
                     R"("goal":null,"expectedOutcome":"o"})"),
       "invalid type: null, expected a string"},
      {"create_automation_job", job_arguments(kJob + R"(,"enabled":null})"),
       "invalid type: null, expected a boolean"},
      {"create_automation_job", job_arguments(kJob + R"(,"parameterDefinitions":null})"),
       "invalid type: null, expected a sequence"},
      {"create_automation_job", job_arguments(kJob + R"(,"defaultParameterValues":[]})"),
       "invalid type: sequence, expected a map"},
      {"create_automation_job", job_arguments(kJob + R"(,"ruleConfig":null})"),
       "invalid type: null, expected struct AutomationGoalRuleConfig"},
      {"create_automation_job",
       job_arguments(kJob + R"(,"ruleConfig":[true,true,true,true,true,true,true,-1,2,1]})"),
       "invalid value: integer `-1`, expected u64"},
      {"create_automation_job",
       job_arguments(kJob + R"(,"ruleConfig":[true,true,true,true,true,true,true,3,2.0,1]})"),
       "invalid type: floating point `2.0`, expected u64"},
      {"create_automation_job",
       job_arguments(kJob + R"(,"parameterDefinitions":[["i","k","L"],{"id":"j","key":"k2"}]})"),
       "missing field `label`"},
      {"create_automation_job", job_arguments(full_job + "]"), ""},
      {"create_automation_job", job_arguments(job_head + R"(,"auto","standard"])"), ""},
      {"create_automation_job", job_arguments(job_head + R"(,"auto","standard",null,[],{},null,false,true])"),
       "invalid type: null, expected struct AutomationGoalRuleConfig"},
      {"create_automation_job", job_arguments(full_job + ",1]"),
       "invalid length 16, expected fewer elements in array"},
      {"create_automation_job", job_arguments(R"(["w","/p","p","n",null,"g"])"),
       "invalid length 6, expected struct AutomationJobDraft with 15 elements"},
      {"update_automation_job", R"({"jobId":"x","job":["w","/p","p","n"]})",
       "invalid length 5, expected struct AutomationJobDraft with 15 elements", "job"},
      {"update_automation_job", R"({"job":7})", "command update_automation_job missing required key jobId",
       "jobId"},
      {"update_automation_job", R"({"jobId":"x","job":"draft"})",
       "invalid type: string \"draft\", expected struct AutomationJobDraft", "job"},
      // Workflow drafts, their nodes, layouts and edges.
      {"create_automation_workflow", workflow_arguments(kWorkflow + R"(,"nodes":[]})"), ""},
      {"create_automation_workflow", workflow_arguments(kWorkflow + "}"), "missing field `nodes`"},
      {"create_automation_workflow", workflow_arguments(kWorkflow + R"(,"nodes":null})"),
       "invalid type: null, expected a sequence"},
      {"create_automation_workflow", workflow_arguments(R"(["w","/p","p","n"])"),
       "invalid length 12, expected struct AutomationWorkflowDraft with 14 elements"},
      {"create_automation_workflow", workflow_arguments(R"(["w","/p","p","n",null])"),
       "invalid length 12, expected struct AutomationWorkflowDraft with 14 elements"},
      {"create_automation_workflow", workflow_arguments(wf_head + ",[]]"), ""},
      {"create_automation_workflow",
       workflow_arguments(wf_head + R"(,[[],{"id":"b"}],[["a","success","b"]]])"), ""},
      {"create_automation_workflow", workflow_arguments(wf_head + ",[],[],0]"),
       "invalid length 15, expected fewer elements in array"},
      {"create_automation_workflow", nodes_arguments(R"({})"), ""},
      {"create_automation_workflow", nodes_arguments(R"([])"), ""},
      {"create_automation_workflow", nodes_arguments(R"({"executionModeOverride":"claude"})"), ""},
      {"create_automation_workflow",
       nodes_arguments(R"({"executionMode":"codex","executionModeOverride":"codex"})"),
       "duplicate field `executionMode`"},
      {"create_automation_workflow",
       nodes_arguments(R"({"permissionProfile":"x","permissionProfileOverride":"y"})"),
       "duplicate field `permissionProfile`"},
      {"create_automation_workflow", nodes_arguments(R"({"reuseSession":null})"),
       "invalid type: null, expected a boolean"},
      {"create_automation_workflow",
       nodes_arguments(R"({"layout":null,"id":null,"label":null,"jobId":null})"), ""},
      {"create_automation_workflow", nodes_arguments(R"({"layout":[10,20.5]})"), ""},
      {"create_automation_workflow", nodes_arguments(R"({"layout":{"x":10}})"), "missing field `y`"},
      {"create_automation_workflow", nodes_arguments(R"({"layout":["10",2]})"),
       "invalid type: string \"10\", expected f64"},
      {"create_automation_workflow", nodes_arguments(R"({"layout":[1]})"),
       "invalid length 1, expected struct AutomationWorkflowNodeLayout with 2 elements"},
      {"create_automation_workflow", nodes_arguments(R"("a")"),
       "invalid type: string \"a\", expected struct AutomationWorkflowNodeDraft"},
      {"create_automation_workflow",
       workflow_arguments(kWorkflow + R"(,"nodes":[],"edges":[{"fromNodeId":"a","toNodeId":"b"}]})"),
       "missing field `on`"},
      {"create_automation_workflow", workflow_arguments(kWorkflow + R"(,"nodes":[],"edges":[["a","b"]]})"),
       "invalid length 2, expected struct AutomationWorkflowEdgeDraft with 3 elements"},
      {"update_automation_workflow", R"({"workflowId":"wf","workflow":)" + kWorkflow + R"(,"nodes":[]}})",
       ""},
      // Run requests and goal drafts.
      {"create_automation_run", request_arguments(kRun + R"(,"goals":[{"goal":"g","expectedOutcome":"o"}]})"),
       ""},
      {"create_automation_run", request_arguments(kRun + R"(,"goals":[]})"), ""},
      {"create_automation_run", request_arguments(kRun + "}"), "missing field `goals`"},
      {"create_automation_run", request_arguments(R"(["w","/p","p",null,null,[]])"), ""},
      {"create_automation_run", request_arguments(R"(["w","/p","p",null,null])"),
       "invalid length 5, expected struct CreateAutomationRunRequest with 6 elements"},
      {"create_automation_run", request_arguments(R"(["w","/p","p",null])"),
       "invalid length 5, expected struct CreateAutomationRunRequest with 6 elements"},
      {"create_automation_run",
       request_arguments(
           kRun + R"(,"goals":[{"goal":"g","expectedOutcome":"o","ruleConfig":null},[null,"g","o"]]})"),
       ""},
      {"create_automation_run",
       request_arguments(kRun + R"(,"goals":[{"goal":"g","expectedOutcome":"o"},"x"]})"),
       "invalid type: string \"x\", expected struct AutomationGoalDraft"},
      {"create_automation_run", request_arguments(kRun + R"(,"goals":[{"goal":"g"}]})"),
       "missing field `expectedOutcome`"},
      {"create_automation_run", request_arguments(kRun + R"(,"goals":[{"Goal":"g","expectedOutcome":"o"}]})"),
       "missing field `goal`"},
      {"create_automation_run",
       request_arguments(kRun + R"(,"goals":[{"goal":"g","expectedOutcome":"o","executionMode":null}]})"),
       "invalid type: null, expected a string"},
      {"create_automation_run", request_arguments(kRun + R"(,"goals":[["t","g"]]})"),
       "invalid length 2, expected struct AutomationGoalDraft with 5 elements"},
      {"create_automation_run",
       request_arguments(kRun + R"(,"goals":[["t","g","o","auto",)" + kRules + ",1]]}"),
       "invalid length 6, expected fewer elements in array"},
      {"create_automation_run_from_job", request_arguments(R"({"jobId":"j"})"), ""},
      {"create_automation_run_from_job", request_arguments(R"(["j"])"), ""},
      {"create_automation_run_from_job", request_arguments(R"(["j",null,null,{"b":1,"a":[2]}])"), ""},
      {"create_automation_run_from_job", request_arguments(R"(["j",null,null,null])"),
       "invalid type: null, expected a map"},
      {"create_automation_run_from_job", request_arguments(R"({"jobId":"j","parameterValues":null})"),
       "invalid type: null, expected a map"},
      {"create_automation_run_from_job", request_arguments(R"({"jobId":null})"),
       "invalid type: null, expected a string"},
      {"create_automation_run_from_job", request_arguments(R"([])"),
       "invalid length 0, expected struct CreateAutomationRunFromJobRequest with 4 elements"},
      {"create_automation_workflow_run", request_arguments(R"(["wf"])"), ""},
      {"create_automation_workflow_run", request_arguments(R"({"workflowId":"wf","scheduledStartAt":null})"),
       ""},
      {"create_automation_workflow_run", request_arguments(R"("wf")"),
       "invalid type: string \"wf\", expected struct CreateAutomationWorkflowRunRequest"},
      {"create_automation_workflow_run", request_arguments("null"),
       "invalid type: null, expected struct CreateAutomationWorkflowRunRequest"},
  };
}

TEST(AutomationArguments, DraftsAndRequestsReadBeforeTheBody) {
  quarrow_test::QuarrowInvoke invoke;
  for (const ArgumentCase& c : cases()) {
    auto run = invoke.call(c.command, c.args);
    const std::string& err = run.err;
    // An empty reason promises only that the arguments were read. The rows use made-up ids and
    // paths, so the body's own result is left open.
    if (c.reason.empty()) {
      // Read: the body ran, and answered or refused on its own terms.
      EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << c.args;
      // Exit code 1 is shared by a refused argument and a body that failed, so only the absence of
      // this text shows that reading succeeded.
      EXPECT_EQ(err.find("invalid args `"), std::string::npos) << c.args << "\n" << err;
    } else {
      EXPECT_EQ(run.exit_code, 1) << c.args;
      // The key starts at index 2, after the brace and the quote, and runs up to the next quote.
      // For {"job":...} that quote is at 5, so 5 - 2 = 3 characters give "job". Rows for the
      // update commands name their key themselves when the refused argument is not the first one.
      std::string key = c.key.empty() ? c.args.substr(2, c.args.find('"', 2) - 2) : c.key;
      const std::string expected = "invalid args `" + key + "` for command `" + c.command + "`: " + c.reason;
      // The line break after the reason makes it match to its end, so a message that merely begins
      // the same way does not pass. Searching, rather than comparing the whole text, allows other
      // output around that line.
      EXPECT_NE(err.find(expected + "\n"), std::string::npos) << c.args << "\n" << err;
    }
  }
}

}  // namespace
