// The main view's prompt jobs and checks as the core sees them: the prompts a
// job sends, the checks before it starts, what each recorder writes into the
// state, and a workspace check run end to end with git.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/app_state_ops.hpp"
#include "core/job_recorders.hpp"
#include "core/prompt_jobs.hpp"
#include "core/state_files.hpp"
#include "core/workspace_checks.hpp"
#include "platform/recording_event_sink.hpp"
#include "support/part_copy.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace quarrow::core {
namespace {

using quarrow_test::copy_of;
using quarrow_test::ScopedEnv;
using quarrow_test::TempDir;
using records::AppStateDto;

// Throws inside with() so that later use of the part is reported as kPoisonedLock. The part stays
// that way, so tests do this last, after their final copy of it.
template <class T>
void poison(SharedPart<T>& part) {
  try {
    (void)part->with([](T&) { throw std::runtime_error("worker failed"); });
  } catch (const std::runtime_error&) {
  }
}

// Returns a reference into s, so the state must outlive its use. A missing card throws and fails
// the test instead of handing back a blank one that could match by accident.
const records::AgentCard& card(const AppStateDto& s, const std::string& id) {
  for (const auto& c : s.agents)
    if (c.id == id) return c;
  throw std::logic_error("no card " + id);
}

// Makes numbered turns that can be told apart in a prompt: turn(3) holds "ask 3" and "said 3". The
// agent is fixed to claude.
records::ConversationTurn turn(int n) {
  records::ConversationTurn t;
  t.id = "turn-" + std::to_string(n);
  t.agent_id = "claude";
  t.user_prompt = "ask " + std::to_string(n);
  t.output_summary = "said " + std::to_string(n);
  return t;
}

// ---- prompts ----

TEST(AgentPrompts, ComposedPromptOfAReadOnlyLane) {
  // The project name is the last part of the root, and codex is the seeded writer, so claude gets
  // the read-only role. With an empty context the text goes from the target line straight to the
  // workspace section.
  AppStateDto s = seed_app_state("/work/demo");
  s.workspace.dirty_files = 4;
  s.workspace.failing_checks = 2;
  records::ContextStore context;
  EXPECT_EQ(compose_agent_prompt(s, context, "claude", "Plan the refactor\nkeep it small"),
            "You are operating inside Quarrow.\n"
            "Project: demo\n"
            "Root: /work/demo\n"
            "Branch: main\n"
            "Current writer: codex\n"
            "Your role: read-only (planning and review)\n"
            "Target agent: claude\n"
            "\n"
            "--- Current workspace ---\n"
            "Dirty files: 4\n"
            "Failing checks: 2\n"
            "Last snapshot: not captured\n"
            "\n"
            "--- User request ---\n"
            "Plan the refactor\nkeep it small");
}

TEST(AgentPrompts, HistoryOfTheLastFiveTurnsOldestFirst) {
  AppStateDto s = seed_app_state("/w");
  s.workspace.last_snapshot = "snap-1";
  records::ContextStore context;
  auto& claude = context.agents["claude"];
  // Seven turns against a limit of five leaves 3 to 7, so turns 1 and 2 must drop out.
  for (int n = 1; n <= 7; ++n) claude.conversation_history.push_back(turn(n));
  context.agents["codex"].agent_id = "codex";  // an entry without turns adds nothing
  const std::string prompt = compose_agent_prompt(s, context, "claude", "");
  // The searched text runs from the target line through the heading to turn 3 without a gap, so an
  // older turn or a reversed order would break the match.
  EXPECT_NE(prompt.find("Target agent: claude\n\n--- Your recent conversation history ---\n"
                        "User asked: ask 3\nYou responded: said 3\n"),
            std::string::npos)
      << prompt;
  EXPECT_EQ(prompt.find("ask 2"), std::string::npos);
  EXPECT_NE(prompt.find("User asked: ask 7\nYou responded: said 7\n\n--- Current workspace ---\n"),
            std::string::npos);
  EXPECT_NE(prompt.find("Last snapshot: snap-1\n"), std::string::npos);
  // An empty prompt ends the text after its heading line.
  EXPECT_TRUE(prompt.ends_with("\n--- User request ---\n")) << prompt;

  const std::string writer = compose_agent_prompt(s, context, "codex", "x");
  EXPECT_NE(writer.find("Your role: writer (can modify files)\n"), std::string::npos);
  // The context still holds claude's seven turns here. Finding no history heading shows that
  // another lane's turns are not lent to codex, and that an empty entry leaves no bare heading.
  EXPECT_EQ(writer.find("history"), std::string::npos);
}

TEST(AgentPrompts, ReviewPrompt) {
  AppStateDto s = seed_app_state("/w");
  // Without artifacts the last line falls back to "none". The seed has at least one, so it must be
  // cleared for this branch.
  s.artifacts.clear();
  s.workspace.dirty_files = 0;
  EXPECT_EQ(
      build_review_prompt(s, "gemini"),
      "Review the current workspace from the perspective of gemini. Focus on the active work, the main "
      "risks, and the next best move.\n\n"
      "Current writer: codex\nActive agent: codex\nDirty files: 0\nFailing checks: 0\nLatest artifact: none");
  // Seeded afresh because the artifacts were cleared above. The front of the list is the latest
  // one, and its summary, not its title, is quoted.
  s = seed_app_state("/w");
  EXPECT_TRUE(build_review_prompt(s, "codex").ends_with("Latest artifact: " + s.artifacts.front().summary));
}

// ---- planning a job ----

class PromptJobPlanning : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = seed_app_state("/work/demo");
    // gemini alone is left without a command path, which makes it the known but unavailable lane
    // in the refusal test.
    for (auto& c : s.agents)
      if (c.id != "gemini") c.runtime.command_path = "/bin/" + c.id;
    store.state = make_part<AppStateDto>(s);
    store.context = make_part<records::ContextStore>(default_context_store());
    auto settings = default_app_settings("/work/demo");
    settings.process_timeout_ms = 4321;
    store.settings = make_part<records::AppSettings>(settings);
  }
  AppStore store;
};

TEST_F(PromptJobPlanning, WriterFlagAndCopies) {
  (void)store.acp_session->with([](AcpSession& s) { s.model["codex"] = "gpt-x"; });
  // The last argument marks a review. Write mode needs both the writer's lane and a plain prompt:
  // codex with false gives true, codex with true gives false, and claude with false gives false.
  auto plan = plan_prompt_job(store, "codex", "fix it", false);
  ASSERT_TRUE(plan.ok()) << plan.error();
  EXPECT_TRUE(plan->write_mode);
  EXPECT_EQ(plan->program, "/bin/codex");
  EXPECT_EQ(plan->agent_label, "Codex");
  EXPECT_EQ(plan->project_root, "/work/demo");
  EXPECT_EQ(plan->process_timeout_ms, 4321u);
  // The model set on the session has to reach the plan, so the job can run from the plan's own
  // values.
  EXPECT_EQ(plan->overrides.model.at("codex"), "gpt-x");
  EXPECT_TRUE(plan->composed_prompt.ends_with("--- User request ---\nfix it"));

  auto review = plan_prompt_job(store, "codex", "look", true);
  ASSERT_TRUE(review.ok());
  EXPECT_FALSE(review->write_mode);  // the writer's review still runs read-only
  // The role line follows who the writer is, not whether this is a review. Here the prompt says
  // writer while write_mode is false, so the flag cannot be derived from the text.
  EXPECT_NE(review->composed_prompt.find("Your role: writer (can modify files)"), std::string::npos);
  auto reader = plan_prompt_job(store, "claude", "look", false);
  ASSERT_TRUE(reader.ok());
  EXPECT_FALSE(reader->write_mode);
}

TEST_F(PromptJobPlanning, RefusalsChangeNothing) {
  const auto before = copy_of(store.state);
  // Lanes are matched by id with exact case; "Codex" is only the label.
  auto unknown = plan_prompt_job(store, "Codex", "x", false);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Unknown agent");
  auto missing = plan_prompt_job(store, "gemini", "x", false);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Gemini is not available on this machine");
  EXPECT_EQ(copy_of(store.state), before);

  // The state is still readable and codex is a valid lane, so the error can only come from the
  // session part. It is returned as a result, not thrown.
  poison(store.acp_session);
  auto poisoned = plan_prompt_job(store, "codex", "x", false);
  ASSERT_FALSE(poisoned.ok());
  EXPECT_EQ(poisoned.error(), kPoisonedLock);
}

// ---- recorders ----

class JobRecorders : public ::testing::Test {
 protected:
  void SetUp() override { state = make_part<AppStateDto>(seed_app_state(repo.path())); }
  // Gives a snapshot, which does not follow later recorder calls. Take a new one after each change
  // that is to be checked.
  AppStateDto now() const { return copy_of(state); }
  TempDir repo{"quarrow-recorders"};
  SharedPart<AppStateDto> state;
};

TEST_F(JobRecorders, JobStartedMarksTheLaneBusy) {
  struct Case {
    const char* agent;
    bool review, write;
    const char* prompt;
    // Does not follow the write flag: the codex review has write set to false and still expects
    // "active", while claude expects "busy".
    const char* status;
    const char* summary;
    // Only the prompt's first line is echoed: "first\r\nsecond" gives "first" without the carriage
    // return. An empty prompt gives "Prompt queued.", but "\nsecond" has an empty first line and
    // gives "".
    const char* line;
    const char* detail;
  } cases[] = {
      {"claude", false, false, "first\r\nsecond", "busy", "Processing a read-only planning prompt.", "first",
       "Prompt dispatched to the selected CLI."},
      {"codex", false, true, "", "active", "Processing an execution prompt with writer privileges.",
       "Prompt queued.", "Prompt dispatched to the selected CLI."},
      {"codex", true, false, "\nsecond", "active", "Running a review pass against the current app session.",
       "", "Review request dispatched to the selected CLI."},
  };
  // The rows share one state, so entries pile up. Terminal lines are added at the back and
  // activity at the front, which is why the checks read opposite ends.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.agent + std::string(c.review ? " review" : ""));
    ASSERT_TRUE(record_job_started(*state, c.agent, c.review, c.write, c.prompt).ok());
    auto s = now();
    EXPECT_EQ(card(s, c.agent).status, c.status);
    EXPECT_EQ(card(s, c.agent).summary, c.summary);
    EXPECT_EQ(card(s, c.agent).last_sync, "just now");
    const auto& line = s.terminal_by_agent[c.agent].back();
    EXPECT_EQ(line.speaker, "user");
    EXPECT_EQ(line.content, c.line);
    EXPECT_EQ(s.activity.front().tone, "info");
    EXPECT_EQ(s.activity.front().title, std::string(c.agent) + " queued");
    EXPECT_EQ(s.activity.front().detail, c.detail);
  }
}

TEST_F(JobRecorders, OutputArtifactsByLaneAndKind) {
  struct Case {
    const char* agent;
    bool review;
    const char* label;
    const char* title;
    // For a review the kind depends on the lane: ui-note for gemini, plan for claude, review for
    // codex. The plain gemini output is a diff instead.
    const char* kind;
    const char* confidence;
    const char* summary;
  } cases[] = {
      {"gemini", true, "Gemini", "Gemini review", "ui-note", "medium",
       "Review complete and attached to the artifact stream."},
      {"claude", true, "Claude", "Claude review", "plan", "high",
       "Review complete and attached to the artifact stream."},
      {"codex", true, "Codex", "Codex review", "review", "high",
       "Review complete and attached to the artifact stream."},
      {"gemini", false, "Gemini", "Gemini output", "diff", "medium", "Latest prompt finished successfully."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // The label only shapes the artifact title, as in "Gemini review". Source, card lookup and
    // activity title go by the lane id.
    ASSERT_TRUE(record_job_output_artifact(*state, "the summary", c.agent, c.review, c.label).ok());
    auto s = now();
    const auto& a = s.artifacts.front();
    EXPECT_EQ(a.source, c.agent);
    EXPECT_EQ(a.title, c.title);
    EXPECT_EQ(a.kind, c.kind);
    EXPECT_EQ(a.confidence, c.confidence);
    EXPECT_EQ(a.summary, "the summary");
    EXPECT_EQ(a.created_at, "just now");
    EXPECT_EQ(a.id.rfind("artifact-", 0), 0u);
    // A finished job puts the card back to its resting status, which is "active" for the seeded
    // writer codex and "ready" for the others.
    EXPECT_EQ(card(s, c.agent).status, std::string(c.agent) == "codex" ? "active" : "ready");
    EXPECT_EQ(card(s, c.agent).summary, c.summary);
    EXPECT_EQ(s.activity.front().tone, "success");
    EXPECT_EQ(s.activity.front().title, std::string(c.agent) + " finished");
  }
  // Ten are kept, newest first; the seeded one went first.
  for (int n = 0; n < 10; ++n)
    ASSERT_TRUE(record_checks_passed(*state, "check " + std::to_string(n), "codex").ok());
  auto s = now();
  // The ten checks fill the list exactly, from check 9 down to check 0. The four job artifacts
  // above were pushed out too, so checks and jobs share one limit.
  ASSERT_EQ(s.artifacts.size(), 10u);
  EXPECT_EQ(s.artifacts.front().summary, "check 9");
  EXPECT_EQ(s.artifacts.back().summary, "check 0");
}

TEST_F(JobRecorders, FailuresAndChecks) {
  ASSERT_TRUE(record_job_failure(*state, "claude", "claude exited badly").ok());
  auto s = now();
  // A failure must also release the lane; otherwise the card would go on showing work in progress.
  EXPECT_EQ(card(s, "claude").status, "ready");
  EXPECT_EQ(card(s, "claude").summary, "The last job failed before a usable output was captured.");
  EXPECT_EQ(s.activity.front().tone, "danger");
  EXPECT_EQ(s.activity.front().title, "claude failed");
  EXPECT_EQ(s.activity.front().detail, "claude exited badly");
  EXPECT_EQ(s.terminal_by_agent["claude"].back().speaker, "system");
  EXPECT_EQ(s.terminal_by_agent["claude"].back().content, "claude exited badly");

  ASSERT_TRUE(record_checks_failed(*state, "build broke", "codex").ok());
  // The count is raised to at least one: 0 becomes 1 here, and the 3 set next stays 3.
  EXPECT_EQ(now().workspace.failing_checks, 1u);
  (void)state->with([](AppStateDto& st) { st.workspace.failing_checks = 3; });
  ASSERT_TRUE(record_checks_failed(*state, "build broke", "codex").ok());
  s = now();
  EXPECT_EQ(s.workspace.failing_checks, 3u);  // marked, not counted
  EXPECT_EQ(s.activity.front().tone, "warning");
  EXPECT_EQ(s.activity.front().title, "Checks failed");
  EXPECT_EQ(s.terminal_by_agent["codex"].back().content, "build broke");

  ASSERT_TRUE(record_checks_passed(*state, "all good", "claude").ok());
  s = now();
  // The failures were recorded for codex and the pass for claude, yet the count drops to 0. It
  // belongs to the workspace, not to a lane.
  EXPECT_EQ(s.workspace.failing_checks, 0u);
  EXPECT_EQ(s.activity.front().title, "Checks completed");
  EXPECT_EQ(s.activity.front().detail, "Validation command finished successfully.");
  EXPECT_EQ(s.artifacts.front().title, "Validation result");
  EXPECT_EQ(s.artifacts.front().source, "claude");
  EXPECT_EQ(s.artifacts.front().kind, "diff");
}

TEST_F(JobRecorders, LaneWithoutCardAndPoisonedLock) {
  // No card exists for aider, so card() would throw here. The recorder still succeeds, and writes
  // the activity entry and a terminal line under the new lane name.
  ASSERT_TRUE(record_job_failure(*state, "aider", "no such lane").ok());
  auto s = now();
  EXPECT_EQ(s.activity.front().title, "aider failed");
  EXPECT_EQ(s.terminal_by_agent["aider"].back().content, "no such lane");

  poison(state);
  // The braced list runs the five recorders before the loop body starts, and they must report the
  // lock as an error value rather than throw.
  for (const Status& st :
       {record_job_started(*state, "codex", false, true, "x"),
        record_job_output_artifact(*state, "s", "codex", false, "Codex"),
        record_job_failure(*state, "codex", "e"), record_checks_passed(*state, "s", "codex"),
        record_checks_failed(*state, "e", "codex")}) {
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), kPoisonedLock);
  }
}

// ---- workspace checks ----

class WorkspaceChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = seed_app_state(project.path());
    store.state = make_part<AppStateDto>(s);
    store.settings = make_part<records::AppSettings>(default_app_settings(project.path()));
  }
  // Declared before data_dir, which needs its path. Members are destroyed in reverse, so the
  // variable is dealt with before this folder goes, and the store goes before both folders.
  TempDir data{"quarrow-checks-data"};
  ScopedEnv data_dir{"QUARROW_DATA_DIR", data.path()};
  TempDir project{"quarrow-checks"};
  AppStore store;
  std::shared_ptr<RecordingEventSink> sink = std::make_shared<RecordingEventSink>();
};

TEST_F(WorkspaceChecks, ValidationCommandFollowsPackageJson) {
  // The folder is still empty, so the git command is the fallback. This has to be checked before
  // package.json is made, as the entry then stays.
  EXPECT_EQ(validation_command_for(project.path()), "git status --short");
  std::filesystem::create_directory(project.file("package.json"));  // a folder counts too
  EXPECT_EQ(validation_command_for(project.path()), "npm run build");
}

TEST_F(WorkspaceChecks, GitStatusOfTheWritersLane) {
  ASSERT_EQ(std::system(("git init -q " + project.path()).c_str()), 0);
  quarrow_test::write_file(project.file("new.txt"), "x");
  // Without a root or lane, the check uses the store's project and the current writer, codex.
  auto id = run_checks(sink, store, std::nullopt, std::nullopt, std::string("tab-1"));
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(id->rfind("checks-", 0), 0u);
  // run_checks returns an id while the work goes on in a worker. Reading the state before this
  // join would race with the recorders.
  store.job_workers.join();
  auto s = copy_of(store.state);
  const auto& lines = s.terminal_by_agent["codex"];
  // Stops the test on a short list, where size() - 2 would wrap around and index out of range.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2].content, "running workspace checks...");
  EXPECT_EQ(lines.back().content, "?? new.txt");
  EXPECT_EQ(lines.back().speaker, "system");
  // Newest first, so the start entry sits behind the completion entry.
  EXPECT_EQ(s.activity[1].title, "Checks started");
  EXPECT_EQ(s.activity[0].title, "Checks completed");
  EXPECT_EQ(s.artifacts.front().summary, "?? new.txt");
  EXPECT_EQ(s.workspace.dirty_files, 1u);  // the git refresh
  EXPECT_FALSE(sink->events_named("terminal-line").empty());
  EXPECT_FALSE(sink->events_named("app-state").empty());
  // Reads the session back from disk, which shows that the result was saved and not just kept in
  // memory.
  auto saved = load_session_state(project.path());
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->artifacts.front().summary, "?? new.txt");
}

TEST_F(WorkspaceChecks, FailingCheckOfAnotherLaneAndRoot) {
  // The temp folder must not lie inside a repository, since git also searches parent folders and
  // would then succeed.
  TempDir other("quarrow-checks-other");  // not a repository: git fails
  auto id = run_checks(sink, store, other.path(), std::string("gemini"), std::nullopt);
  ASSERT_TRUE(id.ok()) << id.error();
  store.job_workers.join();
  auto s = copy_of(store.state);
  EXPECT_EQ(s.workspace.failing_checks, 1u);
  EXPECT_EQ(s.activity.front().title, "Checks failed");
  EXPECT_NE(s.activity.front().detail.find("not a git repository"), std::string::npos)
      << s.activity.front().detail;
  const auto& lines = s.terminal_by_agent["gemini"];
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const auto& l) { return l.content == "running workspace checks..."; }));
  // The same error text goes to the lane's terminal and to the activity detail, so the two are
  // compared with each other rather than with git's exact wording.
  EXPECT_EQ(lines.back().content, s.activity.front().detail);

  poison(store.state);
  // This refusal comes from run_checks itself, before an id is handed out, so there is no job to
  // join.
  auto poisoned = run_checks(sink, store, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(poisoned.ok());
  EXPECT_EQ(poisoned.error(), kPoisonedLock);
}

}  // namespace
}  // namespace quarrow::core
