// The real program with CLIs of its own on PATH: Gemini's version command
// never answers, Claude's answers only when the test lets it. The first
// screen does not wait for either, a prompt sent meanwhile waits for its own
// CLI instead of calling it missing, and the next start shows what the last
// detection found while the new one runs.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "catalog/cli_detection.hpp"
#include "shell/program_page.hpp"
#include "support/temp_dir.hpp"
#include "support/time_bound.hpp"
#include "support/wait.hpp"

namespace {

namespace fs = std::filesystem;
using quarrow_test::loopback::json;
using Clock = std::chrono::steady_clock;

void write_program(const fs::path& path, const std::string& body) {
  quarrow_test::write_file(path.string(), "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

json runtime_of(const json& state, const std::string& cli) {
  for (const auto& card : state.value("agents", json::array()))
    if (card.value("id", "") == cli) return card.value("runtime", json::object());
  return json::object();
}

class CliDetectionStart : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"home", "xdg", "data", "bin", "work"}) fs::create_directories(root / dir);
    write_program(root / "bin" / "gemini", "exec sleep 600\n");
    write_program(root / "bin" / "codex", "echo 'codex-cli 9.9.9'\n");
    // Its version waits for the release file; any other run fails at once.
    write_program(root / "bin" / "claude", "if [ \"$1\" = --version ]; then\n  while [ ! -e '" +
                                               (root / "release").string() +
                                               "' ]; do sleep 0.05; done\n"
                                               "  echo '9.9.9 (Claude Code)'\n  exit 0\nfi\nexit 3\n");
  }

  std::unique_ptr<quarrow_test::HeadlessQuarrow> start() {
    return std::make_unique<quarrow_test::HeadlessQuarrow>(
        root, std::vector<std::string>{"--headless"}, std::nullopt,
        std::map<std::string, std::string>{{"PATH", (root / "bin").string() + ":/usr/bin:/bin"}});
  }

  json chat_request(const std::string& message_id) const {
    return {{"request",
             {{"cliId", "claude"},
              {"terminalTabId", "t1"},
              {"workspaceId", ""},
              {"assistantMessageId", message_id},
              {"prompt", "hi"},
              {"projectRoot", (root / "work").string()},
              {"projectName", "work"},
              {"writeMode", false},
              {"planMode", false},
              {"fastMode", false}}}};
  }

  // Starts the program, opens a page and loads the first screen's state, which waits for no CLI.
  json first_screen() {
    const auto started_at = Clock::now();
    page.reset();
    program = start();
    if (!program->started()) return {};
    page.emplace(*program);
    if (!page->open()) return {};
    json loaded = page->call("load_app_state", json::object());
    EXPECT_LT(Clock::now() - started_at, quarrow_test::half_of(quarrow::catalog::kVersionRunLimit))
        << "the first screen waited for a CLI's version";
    return loaded.value("result", json());
  }

  quarrow_test::TempDir scratch;
  fs::path root = scratch.path();
  std::unique_ptr<quarrow_test::HeadlessQuarrow> program;
  std::optional<quarrow_test::ProgramPage> page;
};

TEST_F(CliDetectionStart, NoScreenWaitsForDetectionAndAPromptWaitsForItsCli) {
  ASSERT_TRUE(first_screen().is_object());

  // Claude has not answered yet: the prompt waits for it, then runs.
  const int sent = page->send("send_chat_message", chat_request("m1"));
  quarrow_test::write_file((root / "release").string(), "");
  const json answer = page->answer(sent);
  EXPECT_EQ(answer.value("result", json()), "m1") << answer.dump();

  // What the detection found is kept, though Gemini's never ends.
  ASSERT_TRUE(quarrow_test::wait_until([&] {
    return runtime_of(page->call("load_app_state", json::object())["result"], "claude")
               .value("version", "") == "9.9.9 (Claude Code)";
  }));
  EXPECT_GE(program->terminate(quarrow_test::kVerdictWait), 0);

  // The next start shows it at once, while Claude (changed, so asked again) does not answer.
  fs::remove(root / "release");
  quarrow_test::write_file((root / "bin" / "claude").string(),
                           quarrow_test::read_file((root / "bin" / "claude").string()) + "# changed\n");
  const json shown = first_screen();
  const json claude = runtime_of(shown, "claude");
  EXPECT_EQ(claude.value("version", ""), "9.9.9 (Claude Code)") << shown.dump();
  EXPECT_EQ(claude.value("installed", false), true);
  EXPECT_EQ(runtime_of(shown, "codex").value("version", ""), "codex-cli 9.9.9");
}

}  // namespace
