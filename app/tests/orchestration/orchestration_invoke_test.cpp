// Auto orchestrations as the page runs them: run_auto_orchestration and the
// stop button through quarrow-invoke --session, the real claude for the
// planning, step and synthesis runs, the fake model server telling the runs
// apart by their prompts.

#include <gtest/gtest.h>

#include <filesystem>

#include "peers/invoke_session.hpp"
#include "peers/offline_invoke.hpp"
#include "peers/peer_support.hpp"
#include "support/programs.hpp"
#include "support/time_bound.hpp"

namespace {

using namespace quarrow_test::peers;
using namespace std::chrono_literals;
using quarrow_test::QuarrowInvoke;
using quarrow_test::read_file;

// Pieces of the prompts of the three kinds of run. The fake server picks its reply by them and the
// tests count requests with them, so they must match the wording of the prompts exactly; a changed
// prompt would leave its run without its rule.
constexpr const char* kPlanner = "--- Auto orchestration contract ---";
constexpr const char* kStep = "You are executing one step inside a host-managed workflow.";
constexpr const char* kSynthesis = "You are summarizing a completed host-managed workflow for the user.";

// The text is looked for in the request body as JSON, so a line break in a prompt must be written
// as \\n in the C++ string. Where several rules fit one request, their order in the list decides.
Json rule(const std::string& body_contains, const Json& reply) {
  return {{"match", {{"body_contains", body_contains}}}, {"reply", reply}};
}

// A planner reply in prose with the plan in a fenced block.
Json plan_reply(const Json& steps) {
  // The goal is the same whatever was asked, so a block that shows the prompt as its goal did not
  // get it from this plan.
  const Json plan = {{"goal", "Ship the notes"}, {"summary", "Look, then write."}, {"steps", steps}};
  return {{"text", "Here is the plan:\n```json\n" + plan.dump() + "\n```"}};
}

// The instruction is derived from the title, which is why the plan-mode answer prints "Do Look"
// under "Look".
Json step(const std::string& id, const std::string& owner, const std::string& title, bool write) {
  return {{"id", id}, {"owner", owner}, {"title", title}, {"instruction", "Do " + title}, {"write", write}};
}

// One running core for a test: an offline home tied to the fake server, the environment for the
// program, and a session that stays up, so that several turns can follow one another in it. The
// constructor prepares the first two completely before it starts the session.
struct OrchestrationCore {
  // `clis`: the CLIs installed for the core (the others are missing).
  explicit OrchestrationCore(const FakeModels& fake,
                             std::vector<Cli> clis = {Cli::claude, Cli::codex, Cli::gemini},
                             const Json& settings_extra = Json::object(), const Env& env = {})
      : home(fake, OfflineOptions{true, false, "", Json::object()}) {
    use_offline_home(invoke, home);
    // Applied after the offline setup, so a test's own variables win over it.
    for (const auto& [name, value] : env) invoke.env()[name] = value;
    // Links to the chosen CLIs in a folder of their own, which goes to the front of PATH so that
    // they are found there first.
    const std::string bin = home.home() + "/bin";
    std::filesystem::create_directories(bin);
    for (Cli cli : clis) std::filesystem::create_symlink(*cli_program(cli), bin + "/" + cli_name(cli));
    const char* path = std::getenv("PATH");
    invoke.env()["PATH"] = bin + ":" + (path ? path : "");
    // A short separate call fetches the full settings, and the extra keys are laid over them,
    // replacing whole top-level entries. The file then holds complete settings and not just the
    // test's part.
    if (!settings_extra.empty()) {
      Json settings = Json::parse(invoke.call("get_settings", "{}").out);
      settings.update(settings_extra);
      quarrow_test::write_file(invoke.data_dir() + "/settings.json", settings.dump());
    }
    // Comes last: PATH, the extra variables and the settings file must be in place when the
    // process starts.
    session.emplace(invoke.env(), home.workspace());
  }

  // The message id is chosen by the caller and comes back in the events of the turn, which is how
  // the tests tell turns in one session apart. The workspace id is empty here; the SSH test fills
  // it in.
  Json request(const std::string& message_id, const std::string& prompt, bool plan_mode = false) const {
    return {{"terminalTabId", "tab-1"},
            {"workspaceId", ""},
            {"assistantMessageId", message_id},
            {"prompt", prompt},
            {"projectRoot", home.workspace()},
            {"projectName", "work"},
            {"planMode", plan_mode},
            {"fastMode", false}};
  }

  // The call answers with the message id while the orchestration goes on; its progress and result
  // arrive as stream-chunk events. The ASSERT needs a function that returns void.
  void start(const std::string& message_id, const std::string& prompt, bool plan_mode = false) {
    const Json answer =
        session->call("run_auto_orchestration", {{"request", request(message_id, prompt, plan_mode)}});
    ASSERT_EQ(answer.value("result", Json()), message_id) << answer.dump() << session->errors();
  }

  // Returns the payload of the chunk marked done, or a null value when the limit passes, so
  // callers check is_object() before they read fields. The wait yields an index into the session's
  // lines.
  Json final_chunk(const std::string& message_id, std::chrono::milliseconds limit = 120s) {
    auto at = session->wait_event(
        "stream-chunk", [&](const Json& p) { return p["messageId"] == message_id && p["done"] == true; },
        limit);
    return at ? session->lines()[*at]["payload"] : Json();
  }

  // The plan block's status of every block event of the message, repeats dropped.
  std::vector<std::string> plan_statuses(const std::string& message_id) {
    std::vector<std::string> out;
    for (const auto& l : session->lines()) {
      if (l.value("event", "") != "stream-chunk" || l["payload"]["messageId"] != message_id) continue;
      // value() returns a copy, and binding it to a const reference keeps it alive for this turn
      // of the loop.
      const Json& blocks = l["payload"].value("blocks", Json::array());
      // The plan is the first block when there is one; chunks without it say nothing about the
      // plan's state.
      if (blocks.empty() || blocks[0].value("kind", "") != "orchestrationPlan") continue;
      const std::string status = blocks[0]["status"];
      // Only neighbouring repeats are dropped: planning, running, running, completed becomes three
      // entries, but a status that came back later would show again.
      if (out.empty() || out.back() != status) out.push_back(status);
    }
    return out;
  }

  // A core that has saved no context gives an empty object, so a test can ask for the history
  // without checking for the file.
  Json context() {
    const std::string path = invoke.data_dir() + "/context.json";
    return std::filesystem::exists(path) ? Json::parse(read_file(path)) : Json::object();
  }

  // The order matters: members are destroyed in reverse, so the session ends before the home it
  // works in goes away.
  OfflineHome home;
  QuarrowInvoke invoke;
  std::optional<InvokeSession> session;
};

// Counts only requests in the Anthropic dialect, that is the planner, Claude's steps and the
// synthesis; what Codex or Gemini ask is left out. The text is compared with the dumped body, so
// it has to be in JSON's escaped form.
std::size_t requests_holding(const FakeModels& fake, const std::string& text) {
  std::size_t n = 0;
  for (const auto& r : fake.model_requests("anthropic"))
    if (r["body"].dump().find(text) != std::string::npos) ++n;
  return n;
}

TEST(OrchestrationInvoke, TwoClaudeStepsRunThenClaudeAnswers) {
  REQUIRE_CLI(Cli::claude);
  const Json steps =
      Json::array({step("look", "claude", "Look", false), step("write", "claude", "Write", true)});
  // Each prompt holds just one of the three marks, so in this test the order of the rules makes no
  // difference.
  START_FAKE(fake, (Json{{"rules",
                          {rule(kPlanner, plan_reply(steps)), rule(kStep, {{"text", "Step done."}}),
                           rule(kSynthesis, {{"text", "All finished."}})}}}));
  OrchestrationCore core(fake);
  core.start("o1", "Ship the notes");
  const Json done = core.final_chunk("o1");
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_EQ(done["finalContent"], "All finished.");
  EXPECT_EQ(done["exitCode"], 0);
  EXPECT_EQ(done["contentFormat"], "markdown");
  EXPECT_EQ(done["transportKind"], "claude-cli");
  EXPECT_EQ(done["interruptedByUser"], false);
  // The plan, its two steps, and each step's own reply, as its turn streamed it.
  ASSERT_EQ(done["blocks"].size(), 5u) << done["blocks"].dump();
  EXPECT_EQ(done["blocks"][0]["status"], "completed");
  EXPECT_EQ(done["blocks"][0]["summary"], "Execution completed.");
  for (int i : {1, 2}) {
    EXPECT_EQ(done["blocks"][i]["status"], "completed");
    EXPECT_EQ(done["blocks"][i]["summary"], "Claude step completed.");
    EXPECT_EQ(done["blocks"][i]["result"], "Step done.");
  }
  for (int i : {3, 4}) {
    EXPECT_EQ(done["blocks"][i]["kind"], "text");
    EXPECT_EQ(done["blocks"][i]["text"], "Step done.");
  }
  // Read from the events and not from the final chunk, which would show only the last of these
  // states.
  EXPECT_EQ(core.plan_statuses("o1"),
            (std::vector<std::string>{"planning", "running", "synthesizing", "completed"}));
  // One request for each step: a step run twice, or a step prompt sent for another purpose, would
  // raise the count.
  EXPECT_EQ(requests_holding(fake, kStep), 2u);
  // The synthesis saw both steps.
  EXPECT_EQ(requests_holding(fake, "- [completed] Write (claude)"), 1u);

  // Planner, steps and synthesis leave a single turn in the history: its prompt is the planner's
  // and its output is the synthesis answer.
  const Json context = core.context();
  ASSERT_EQ(context["conversationHistory"].size(), 1u);
  const Json& turn = context["conversationHistory"][0];
  EXPECT_EQ(turn["agentId"], "claude");
  EXPECT_EQ(turn["rawOutput"], "All finished.");
  EXPECT_NE(turn["composedPrompt"].get<std::string>().find(kPlanner), std::string::npos);
}

TEST(OrchestrationInvoke, PlanModeStopsAfterThePlan) {
  REQUIRE_CLI(Cli::claude);
  const Json steps = Json::array({step("a", "claude", "Look", false), step("b", "codex", "Fix", true)});
  // The default reply would let a stray worker run finish quietly, so the request count below is
  // what shows that no such run took place.
  START_FAKE(fake,
             (Json{{"rules", {rule(kPlanner, plan_reply(steps))}}, {"default", {{"text", "unexpected"}}}}));
  OrchestrationCore core(fake);
  core.start("p1", "Ship the notes", true);
  const Json done = core.final_chunk("p1");
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  // The answer is made from the plan itself: number, title and owner on one line, the instruction
  // indented below it. No synthesis run is needed for it.
  EXPECT_EQ(done["finalContent"],
            "Execution plan ready.\n\n1. Look (claude)\n   Do Look\n2. Fix (codex)\n   Do Fix");
  EXPECT_EQ(done["exitCode"], 0);
  EXPECT_EQ(done["blocks"][0]["summary"], "Plan mode is enabled, so no worker steps were executed.");
  EXPECT_EQ(done["blocks"][1]["status"], "planned");
  EXPECT_EQ(fake.model_requests("anthropic").size(), 1u);  // the planner only
  // A plan that was not carried out leaves no turn in the history.
  EXPECT_TRUE(core.context().value("conversationHistory", Json::array()).empty());
}

TEST(OrchestrationInvoke, AFailedStepSkipsTheRestAndTheAnswerStillComes) {
  REQUIRE_CLI(Cli::claude);
  // Two plans that fail at their first step for different reasons: in one the CLI runs and its
  // request is refused, in the other the CLI is not there at all. The second step shows in each
  // case what happens to the rest.
  const Json broken = Json::array({step("a", "claude", "Break", true), step("b", "claude", "Later", true)});
  const Json missing = Json::array({step("a", "gemini", "Style", true), step("b", "claude", "Check", false)});
  // Step and synthesis prompts quote the request: their rules come first.
  START_FAKE(
      fake,
      (Json{
          {"rules",
           {rule(kSynthesis, {{"text", "Some work failed."}}),
            rule("Current assigned step:\\nBreak", {{"error", {{"status", 400}, {"body", "step refused"}}}}),
            rule(kStep, {{"text", "Step done."}}), rule("Ship broken", plan_reply(broken)),
            rule("Ship styled", plan_reply(missing)), rule(kPlanner, {{"text", "no plan at all"}})}}}));
  OrchestrationCore core(fake, {Cli::claude});  // codex and gemini are not installed

  core.start("f1", "Ship broken");
  const Json failed = core.final_chunk("f1");
  ASSERT_TRUE(failed.is_object()) << core.session->errors();
  // The turn counts as failed although the synthesis ran and wrote an answer: the exit code
  // follows the steps, the content follows the synthesis.
  EXPECT_EQ(failed["exitCode"], 1);
  EXPECT_EQ(failed["finalContent"], "Some work failed.");
  EXPECT_EQ(failed["blocks"][0]["status"], "failed");
  EXPECT_EQ(failed["blocks"][0]["summary"], "Execution finished with failures.");
  EXPECT_EQ(failed["blocks"][1]["status"], "failed");
  EXPECT_EQ(failed["blocks"][1]["summary"], "Claude step failed.");
  // Skipped marks a step that was never started because of a failure before it; after a stop by
  // the user such a step stays planned instead.
  EXPECT_EQ(failed["blocks"][2]["status"], "skipped");
  EXPECT_EQ(failed["blocks"][2]["summary"], "Skipped because an earlier step failed.");
  ASSERT_EQ(failed["blocks"].size(), 4u);  // and the step's error
  EXPECT_EQ(failed["blocks"][3]["kind"], "status");
  EXPECT_EQ(failed["blocks"][3]["level"], "error");

  core.start("f2", "Ship styled");
  // Runs in the same session as the failed turn before it, so it also shows that a failure does
  // not block the next turn.
  const Json unavailable = core.final_chunk("f2");
  EXPECT_EQ(unavailable["exitCode"], 1);
  EXPECT_EQ(unavailable["blocks"][1]["summary"], "CLI runtime is unavailable.");
  EXPECT_EQ(unavailable["blocks"][1]["result"], "gemini CLI not found");
  EXPECT_EQ(unavailable["blocks"].size(), 3u);  // no status block for a CLI that never started

  // No JSON from the planner: one fallback step (Codex, by the prompt's words), not installed either.
  core.start("f3", "Refactor the parser");
  const Json fallback = core.final_chunk("f3");
  // The prompt contains neither "Ship broken" nor "Ship styled", so the planner gets the last
  // rule's reply, which holds no plan.
  EXPECT_EQ(fallback["blocks"][1]["owner"], "codex");
  EXPECT_EQ(fallback["blocks"][1]["title"], "Implement the requested workspace changes");
  // With no plan to take a goal from, the user's own prompt becomes the goal.
  EXPECT_EQ(fallback["blocks"][0]["goal"], "Refactor the parser");
  // Only the Break step ran a CLI (claude retries a 400 a few times).
  EXPECT_EQ(requests_holding(fake, kStep), requests_holding(fake, "Current assigned step:\\nBreak"));
}

// The answer's requests all fail: the message shows the CLI's retries while
// they run and then says that no answer came and why, not that the workflow
// completed.
TEST(OrchestrationInvoke, AnAnswerWhoseRequestsAllFailSaysSo) {
  REQUIRE_CLI(Cli::claude);
  // The only step succeeds, so the failure reported below can come from nothing but the synthesis.
  const Json steps = Json::array({step("look", "claude", "Look", false)});
  START_FAKE(fake, (Json{{"rules",
                          {rule(kSynthesis, {{"error", {{"status", 500}, {"body", "upstream down"}}}}),
                           rule(kStep, {{"text", "Step done."}}), rule(kPlanner, plan_reply(steps))}}}));
  // The CLI asks again twice before it gives up.
  OrchestrationCore core(fake, {Cli::claude}, Json::object(), {{"CLAUDE_CODE_MAX_RETRIES", "2"}});
  core.start("s1", "Ship the notes");
  // Allows more than the usual 120 seconds, because the CLI's retries have to run out before the
  // final chunk comes.
  const Json done = core.final_chunk("s1", 180s);
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_EQ(done["exitCode"], 1) << done.dump();
  EXPECT_EQ(done["interruptedByUser"], false);
  // Opens by saying that Claude could not write the final answer, with the reason in the bracket,
  // and then lists the steps with their states, so the finished work is still visible to the user.
  const std::string content = done["finalContent"];
  EXPECT_TRUE(content.starts_with("Claude 没能写出最终回答（")) << content;
  EXPECT_NE(content.find("- Look [completed]"), std::string::npos) << content;
  EXPECT_EQ(content.find("completed successfully"), std::string::npos)
      << "the steps, not the answer: " << content;
  EXPECT_EQ(done["blocks"][0]["status"], "failed");
  EXPECT_EQ(done["blocks"][0]["summary"], "Claude 没能写出最终回答");
  EXPECT_EQ(done["blocks"].back()["kind"], "status");
  EXPECT_EQ(done["blocks"].back()["level"], "error");
  // The plan reaches synthesizing before it fails, which places the failure after the steps.
  EXPECT_EQ(core.plan_statuses("s1"),
            (std::vector<std::string>{"planning", "running", "synthesizing", "failed"}));
  // The retries showed while the answer was being asked for.
  bool retried = false;
  // Searches the blocks of every chunk of this message, not just the last one, since a retry
  // notice belongs to the time when the answer was still being asked for. The text it looks for
  // means "retrying".
  for (const auto& l : core.session->lines())
    if (l.value("event", "") == "stream-chunk" && l["payload"]["messageId"] == "s1")
      for (const auto& b : l["payload"].value("blocks", Json::array()))
        retried = retried || (b.value("kind", "") == "status" && b.value("text", "").starts_with("正在重试"));
  EXPECT_TRUE(retried);
  // The first request and the two retries allowed above make three.
  EXPECT_GE(requests_holding(fake, kSynthesis), 3u);
}

TEST(OrchestrationInvoke, StopDuringPlanningAndDuringAStep) {
  REQUIRE_CLI(Cli::claude);
  const Json steps = Json::array({step("a", "claude", "Stall", false), step("b", "claude", "After", false)});
  // The first turn's planner prompt holds both "Stop planning" and the planner mark, so the
  // stalling rule has to stand before the plan. The second turn gets its plan from the next rule
  // and then stalls in its step.
  START_FAKE(fake, (Json{{"rules",
                          {rule("Stop planning", {{"stall", "after_start"}}),
                           rule(kPlanner, plan_reply(steps)), rule(kStep, {{"stall", "after_start"}})}}}));
  OrchestrationCore core(fake);
  // A turn is named by its tab and its message id together; the status tells whether there was
  // still something to stop.
  const auto stop = [&](const std::string& id) {
    return core.session->call("interrupt_chat_turn",
                              {{"terminalTabId", "tab-1"}, {"messageId", id}})["result"];
  };

  core.start("s1", "Stop planning");
  // Waits until the planner's request has reached the server. A stop sent earlier could land
  // before the planning run was under way.
  ASSERT_TRUE(fake.wait_for_requests([](const std::vector<Json>& r) { return !r.empty(); }, 60s));
  EXPECT_EQ(stop("s1")["status"], "accepted");
  const Json planning = core.final_chunk("s1", quarrow_test::kVerdictWait);
  ASSERT_TRUE(planning.is_object());
  // 130 is the shell's customary code for a program ended by an interrupt, 128 + 2.
  EXPECT_EQ(planning["exitCode"], 130);
  EXPECT_EQ(planning["finalContent"], "");
  EXPECT_EQ(planning["interruptedByUser"], true);
  // The whole list is compared: with no plan received there are no step blocks, and the goal is
  // still the user's prompt.
  EXPECT_EQ(planning["blocks"], (Json::array({{{"kind", "orchestrationPlan"},
                                               {"title", "Auto orchestration by Claude"},
                                               {"goal", "Stop planning"},
                                               {"summary", "User interrupted the orchestration."},
                                               {"status", "cancelled"}}})));

  core.start("s2", "Stop the step");
  // Two conditions in turn: here the step is shown as running, and below its request has arrived.
  // The first alone would not prove that the CLI was already waiting for the model.
  ASSERT_TRUE(core.session->wait_event(
      "stream-chunk",
      [](const Json& p) {
        return p["messageId"] == "s2" && p.contains("blocks") && p["blocks"].size() > 1 &&
               p["blocks"][1]["status"] == "running";
      },
      90s));
  ASSERT_TRUE(fake.wait_for_model_request("anthropic", kStep, 60s));  // the step's claude is asking
  EXPECT_EQ(stop("s2")["status"], "accepted");
  const Json stepped = core.final_chunk("s2", quarrow_test::kVerdictWait);
  ASSERT_TRUE(stepped.is_object());
  EXPECT_EQ(stepped["exitCode"], 130);
  EXPECT_EQ(stepped["blocks"][0]["status"], "cancelled");
  EXPECT_EQ(stepped["blocks"][1]["status"], "cancelled");
  EXPECT_EQ(stepped["blocks"][1]["summary"], "Interrupted by user.");
  // The step after the stopped one keeps the state it had in the plan.
  EXPECT_EQ(stepped["blocks"][2]["status"], "planned");
  // Neither of the two stopped turns was added to the history.
  EXPECT_TRUE(core.context().value("conversationHistory", Json::array()).empty());
  // Unregistered before the state that follows the final chunk.
  ASSERT_TRUE(core.session->wait_event(
      "app-state", [](const Json&) { return true; }, 10s,
      *core.session->wait_event(
          "stream-chunk", [](const Json& p) { return p["messageId"] == "s2" && p["done"] == true; }, 1s)));
  // The same message is stopped a second time; the turn is gone by now, so this is answered as not
  // running and not as an error.
  EXPECT_EQ(stop("s2")["status"], "notRunning");
}

TEST(OrchestrationInvoke, AnSshWorkspaceIsRefusedBeforeAnythingRuns) {
  START_FAKE(fake, Json::object());
  // No CLI is linked, since the request has to be refused before one would be needed. The
  // connection is written to the settings, and the workspace below refers to it by the id "c1".
  OrchestrationCore core(fake, {},
                         {{"sshConnections",
                           {{{"id", "c1"},
                             {"name", "box"},
                             {"host", "box.example"},
                             {"port", 22},
                             {"username", "me"},
                             {"authMode", "agent"},
                             {"createdAt", "x"},
                             {"updatedAt", "y"}}}}});
  const Json row = {{"id", "remote"},        {"name", "remote"},         {"rootPath", "/srv/app"},
                    {"locationKind", "ssh"}, {"connectionId", "c1"},     {"remotePath", "/srv/app"},
                    {"branch", "main"},      {"currentWriter", "codex"}, {"activeAgent", "codex"},
                    {"dirtyFiles", 0},       {"failingChecks", 0},       {"lastSnapshot", nullptr}};
  // The workspace is saved to the core first, so that the id "remote" in the request stands for a
  // known SSH workspace.
  Json state = {{"workspaces", Json::array({row})},
                {"terminalTabs", Json::array()},
                {"activeTerminalTabId", nullptr},
                {"chatSessions", Json::object()}};
  const Json saved = core.session->call("save_terminal_state", {{"state", state}});
  ASSERT_TRUE(saved.contains("result")) << saved.dump();
  Json request = core.request("r1", "Ship");
  request["workspaceId"] = "remote";
  const Json refused = core.session->call("run_auto_orchestration", {{"request", request}});
  // The refusal is the answer to the call itself, not a failed turn in the event stream. The text
  // says that auto orchestration can run only in a local workspace.
  EXPECT_EQ(refused.value("error", ""), "自动编排只能在本地工作区运行。");
  // The refused request must not leave a turn registered under its id.
  EXPECT_EQ(core.session->call("interrupt_chat_turn",
                               {{"terminalTabId", "tab-1"}, {"messageId", "r1"}})["result"]["status"],
            "notRunning");
}

// The step prompt's opening is the same for each CLI, so the body alone cannot tell a Claude step
// from a Codex one. With the dialect added, kStep under "openai" matches Codex only.
Json dialect_rule(const std::string& dialect, const std::string& body_contains, const Json& reply) {
  return {{"match", {{"dialect", dialect}, {"body_contains", body_contains}}}, {"reply", reply}};
}

TEST(OrchestrationInvoke, AClaudeStepThenACodexStepThenTheAnswer) {
  REQUIRE_CLI(Cli::claude);
  REQUIRE_CLI(Cli::codex);
  const Json steps = Json::array({step("look", "claude", "Look", false), step("fix", "codex", "Fix", true)});
  // The order carries both turns. The stall comes before the general Codex reply, because the step
  // prompt of the second turn quotes "Stall codex". The two plan rules come last, since the step
  // and synthesis prompts quote the request as well and would otherwise be given a plan.
  START_FAKE(fake,
             (Json{{"rules",
                    {dialect_rule("openai", "Stall codex", {{"stall", "after_start"}}),
                     dialect_rule("openai", kStep, {{"text", "Codex fixed it."}}),
                     rule(kSynthesis, {{"text", "Both steps are done."}}), rule(kStep, {{"text", "Looked."}}),
                     rule("Ship codex", plan_reply(steps)), rule("Stall codex", plan_reply(steps))}}}));
  OrchestrationCore core(fake);

  core.start("c1", "Ship codex");
  const Json done = core.final_chunk("c1");
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_EQ(done["exitCode"], 0);
  EXPECT_EQ(done["finalContent"], "Both steps are done.");
  EXPECT_EQ(done["blocks"][0]["status"], "completed");
  EXPECT_EQ(done["blocks"][1]["status"], "completed");
  EXPECT_EQ(done["blocks"][2]["status"], "completed");
  EXPECT_EQ(done["blocks"][2]["summary"], "Codex step completed.");
  EXPECT_EQ(done["blocks"][2]["result"], "Codex fixed it.");
  ASSERT_GE(done["blocks"].size(), 4u);  // the Codex step's own blocks follow the step blocks
  bool codex_text = false;
  // Starts after the plan and its two step blocks. Codex may stream other blocks too, so the text
  // is searched for and not expected at a fixed place.
  for (std::size_t i = 3; i < done["blocks"].size(); ++i)
    codex_text |=
        done["blocks"][i].value("kind", "") == "text" && done["blocks"][i]["text"] == "Codex fixed it.";
  EXPECT_TRUE(codex_text) << done["blocks"].dump();
  EXPECT_EQ(core.plan_statuses("c1"),
            (std::vector<std::string>{"planning", "running", "synthesizing", "completed"}));

  // Stop while the Codex step stalls.
  core.start("c2", "Stall codex");
  // The Codex step is block 2, behind the plan and the Claude step, so this also waits for the
  // Claude step to be over.
  ASSERT_TRUE(core.session->wait_event(
      "stream-chunk",
      [](const Json& p) {
        return p["messageId"] == "c2" && p.contains("blocks") && p["blocks"].size() > 2 &&
               p["blocks"][2]["status"] == "running";
      },
      90s));
  // The first turn's Codex requests are still in the list, so the dialect is not enough: the
  // prompt text shows that this one belongs to the second turn.
  ASSERT_TRUE(fake.wait_for_requests(
      [](const std::vector<Json>& r) {
        for (const auto& q : r)
          if (q.value("dialect", "") == "openai" && q["body"].dump().find("Stall codex") != std::string::npos)
            return true;
        return false;
      },
      60s));
  const Json stop =
      core.session->call("interrupt_chat_turn", {{"terminalTabId", "tab-1"}, {"messageId", "c2"}})["result"];
  EXPECT_EQ(stop["status"], "accepted");
  const Json stopped = core.final_chunk("c2", quarrow_test::kVerdictWait);
  ASSERT_TRUE(stopped.is_object());
  EXPECT_EQ(stopped["exitCode"], 130);
  EXPECT_EQ(stopped["blocks"][0]["status"], "cancelled");
  EXPECT_EQ(stopped["blocks"][2]["status"], "cancelled");
}

TEST(OrchestrationInvoke, ACodexStepWhoseServerFailsFailsTheTurn) {
  REQUIRE_CLI(Cli::claude);
  REQUIRE_CLI(Cli::codex);
  const Json steps =
      Json::array({step("fix", "codex", "Fix", true), step("check", "claude", "Check", false)});
  // Only the Codex step gets the error; the planner and the synthesis speak to the same fake
  // server in the other dialect and are answered normally.
  START_FAKE(fake,
             (Json{{"rules",
                    {dialect_rule("openai", kStep,
                                  {{"error", {{"status", 500}, {"body", "The model server broke."}}}}),
                     rule(kSynthesis, {{"text", "The fix failed."}}), rule(kPlanner, plan_reply(steps))}}}));
  OrchestrationCore core(fake);
  core.start("f1", "Fix the build");
  const Json done = core.final_chunk("f1");
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_EQ(done["exitCode"], 1);
  EXPECT_EQ(done["finalContent"], "The fix failed.");
  const Json& blocks = done["blocks"];
  ASSERT_GE(blocks.size(), 4u) << blocks.dump();
  EXPECT_EQ(blocks[0]["status"], "failed");
  EXPECT_EQ(blocks[0]["summary"], "Execution finished with failures.");
  EXPECT_EQ(blocks[1]["status"], "failed");
  EXPECT_EQ(blocks[1]["summary"], "Codex step failed.");
  EXPECT_EQ(blocks[2]["status"], "skipped");
  // The step's error, in Codex's words, follows the step blocks; what the failed turn streamed does not.
  EXPECT_EQ(blocks.back()["kind"], "status");
  EXPECT_EQ(blocks.back()["level"], "error");
  EXPECT_NE(blocks.back().value("text", ""), "");
  // The step block and the status block carry the same message. Its wording is Codex's, so it is
  // only required not to be empty.
  EXPECT_EQ(blocks[1]["result"], blocks.back()["text"]);
  // The plan, two steps and one error. A further block would mean that output of the failed turn
  // had been kept.
  EXPECT_EQ(blocks.size(), 4u) << blocks.dump();
  // The synthesis was told the step failed.
  EXPECT_EQ(requests_holding(fake, "- [failed] Fix (codex)"), 1u);
  // These counts cover Anthropic requests only, so they look at what Claude was told when it wrote
  // the answer, not at the Codex step's own requests.
  EXPECT_EQ(requests_holding(fake, "- [completed] Fix (codex)"), 0u);
}

TEST(OrchestrationInvoke, AGeminiStepInATrustedFolder) {
  REQUIRE_CLI(Cli::claude);
  REQUIRE_CLI(Cli::gemini);
  const Json steps = Json::array({step("style", "gemini", "Style", false)});
  // The step rule is tied to the Gemini dialect, so "Styled the page." can only have come through
  // the Gemini CLI; the plan and the answer come from Claude.
  START_FAKE(
      fake,
      (Json{{"rules",
             {dialect_rule("gemini", kStep, {{"text", "Styled the page."}}),
              rule(kSynthesis, {{"text", "The page is styled."}}), rule(kPlanner, plan_reply(steps))}}}));
  OrchestrationCore core(fake);
  core.start("g1", "Style the page");
  const Json done = core.final_chunk("g1");
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_EQ(done["exitCode"], 0) << done.dump();
  EXPECT_EQ(done["finalContent"], "The page is styled.");
  // Block 1 is the plan's only step. Its result is Gemini's reply, while the final content is the
  // synthesis text.
  EXPECT_EQ(done["blocks"][1]["summary"], "Gemini step completed.");
  EXPECT_EQ(done["blocks"][1]["result"], "Styled the page.");
}

}  // namespace
