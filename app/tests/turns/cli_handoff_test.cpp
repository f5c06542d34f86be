// The hand-over command with a stand-in source CLI: the checks before it runs,
// the settings it runs with, the reply it reads, and a failed pool.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <stdexcept>
#include <string>

#include "core/app_state_ops.hpp"
#include "core/workspace_sources.hpp"
#include "storage/terminal_state_store.hpp"
#include "support/process_state.hpp"
#include "support/temp_dir.hpp"
#include "support/time_bound.hpp"
#include "support/wait.hpp"
#include "turns/cli_handoff.hpp"
#include "turns/handoff_preparations.hpp"

namespace quarrow::turns {
namespace {

using quarrow_test::TempDir;

class InlinePool : public BlockingPool {
 public:
  Status run_erased(std::function<void()> work) override {
    // Returns before work is called, so a failed pool never starts the source CLI.
    if (fail) return Error{"task `prepare_cli_handoff` panicked"};
    work();
    return {};
  }
  bool fail = false;
};

// A complete reply with a sentence ahead of the heading, which the summary is expected to drop. It
// holds no single quote, so tests can put it between single quotes in a shell script.
const std::string kReply =
    "Here is the handoff.\n## Previous Session Handoff\n### Current Goal\nG\n### Important Findings\nF\n"
    "### Changes Made\nC\n### Validation\nV\n### Remaining Work\nR\n### User Constraints\nU\n";

class CliHandoff : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = core::seed_app_state(project.path());
    store.state = make_part<records::AppStateDto>(s);
    // No stored workspace: the request's project root is the target.
    store.storage = storage::open_terminal_storage(tmp.file("terminal-state.db")).value();
    store.area_parts.add<HandoffPreparations>();
  }
  // The source CLI: keeps its arguments, one a line, and answers with `body`.
  void source_cli(const std::string& id, const std::string& body) {
    // SetUp must have filled store.state first, because the script's path goes into the matching
    // agent card there. An id without a card still gets its script but changes no state.
    const std::string path = tmp.file(id);
    // The arguments are saved before the body runs, and cat reads standard input to its end, so
    // the prompt is whole on disk before any answer. Each run overwrites both files.
    quarrow_test::write_file(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + tmp.file("args") + "\ncat > " +
                                       tmp.file("prompt") + "\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    (void)store.state->with([&](records::AppStateDto& s) {
      for (auto& c : s.agents)
        if (c.id == id) c.runtime.command_path = path;
    });
  }
  chat::CliHandoffRequest request(const std::string& from, const std::string& to) {
    chat::CliHandoffRequest r;
    r.terminal_tab_id = "tab-1";
    r.workspace_id = "ws-1";
    r.project_root = project.path();
    r.project_name = "demo";
    r.from_cli = from;
    r.to_cli = to;
    return r;
  }
  std::string args() { return quarrow_test::read_file(tmp.file("args")); }

  // Declared before store, so the folder outlives the database that store keeps open in it:
  // members are destroyed in reverse order.
  TempDir tmp{"quarrow-handoff"};
  TempDir project{"quarrow-handoff-project"};
  core::AppStore store;
  InlinePool pool;
};

TEST_F(CliHandoff, ChecksBeforeTheRun) {
  struct Case {
    const char* from;
    const char* to;
    const char* error;
  } cases[] = {{"codex", "codex", "Source and target CLI must be different."},
               {"Codex", "claude", "Codex CLI not found"},
               {"gemini", "claude", "gemini CLI not found"}};  // a card without a detected CLI
  // This reply would fail as an incomplete summary, so the errors expected below can only come
  // from checks made before the reply is read.
  source_cli("codex", "echo never");
  for (const auto& c : cases) {
    auto result = prepare_cli_handoff(store, pool, request(c.from, c.to));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
  }
  // "codex" to "Codex" passes the equal-CLI check.
  source_cli("codex", "echo '" + kReply + "'");
  EXPECT_TRUE(prepare_cli_handoff(store, pool, request("codex", "Codex")).ok());
}

TEST_F(CliHandoff, ClaudeSummarisesReadOnlyWithLowEffort) {
  source_cli("claude", "printf '%s' '" + kReply + "'");
  auto r = request("claude", "gemini");
  // The spaces around the name are deliberate: the argument list below expects them unchanged.
  r.model_override = " sonnet ";
  r.latest_user_prompt = "Fix it";
  auto result = prepare_cli_handoff(store, pool, r);
  ASSERT_TRUE(result.ok()) << result.error();
  // rfind with position 0 matches only at the very start, so this proves the opening sentence is
  // gone and a blank line follows the heading.
  EXPECT_EQ(result->summary.rfind("## Previous Session Handoff\n\n### Current Goal\nG\n", 0), 0u)
      << result->summary;
  EXPECT_TRUE(std::regex_match(result->created_at, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  EXPECT_EQ(
      args(),
      "-p\n--no-session-persistence\n--output-format\ntext\n--permission-mode\nplan\n--model\n sonnet \n"
      "--effort\nlow\n");
  // The prompt arrives on standard input, not among the arguments.
  EXPECT_NE(quarrow_test::read_file(tmp.file("prompt")).find("\nLatest user goal: Fix it\n"),
            std::string::npos);
}

TEST_F(CliHandoff, ReplyOnStandardErrorAndBlankModel) {
  source_cli("gemini", "printf '%s' '" + kReply + "' >&2");
  auto r = request("gemini", "codex");
  // A model of spaces only counts as none: the arguments below have no --model, unlike the padded
  // name in the Claude test.
  r.model_override = "  ";
  auto result = prepare_cli_handoff(store, pool, r);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->summary.rfind("## Previous Session Handoff\n\n### Current Goal", 0), 0u);
  EXPECT_EQ(args(), "--output-format\ntext\n--approval-mode\nplan\n");
}

// A source CLI that never answers ends at the preparation's limit, its
// whole tree with it.
TEST_F(CliHandoff, AStalledSourceEndsAtTheLimit) {
  // exec keeps the shell's process id, so the id written to the file is that of the sleep itself.
  source_cli("claude", "echo $$ > " + tmp.file("pid") + "\nexec sleep 300");
  // The local variable hides the method of the same name, hence this->.
  auto request = this->request("claude", "codex");
  auto target =
      process::resolve_run_target(core::workspace_target_sources(store), std::nullopt, request.project_root);
  ASSERT_TRUE(target.ok()) << target.error();
  // Called directly, without the pool, to pass a limit of 1000 milliseconds, which the error
  // reports as 1 seconds.
  auto result = build_handoff_prompt(request, *target, tmp.file("claude"), nullptr, 1000);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "claude handoff timed out after 1 seconds.");
  const pid_t pid = std::stoi(quarrow_test::read_file(tmp.file("pid")));
  EXPECT_TRUE(
      quarrow_test::wait_until([&] { return !quarrow_test::running(pid); }, quarrow_test::kVerdictWait));
}

TEST_F(CliHandoff, FailuresPassThrough) {
  source_cli("codex", "echo 'only words'");
  auto result = prepare_cli_handoff(store, pool, request("codex", "claude"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(
      result.error(),
      "The source CLI returned an incomplete handoff summary (missing 'Current Goal'). Output: only words");
  // With a failing exit code the error is the CLI's own standard error, without its line end.
  source_cli("codex", "echo 'model refused' >&2; exit 1");
  result = prepare_cli_handoff(store, pool, request("codex", "claude"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "model refused");
  // The shell's no-op: exit code 0 and no output at all.
  source_cli("codex", ":");
  result = prepare_cli_handoff(store, pool, request("codex", "claude"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "The source CLI returned an empty handoff summary.");

  pool.fail = true;
  result = prepare_cli_handoff(store, pool, request("codex", "claude"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Handoff worker failed: task `prepare_cli_handoff` panicked");
}

}  // namespace
}  // namespace quarrow::turns
