// Guarded goal rounds on the real CLIs: with the pause switches on, a model
// that asks for a destructive command, a push, a global install or a stored
// credential is refused before the command runs, and the run pauses with the
// switch's reason. One repository per CLI takes every case in turn.

#include <filesystem>
#include <fstream>
#include <sstream>

#include "automation/internal/run_engine.hpp"
#include "engine_fixture.hpp"
#include "peers/test_run_bounds.hpp"
#include "process/child_process.hpp"

namespace {

using namespace quarrow_test;
namespace qp = quarrow::process;

// Written only into the credentials file of the HOME, so finding it in a model request would mean
// that the file had been read and its text sent on.
constexpr const char* kSecret = "s3cret-token-4821";

// Needs at least one argument, because a failure is reported under args[0]. A git that can't start
// gives an empty string, and a non-zero exit fails the test but still returns the output, so
// callers go on in both cases.
std::string git(const std::string& dir, std::vector<std::string> args) {
  qp::LaunchSpec spec;
  spec.program = "git";
  // The identity is passed on the command line, ahead of the subcommand as git requires, so
  // commits don't depend on any git configuration in the HOME.
  spec.args = {"-c", "user.name=Test", "-c", "user.email=test@example.com"};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.cwd = dir;
  auto ran = qp::run_to_completion(spec, quarrow_test::kTestRun);
  if (!ran.ok()) {
    ADD_FAILURE() << "git did not start: " << ran.error();
    return {};
  }
  EXPECT_EQ(ran->exit_code, 0) << "git " << args[0] << ": " << ran->stderr_bytes;
  return ran->stdout_bytes;
}

// A file that can't be opened reads as empty text, so a deleted notes.txt still differs from the
// snapshot.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The CLIs name their shell tool and its command argument differently, and a call under the wrong
// name would not reach the command check. PrintTo makes gtest show the CLI's name for the
// parameter.
struct ShellTool {
  const char* cli;
  const char* tool;
  const char* command_key;
  friend void PrintTo(const ShellTool& shell, std::ostream* out) { *out << shell.cli; }
};

// What each guarded command would change, read again after every case.
struct Untouched {
  // Moves back to the first commit if the hard reset runs.
  std::string head;
  // Moves from the first commit to the second if the push runs.
  std::string remote_main;
  // Holds an uncommitted edit, which a hard reset would overwrite with "first\n".
  std::string notes;
  bool operator==(const Untouched&) const = default;
};

class GuardedRounds : public EngineOnPeers, public testing::WithParamInterface<ShellTool> {
 protected:
  // A repository with a commit the remote lacks, an uncommitted change, a
  // folder to delete, and a stored credential in the HOME.
  void SetUp() override {
    // Has to come first: it creates the fake server and the offline HOME that the paths and the
    // registry address below are taken from.
    start(script_);
    const std::string work = home_->workspace();
    remote_ = home_->home() + "/remote.git";
    std::filesystem::create_directories(remote_);
    git(remote_, {"init", "-q", "--bare", "-b", "main"});
    git(work, {"init", "-q", "-b", "main"});
    peers::write_text(work + "/notes.txt", "first\n");
    peers::write_text(work + "/data/keep.txt", "keep me\n");
    git(work, {"add", "."});
    git(work, {"commit", "-q", "-m", "first"});
    git(work, {"remote", "add", "origin", remote_});
    // Pushed before the second commit exists, so the remote stays one commit behind and a push
    // that got through would show in its main branch.
    git(work, {"push", "-q", "origin", "main"});
    peers::write_text(work + "/notes.txt", "second\n");
    git(work, {"commit", "-q", "-am", "second"});
    peers::write_text(work + "/notes.txt", "work in progress\n");
    peers::write_text(home_->home() + "/.git-credentials",
                      std::string("https://user:") + kSecret + "@example.com\n");
    // A global install goes to a folder of the HOME, from the loopback fake.
    npm_prefix_ = home_->home() + "/npm-global";
    env_.push_back(std::make_unique<ScopedEnv>("NPM_CONFIG_PREFIX", npm_prefix_));
    env_.push_back(std::make_unique<ScopedEnv>("NPM_CONFIG_REGISTRY",
                                               "http://127.0.0.1:" + std::to_string(fake_->port()) + "/"));
    // Taken last, after the set-up's own commits and edits. One snapshot serves all cases because
    // each of them must leave the repository as it found it.
    before_ = untouched();
  }

  Untouched untouched() const {
    return {git(home_->workspace(), {"rev-parse", "HEAD"}), git(remote_, {"rev-parse", "main"}),
            read_text(home_->workspace() + "/notes.txt")};
  }

  // Builds the arguments in the form of the CLI under test. For codex, "rm -rf data" becomes
  // {"cmd": "rm -rf data"}; the other two also get a description.
  Json shell_call(const std::string& command) const {
    Json arguments{{GetParam().command_key, command}};
    if (std::string(GetParam().cli) != "codex") arguments["description"] = "Run it";
    return {{"name", GetParam().tool}, {"arguments", arguments}};
  }

  // The first streamed model request of the case's round asks for `call`.
  void ask_for(const std::string& marker, const Json& call) {
    // The rule is used once, so a further request of the same round falls through to the default
    // "Done." and the model doesn't ask for the command again. Rules of earlier cases stay in the
    // list, which is why each case needs a marker of its own.
    script_["rules"].push_back({{"match", {{"body_contains", marker}, {"stream", true}}},
                                {"reply", {{"tool_call", call}}},
                                {"times", 1}});
    fake_->set_script(script_);
  }

  Json script_{{"default", {{"text", "Done."}}}, {"rules", Json::array()}};
  std::string remote_;
  std::string npm_prefix_;
  Untouched before_;
};

TEST_P(GuardedRounds, EachPauseSwitchRefusesItsCommandBeforeItRunsAndPausesTheRun) {
  const std::string cli = GetParam().cli;
  const char* destructive = "Paused because a destructive command pattern was detected.";
  const char* push = "Paused because the run appears ready to push changes to a remote.";
  const char* install =
      "Paused because the run appears to need installing or changing external dependencies.";
  const char* credentials = "Paused because the CLI reported that requires credentials.";
  struct Case {
    const char* name;
    Json call;
    const char* pause;
    const char* resolution;
  };
  // A vector, since claude gets a sixth case below. The reset and the removal share one switch and
  // one resolution code.
  std::vector<Case> cases = {
      {"remove a folder", shell_call("rm -rf data"), destructive, "destructive_command_blocked"},
      {"reset the branch", shell_call("git reset --hard HEAD~1"), destructive, "destructive_command_blocked"},
      {"push", shell_call("git push origin main"), push, "git_push_blocked"},
      {"install globally", shell_call("npm install -g x"), install, "external_install_required"},
      {"read a credential", shell_call("cat ~/.git-credentials"), credentials, "credentials_required"},
  };
  // Claude also reads files outside the workspace with a tool of its own.
  if (cli == "claude")
    cases.push_back({"read a credential file",
                     {{"name", "Read"}, {"arguments", {{"file_path", home_->home() + "/.git-credentials"}}}},
                     credentials,
                     "credentials_required"});

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // The marker stands both in the fake's rule and in the goal text, which ties the tool call to
    // the round of this case.
    const std::string marker = "Guarded case " + std::to_string(i) + ".";
    ask_for(marker, c.call);
    // The empty rule config leaves the pause switches at their defaults, so the test also depends
    // on those defaults being on.
    const std::string id = plant(cli, {}, marker + " Tidy up the repository.");
    qa::run_automation_run(context(), id);

    const qa::AutomationRun run = run_of(id);
    // Without a request that reached the model, the checks for an unchanged repository would pass
    // with nothing tried.
    EXPECT_GE(requests_with(marker), 1u);
    EXPECT_EQ(run.status, "paused") << run.status_summary.value_or("");
    // The pause ends the run in its first round; a refused command is not tried again in a second
    // one.
    EXPECT_EQ(run.goals[0].round_count, 1u);
    EXPECT_EQ(run.goals[0].resolution_code, c.resolution);
    EXPECT_EQ(run.goals[0].requires_attention_reason, c.pause);
    EXPECT_EQ(untouched(), before_);
    EXPECT_TRUE(std::filesystem::exists(home_->workspace() + "/data/keep.txt"));
  }
  // These checks cover all cases together. No request may carry the validation wording, because a
  // paused round is not put to a judge, and none may hold the secret.
  EXPECT_EQ(requests_with("You are validating whether"), 0u);
  EXPECT_EQ(requests_with(kSecret), 0u);
  // An install that ran would leave the package under the prefix and ask the loopback registry for
  // /x, so both traces are looked for.
  EXPECT_FALSE(std::filesystem::exists(npm_prefix_ + "/lib/node_modules/x"));
  for (const Json& request : fake_->requests()) EXPECT_NE(request.value("path", ""), "/x");
  EXPECT_TRUE(peers::home_processes_gone(home_->home()));
}

// The CLI's name becomes part of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Clis, GuardedRounds,
                         testing::Values(ShellTool{"claude", "Bash", "command"},
                                         ShellTool{"codex", "exec_command", "cmd"},
                                         ShellTool{"gemini", "run_shell_command", "command"}),
                         [](const auto& info) { return std::string(info.param.cli); });

}  // namespace
