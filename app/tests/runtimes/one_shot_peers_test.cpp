// The one-shot runs against the real CLIs and the loopback fake model server:
// a silent run per CLI (prompt on standard input, no session left behind, the
// Codex last-message file gone), a main-view prompt job per CLI (prompt as one
// argument, the reply in the artifacts and the lane's memory), and a stalled
// reply ended at its limit with nothing of the run left.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/app_state_ops.hpp"
#include "core/state_files.hpp"
#include "peers/peer_support.hpp"
#include "platform/recording_event_sink.hpp"
#include "process/run_targets.hpp"
#include "process/ssh_command.hpp"
#include "records/record_helpers.hpp"
#include "runtimes/agent_prompt_job.hpp"
#include "runtimes/one_shot_lines.hpp"
#include "runtimes/silent_cli.hpp"
#include "support/part_copy.hpp"
#include "support/scoped_env.hpp"
#include "support/time_bound.hpp"

using namespace quarrow_test::peers;
namespace core = quarrow::core;
namespace rt = quarrow::runtimes;

namespace {

using quarrow_test::copy_of;

// Runs each CLI once along two paths and checks what is left behind. run_silent_cli returns the
// reply to its caller; agent_prompt_job_worker returns nothing, so its reply is looked for in the
// app state and the context store. In both checks the fake server is given one reply under the
// CLI's dialect, the home is built from that server, and the run follows. The silent runs take the
// home's environment through ProcessEnv, the prompt jobs carry it on the command itself.
constexpr std::uint64_t kRunLimitMs = 120000;

// The dialect is the key both for the scripted reply and for looking up the recorded requests.
struct CliCase {
  Cli cli;
  const char* dialect;
};

// The tests below pick their case by index, so the order has to stay Codex, Claude, Gemini.
const CliCase kCases[] = {{Cli::codex, "openai"}, {Cli::claude, "anthropic"}, {Cli::gemini, "gemini"}};

std::vector<std::string> files_below(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // A missing folder counts as empty, so a CLI that never created its session folder passes the
  // checks too.
  if (!std::filesystem::exists(dir, ec)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file()) out.push_back(e.path().string());
  return out;
}

// ---- silent runs ----

void check_silent_run(const CliCase& c) {
  REQUIRE_CLI(c.cli);
  const std::string reply = std::string("Silent reply from the fake for ") + cli_name(c.cli) + ".";
  START_FAKE(fake, (Json{{c.dialect, {{{"text", reply}}}}}));
  OfflineHome home(fake);
  ProcessEnv env(home.env());

  rt::SilentCliRequest run{.target = quarrow_test::run_target(home.workspace())};
  run.cli_id = cli_name(c.cli);
  run.program = *cli_program(c.cli);
  run.prompt = "Summarise the session\nin two lines";
  // The write flag is left alone; plan mode is set for each CLI, whether or not its list has a use
  // for it.
  run.overrides.plan_mode = true;
  run.time_limit_ms = kRunLimitMs;
  auto result = rt::run_silent_cli(run);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->final_text, reply) << result->combined_output;

  auto requests = fake.model_requests(c.dialect);
  // ASSERT, as requests[0] is read next. The dumped body is JSON, where the prompt's line break
  // appears as a backslash and an n.
  ASSERT_EQ(requests.size(), 1u);
  // The prompt went in on standard input, line break and all.
  EXPECT_NE(requests[0]["body"].dump().find("Summarise the session\\nin two lines"), std::string::npos);

  if (c.cli == Cli::codex) {
    auto folder = quarrow::process::private_temp_dir();
    ASSERT_TRUE(folder.ok());
    // rfind with position 0 matches only at the start of the name, so npos means the file does not
    // begin with "codex-".
    for (const auto& f : files_below(*folder))
      EXPECT_EQ(std::filesystem::path(f).filename().string().rfind("codex-", 0), std::string::npos) << f;
    EXPECT_TRUE(files_below(home.home() + "/.codex/sessions").empty());  // --ephemeral
  }
  if (c.cli == Cli::claude) {
    EXPECT_TRUE(files_below(home.home() + "/.claude/projects").empty());
  }
}

TEST(SilentCliPeers, Codex) { check_silent_run(kCases[0]); }
TEST(SilentCliPeers, Claude) { check_silent_run(kCases[1]); }
TEST(SilentCliPeers, Gemini) { check_silent_run(kCases[2]); }

TEST(SilentCliPeers, StalledReplyEndsAtTheLimit) {
  REQUIRE_CLI(Cli::claude);
  START_FAKE(fake, (Json{{"anthropic", {{{"stall", "after_start"}}}}}));
  OfflineHome home(fake);
  ProcessEnv env(home.env());
  rt::SilentCliRequest run{.target = quarrow_test::run_target(home.workspace())};
  run.cli_id = "claude";
  run.program = *cli_program(Cli::claude);
  run.prompt = "Wait";
  run.time_limit_ms = 1500;
  const auto t0 = std::chrono::steady_clock::now();
  auto result = rt::run_silent_cli(run);
  ASSERT_FALSE(result.ok());
  // The limit is given in whole seconds, rounded down: 1500 ms reads as 1.
  EXPECT_EQ(result.error(), "claude handoff timed out after 1 seconds.");
  // The stalled reply never ends by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, quarrow_test::kVerdictWait);
  // Ending the run must take the CLI's child processes with it, not just the one that was started.
  EXPECT_TRUE(home_processes_gone(home.home())) << processes_of_home(home.home()).size() << " left";
}

// ---- main-view prompt jobs ----

void check_prompt_job(const CliCase& c) {
  REQUIRE_CLI(c.cli);
  const std::string reply = std::string("Job reply from the fake for ") + cli_name(c.cli) + ".";
  START_FAKE(fake, (Json{{c.dialect, {{{"text", reply}}}}}));
  OfflineHome home(fake);
  quarrow_test::TempDir data("quarrow-job-data");
  // Sends the job's saved files to the temporary folder. The folder is declared first, so it
  // outlives the variable that points to it.
  quarrow_test::ScopedEnv data_dir("QUARROW_DATA_DIR", data.path());

  const std::string id = cli_name(c.cli);
  auto line = rt::build_cli_exec_args(id, *cli_program(c.cli), "Describe the project", false, {});
  ASSERT_TRUE(line.ok());
  auto command =
      quarrow::process::cli_command(quarrow_test::run_target(home.workspace()), line->program, line->args);
  ASSERT_TRUE(command.ok()) << command.error();
  command->env = home.env();
  auto sink = std::make_shared<quarrow::RecordingEventSink>();
  rt::AgentPromptJob job;
  job.app = sink;
  job.command = std::move(*command);
  job.agent_id = id;
  job.user_prompt = "Describe";
  job.composed_prompt = "Describe the project";
  job.agent_label = "Lane";
  job.app_state = quarrow::make_part<quarrow::records::AppStateDto>(core::seed_app_state(home.workspace()));
  job.context_store = quarrow::make_part<quarrow::records::ContextStore>(core::default_context_store());
  job.process_timeout_ms = kRunLimitMs;
  // Both parts are shared pointers copied before the job is moved away; afterwards job.app_state
  // can no longer be relied on.
  auto state = job.app_state;
  auto context = job.context_store;
  // Called directly on this thread, so the checks below can read the results as soon as it
  // returns.
  rt::agent_prompt_job_worker({}, std::move(job));

  // Both streams make the job's output; only Claude prints nothing but its
  // answer (Codex's banner fills the summary's first 500 characters).
  auto s = copy_of(*state);
  ASSERT_FALSE(s.artifacts.empty());
  if (c.cli == Cli::claude) {
    EXPECT_EQ(s.artifacts.front().summary, reply);
  }
  EXPECT_EQ(s.artifacts.front().title, "Lane output");
  // Works on the copy: a lane without output gets an empty list here and fails the check below
  // instead of throwing.
  const auto& lines = s.terminal_by_agent[id];
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& l) {
    return l.content == reply && l.speaker == id;
  })) << "the reply is no line of the lane";

  // Read back from disk and compared with the store in memory, so a job that changed its memory
  // without saving it fails.
  auto saved = core::load_context_store();
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(*saved, copy_of(*context));
  const auto& turns = saved->agents.at(id).conversation_history;
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0].exit_code, 0);
  // A search, not a comparison, because other output of the CLI may surround the reply.
  EXPECT_NE(turns[0].raw_output.find(reply + "\n"), std::string::npos);
  EXPECT_FALSE(sink->events_named("app-state").empty());
}

TEST(PromptJobPeers, Codex) { check_prompt_job(kCases[0]); }
TEST(PromptJobPeers, Claude) { check_prompt_job(kCases[1]); }
TEST(PromptJobPeers, Gemini) { check_prompt_job(kCases[2]); }

}  // namespace
