/*
 * Runs start-up against temporary data directories and checks what it leaves on disk, in the store
 * and on the error stream. `start_core` yields either a core or a fatal message; on the way it
 * runs the assembly steps and, unless the options turn it off, the runtime refresh, while setup
 * steps wait for a separate `run_setup_steps`. CLI detection and the git refresh can be put off
 * until after the start, and then reach the stored state, `session.json` and the event sink.
 * Damaged files are kept under new names and the start goes on, whereas a data directory that
 * cannot be resolved ends it.
 */
#include "core/startup.hpp"

#include <future>
#include <regex>

#include <gmock/gmock.h>

#include <gtest/gtest.h>
#include "core/claude_approval_rules.hpp"
#include "core/cli_detections.hpp"
#include "core/startup_steps.hpp"
#include "platform/data_dir.hpp"
#include "platform/recording_event_sink.hpp"
#include "platform/startup_notices.hpp"

#include "storage/terminal_state_store.hpp"
#include "support/part_copy.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/time_bound.hpp"

namespace quarrow::core {
namespace {

using quarrow_test::copy_of;
using quarrow_test::folder_names;
using quarrow_test::read_file;
using quarrow_test::ScopedEnv;
using quarrow_test::TempDir;
using quarrow_test::write_file;

// The override has to be in place before `start_core` runs. Tests that plant files create `dir`
// first; the others leave that to start-up.
class Startup : public testing::Test {
 protected:
  TempDir tmp;
  std::string dir = tmp.file("data");
  ScopedEnv data{kDataDirOverrideEnv, dir};
  std::string file(const std::string& name) const { return dir + "/" + name; }
};

TEST_F(Startup, FreshDataDirectoryGetsEveryFileAndEveryPart) {
  auto started = start_core(nullptr);
  // The lines below dereference `core`, so the test must stop here without one. `fatal` is read
  // just in that case, because GoogleTest evaluates the streamed message on failure only.
  ASSERT_TRUE(started.core) << started.fatal->line();
  for (const char* name :
       {"terminal-state.db", "session.json", "context.json", "settings.json", "claude-approval-rules.json"})
    EXPECT_TRUE(std::filesystem::exists(file(name))) << name;
  // Fixes the exact bytes of an empty rules file: two-space indentation and no newline at the end.
  EXPECT_EQ(read_file(file("claude-approval-rules.json")), "{\n  \"alwaysAllowByProject\": {}\n}");

  const AppStore& s = *started.core->store;
  EXPECT_EQ(s.storage.db_path, file("terminal-state.db"));
  EXPECT_TRUE(s.state && s.context && s.settings && s.pty_sessions && s.run_consoles &&
              s.claude_approval_rules && s.active_turns);
  EXPECT_EQ(copy_of(s.settings).project_root, started.core->project_root);
  EXPECT_TRUE(storage::load_terminal_state(s.storage).ok());
}

// A part of an area above the core, as such an area declares it.
struct RuleProfilePart {
  std::string id;
  std::vector<std::string> seen_agents;
};

// Assembly steps run before the state is loaded, the refresh sees the three first agent cards, and
// setup steps run only when they are asked for. `order` records each call, so a step that runs too
// early or twice changes the list.
TEST_F(Startup, AreaStepsRunAtTheirPlacesAndTheirPartsAreFoundByType) {
  StartupSteps steps;
  std::vector<std::string> order;
  steps.assemble.push_back([&](AppStore& store, EventSink*) {
    order.push_back("assemble");
    // The store is not filled yet: the areas load before the main view's state.
    EXPECT_FALSE(store.state);
    store.area_parts.add<RuleProfilePart>(RuleProfilePart{"safe-autonomy-v1", {}});
  });
  steps.refresh_runtimes.push_back(
      [&](std::vector<records::AgentCard>& agents, const std::stop_token&, const RuntimeLanded&) {
        order.push_back("refresh " + std::to_string(agents.size()));
      });
  steps.setup.push_back([&](AppStore& store, const EventSinkPtr&) -> Status {
    order.push_back("setup");
    // The part is shared and may be touched only through a guard that was obtained; a refused lock
    // becomes the error of the step.
    auto part = store.part<RuleProfilePart>();
    auto guard = part->lock();
    if (!guard) return Error{guard.error()};
    (*guard)->seen_agents.push_back("setup");
    return {};
  });
  // This step fails, so the one after it must not run, and its text is what `run_setup_steps`
  // returns.
  steps.setup.push_back(
      [](AppStore&, const EventSinkPtr&) -> Status { return Error{"cron thread refused"}; });
  steps.setup.push_back([&](AppStore&, const EventSinkPtr&) -> Status {
    order.push_back("after a failure");
    return {};
  });

  auto started = start_core(nullptr, std::move(steps));
  ASSERT_TRUE(started.core) << started.fatal->line();
  AppStore& store = *started.core->store;
  // No `setup` entry yet: `start_core` takes the steps over but leaves the setup ones for the
  // later call.
  EXPECT_EQ(order, (std::vector<std::string>{"assemble", "refresh 3"}));
  EXPECT_EQ(copy_of(store.part<RuleProfilePart>()).id, "safe-autonomy-v1");

  auto ready = run_setup_steps(store, nullptr);
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error(), "cron thread refused");
  EXPECT_EQ(order, (std::vector<std::string>{"assemble", "refresh 3", "setup"}));
  EXPECT_EQ(copy_of(store.part<RuleProfilePart>()).seen_agents, std::vector<std::string>{"setup"});
  // One part per type: adding again hands out the part already there.
  EXPECT_EQ(store.area_parts.add<RuleProfilePart>(), store.part<RuleProfilePart>());
  // A part no area added is a fault of the assembly, not an empty value.
  EXPECT_FALSE(store.area_parts.find<std::set<int>>());
  // For a type that was not added, `find` answers with an empty result while `part` throws.
  EXPECT_THROW(store.part<std::set<int>>(), std::logic_error);
}

// The program detects the CLIs beside its first calls, on a copy of the
// cards: each CLI's runtime (and only that) lands in the stored cards as soon
// as that CLI answered, is kept in the state file and pushed, so a turn
// waiting for one CLI goes on before a slower one has answered.
TEST_F(Startup, DetectionBesideTheCallsLandsEachCliAsItAnswers) {
  StartupSteps steps;
  // The promise holds the step between the two CLIs, so that "Codex is in, Gemini is not" is a
  // state the test can inspect and not a race. The future is shared because the lambda captures it
  // by copy, which a plain `std::future` does not allow.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  steps.refresh_runtimes.push_back([released](std::vector<records::AgentCard>& agents, const std::stop_token&,
                                              const RuntimeLanded& landed) {
    for (auto& card : agents) card.summary = "changed by the refresh";  // not carried back
    records::AgentRuntime codex;
    codex.installed = true;
    codex.command_path = "/opt/codex";
    codex.version = "codex-cli 1.0";
    landed("codex", codex);
    released.wait();  // Gemini answers only when the test lets it
    records::AgentRuntime gemini;
    gemini.last_error = "gemini did not answer within 30 seconds.";
    landed("gemini", gemini);
  });
  // Start-up must not run the refresh itself here: the step would wait for a promise that this
  // same thread fulfils only further down.
  auto started = start_core(nullptr, std::move(steps), StartOptions{.refresh_runtimes = false});
  ASSERT_TRUE(started.core) << started.fatal->line();
  AppStore& store = *started.core->store;
  auto sink = std::make_shared<RecordingEventSink>();
  begin_cli_detection(store, sink);

  ASSERT_TRUE(wait_for_cli_detection(store, "codex", quarrow_test::kVerdictWait));
  // A short wait is enough, since Gemini cannot land before `release` is set.
  EXPECT_FALSE(wait_for_cli_detection(store, "gemini", std::chrono::milliseconds(100)))
      << "Gemini landed before it answered";
  const auto state = copy_of(store.state);
  ASSERT_EQ(state.agents.front().id, "codex");
  EXPECT_EQ(state.agents.front().runtime.version, "codex-cli 1.0");
  EXPECT_NE(state.agents.front().summary, "changed by the refresh");
  // The file is read while the step is still waiting for Gemini, which shows that the Codex result
  // is saved on its own and not at the end of the whole detection.
  auto kept = records::deserialize_app_state_dto_from_json_text(read_file(dir + "/session.json"));
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(kept->agents.front().runtime.version, "codex-cli 1.0");
  ASSERT_FALSE(sink->events_named("app-state").empty());

  release.set_value();
  ASSERT_TRUE(wait_for_cli_detection(store, "gemini", quarrow_test::kVerdictWait));
  for (const auto& card : copy_of(store.state).agents) {
    if (card.id != "gemini") continue;
    EXPECT_EQ(card.runtime.last_error, "gemini did not answer within 30 seconds.");
  }
}

TEST_F(Startup, GarbageDatabaseIsMovedAsideOnceAndAFreshStoreOpened) {
  ASSERT_TRUE(create_dir_all(dir).ok());
  // A run of `x` lacks the header that SQLite expects, so opening the file gives "file is not a
  // database" and not an empty store.
  const std::string garbage(4096, 'x');
  write_file(file("terminal-state.db"), garbage);
  // Its companions go with it, unchanged, before SQLite could remove or rewrite them.
  const std::string wal(5000, 'w'), shm(32768, 's');
  // Each of the three files is filled with a different letter, so a mix-up between them would show
  // in the comparisons below.
  write_file(file("terminal-state.db-wal"), wal);
  write_file(file("terminal-state.db-shm"), shm);
  testing::internal::CaptureStderr();
  auto started = start_core(nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(started.core) << started.fatal->line();

  const std::string db = file("terminal-state.db");
  const std::string first = "Terminal sqlite storage initialization failed at " + db +
                            ": file is not a database. Attempting recovery.\n";
  // `rfind` with position 0 looks at the start of the text only, so this is a prefix test.
  ASSERT_EQ(err.rfind(first, 0), 0u) << err;
  std::smatch m;
  // `rest` needs a name of its own: `m` keeps iterators into it, and they are still read as `m[1]`
  // further down. The full match, with `.` stopping at a line end, leaves room for one more line
  // and no others.
  const std::string rest = err.substr(first.size());
  ASSERT_TRUE(
      std::regex_match(rest, m, std::regex("Recovered terminal sqlite storage by backing up: (.*)\n")))
      << rest;
  // Every moved file carries the one stamp; the database keeps its bytes.
  std::set<std::string> stamps;
  std::vector<std::string> moved;
  for (const auto& name : folder_names(dir)) {
    const auto at = name.find(".recovery-");
    if (at == std::string::npos) continue;
    // `.recovery-` is 10 characters long, so `at + 10` is where the stamp begins. The set folds
    // equal stamps together; a size of 1 means that the moved files share one.
    stamps.insert(name.substr(at + 10));
    moved.push_back(dir + "/" + name);
  }
  // Reading `*stamps.begin()` on an empty set is undefined, so the test has to stop here if
  // nothing was moved.
  ASSERT_FALSE(moved.empty());
  EXPECT_EQ(stamps.size(), 1u);
  EXPECT_TRUE(std::regex_match(*stamps.begin(), std::regex("[0-9]{8}-[0-9]{6}")));
  ASSERT_EQ(moved.size(), 3u);
  EXPECT_EQ(read_file(db + ".recovery-" + *stamps.begin()), garbage);
  EXPECT_EQ(read_file(db + "-wal.recovery-" + *stamps.begin()), wal);
  EXPECT_EQ(read_file(db + "-shm.recovery-" + *stamps.begin()), shm);
  // Named in the order database, -wal, -shm.
  const std::string stamp = *stamps.begin();
  EXPECT_EQ(m[1].str(), db + ".recovery-" + stamp + ", " + db + "-wal.recovery-" + stamp + ", " + db +
                            "-shm.recovery-" + stamp);
  // The links that kept the companions are gone.
  for (const auto& name : folder_names(dir)) EXPECT_EQ(name.find(".kept-"), std::string::npos) << name;
  EXPECT_TRUE(storage::load_terminal_state(started.core->store->storage).ok());
}

// Broken state files at start: what can be read loads, the rest takes its
// defaults, and each damaged file is kept beside itself and named once.
TEST_F(Startup, BrokenStateFilesAreKeptAsideAndNamedAtStart) {
  ASSERT_TRUE(create_dir_all(dir).ok());
  // Three kinds of damage: text that does not parse, an array that does not give a context record,
  // and a number where a map belongs.
  const std::map<std::string, std::string> broken = {
      {"session.json", "{not json"},
      {"context.json", "[]"},
      {"claude-approval-rules.json", "{\"alwaysAllowByProject\": 5}"}};
  for (const auto& [name, text] : broken) write_file(file(name), text);
  (void)take_startup_notices();
  testing::internal::CaptureStderr();
  auto started = start_core(nullptr);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(started.core) << started.fatal->line();
  const AppStore& s = *started.core->store;
  const auto state = copy_of(s.state);
  EXPECT_EQ(state.agents.size(), 3u);
  EXPECT_EQ(state.workspace.project_root, started.core->project_root);
  EXPECT_EQ(copy_of(s.context).max_turns_per_agent, 50u);
  EXPECT_TRUE(copy_of(s.claude_approval_rules).always_allow_by_project.empty());
  // Older notices were taken just before the start, so the ones counted here come from this start
  // alone.
  const auto notices = take_startup_notices();
  for (const auto& [name, text] : broken) {
    SCOPED_TRACE(name);
    std::string kept;
    for (const auto& entry : quarrow_test::folder_names(dir))
      if (entry.rfind(name + ".unreadable-", 0) == 0) kept = entry;
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(read_file(file(kept)), text);
    // A notice counts when it begins with the name of the damaged file and also gives the name of
    // its copy, so a notice about another file cannot stand in for it.
    EXPECT_EQ(
        std::count_if(notices.begin(), notices.end(),
                      [&](const std::string& n) { return n.starts_with(name) && n.find(kept) != n.npos; }),
        1);
  }
}

// The rules may come as an object or as an array whose first element is the project map:
// `[{"/q":["x"]}]` gives `/q` the rule `x`, and `[]` gives none. Lists become sets, so
// `["b","a","a"]` reads as `a`, `b`, and the unknown key `other` is ignored. A second array
// element, a repeated key, a number among the rules and text that is not JSON are refused.
TEST(ClaudeApprovalRulesFile, ReadingForms) {
  struct Case {
    std::string text;
    bool ok;
    std::map<std::string, std::set<std::string>> rules;
  };
  const std::vector<Case> cases = {
      {R"({"alwaysAllowByProject":{"/p":["b","a","a"]},"other":[1]})", true, {{"/p", {"a", "b"}}}},
      {R"({})", true, {}},
      {R"([])", true, {}},
      {R"([{"/q":["x"]}])", true, {{"/q", {"x"}}}},
      {R"([{}, {}])", false, {}},
      {R"({"alwaysAllowByProject":{},"alwaysAllowByProject":{}})", false, {}},
      {R"({"alwaysAllowByProject":{"/p":[1]}})", false, {}},
      {"nope", false, {}}};
  for (const auto& c : cases) {
    auto rules = read_claude_approval_rules(c.text);
    ASSERT_EQ(rules.ok(), c.ok) << c.text;
    if (rules.ok()) {
      EXPECT_EQ(rules->always_allow_by_project, c.rules) << c.text;
      EXPECT_TRUE(rules->auto_approval_tabs.empty());
    }
  }
}

TEST_F(Startup, DeferredGitStateArrivesAfterStartAndIsPublishedOnce) {
  const std::string repo = tmp.file("repo");
  // The repository has no commit: `-b` names the branch that the first commit would go to, and the
  // untracked file `dirty` is the one change that `dirty_files` counts later.
  ASSERT_EQ(std::system(("git init -q -b feature-x '" + repo + "' && touch '" + repo + "/dirty'").c_str()),
            0);
  const auto old = std::filesystem::current_path();
  // The working directory belongs to the whole process, so it is put back right after the start,
  // before an assertion can leave the test.
  std::filesystem::current_path(repo);
  auto started = start_core(nullptr, {}, StartOptions{.refresh_git = false});
  std::filesystem::current_path(old);
  ASSERT_TRUE(started.core) << started.fatal->line();
  AppStore& store = *started.core->store;
  // Start-up ran no git: the seeded values stand until the refresh.
  EXPECT_EQ(copy_of(store.state).workspace.branch, "main");

  RecordingEventSink sink;
  // The refresh still reads the repository although the working directory has changed back. The
  // state is checked straight after the call, so the work must be finished when it returns.
  refresh_workspace_git_later(store, &sink);
  EXPECT_EQ(copy_of(store.state).workspace.branch, "feature-x");
  EXPECT_EQ(copy_of(store.state).workspace.dirty_files, 1u);
  ASSERT_EQ(sink.events_named("app-state").size(), 1u);
  EXPECT_NE(sink.events_named("app-state")[0].payload_json.find("\"branch\":\"feature-x\""),
            std::string::npos);
  // The file is indented JSON with a space after the colon, while the event payload above is
  // compact; the two searches differ for that reason.
  EXPECT_NE(read_file(file("session.json")).find("\"branch\": \"feature-x\""), std::string::npos);
  // Nothing changed since: nothing is published again.
  refresh_workspace_git_later(store, &sink);
  EXPECT_EQ(sink.events_named("app-state").size(), 1u);
}

TEST(StartupFatal, UnresolvableDataDirectoryTouchesNothing) {
  TempDir tmp;
  // `plain` is a file, so no directory can exist below it, and resolving `plain/data` fails with
  // the system's "Not a directory".
  write_file(tmp.file("plain"), "x");
  ScopedEnv data(kDataDirOverrideEnv, tmp.file("plain/data"));
  auto started = start_core(nullptr);
  ASSERT_FALSE(started.core);
  ASSERT_TRUE(started.fatal);
  EXPECT_EQ(started.fatal->message, "failed to resolve local app data directory");
  // `line()` is the message followed by its cause; `message` alone leaves the cause out.
  EXPECT_EQ(started.fatal->line(),
            "failed to resolve local app data directory: Not a directory (os error 20)");
  EXPECT_EQ(folder_names(tmp.path()), std::vector<std::string>{"plain"});
}

TEST(StartupFatal, ProcessEndsWithStatus101AndOneLine) {
  // In this style the child process starts the test binary afresh and runs this test body from its
  // beginning, so it does not inherit threads from tests that ran before. The matcher compares the
  // whole error output, so one extra line would fail the test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir tmp;
  write_file(tmp.file("plain"), "x");
  ScopedEnv data(kDataDirOverrideEnv, tmp.file("plain/d"));
  EXPECT_EXIT((void)start_core_or_exit(nullptr), testing::ExitedWithCode(kFatalStartupExitCode),
              testing::Eq("failed to resolve local app data directory: Not a directory (os error 20)\n"));
}

}  // namespace
}  // namespace quarrow::core
