// The built quarrow-invoke, run as a process over a private data folder.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command_test_support.hpp"

namespace quarrow::commands::testing {
namespace {

struct InvokeRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

// Arguments are fixed texts of this file, quoted for the shell once.
InvokeRun invoke(const std::string& arguments) {
  auto home = private_home();
  auto out = home / "invoke.out";
  auto err = home / "invoke.err";
  std::string cmd = "'" + std::string(QUARROW_BIN_DIR) + "/quarrow-invoke' " + arguments + " >'" +
                    out.string() + "' 2>'" + err.string() + "' </dev/null";
  int raw = std::system(cmd.c_str());
  InvokeRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = slurp(out);
  run.err = slurp(err);
  return run;
}

TEST(QuarrowInvoke, AnswersOneCommandThroughTheProgramsDispatcher) {
  struct Case {
    std::string arguments;
    int status;
    std::string out;       // whole standard output
    std::string err_line;  // the last line of standard error, when any is expected
  };
  const std::vector<Case> cases = {
      {"Get_settings '{}'", 1, "", "Command Get_settings not found"},
      {"get_conversation_history '{}'", 1, "",
       "invalid args `agentId` for command `get_conversation_history`: command get_conversation_history "
       "missing "
       "required key agentId"},
      {"get_conversation_history '{\"agentId\":\"nobody\"}'", 0, "[]\n", ""},
      {"list_workspace_sessions '{\"workspaceId\":\"w\",\"limit\":-1}'", 1, "",
       "invalid args `limit` for command `list_workspace_sessions`: invalid value: integer `-1`, expected "
       "u32"},
      {"get_conversation_history '{\"agentId\":'", 2, "",
       "usage: quarrow-invoke [--events] [--wait-ms N] NAME ['JSON']"},
  };
  for (const auto& c : cases) {
    InvokeRun run = invoke(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
    EXPECT_EQ(run.out, c.out) << c.arguments;
    if (c.err_line.empty()) continue;
    auto err = lines_of(run.err);
    EXPECT_EQ(err.empty() ? "" : err.back(), c.err_line) << c.arguments;
  }
}

TEST(QuarrowInvoke, PrintsPushedEventsBeforeTheResult) {
  InvokeRun run = invoke("--events --wait-ms 50 load_app_state '{\"refreshRuntime\":false}'");
  ASSERT_EQ(run.status, 0) << run.err;
  auto lines = lines_of(run.out);
  ASSERT_GE(lines.size(), 2u) << run.out;
  const std::string event_prefix = "{\"event\":\"app-state\",\"payload\":";
  bool saw_state = false;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind("{\"event\":", 0), 0u) << lines[i];
    if (lines[i].rfind(event_prefix, 0) == 0) {
      saw_state = true;
      // The result is the state the event carried.
      EXPECT_EQ(lines[i].substr(event_prefix.size(), lines[i].size() - event_prefix.size() - 1),
                lines.back());
    }
  }
  EXPECT_TRUE(saw_state) << run.out;
  EXPECT_NE(lines.back().rfind("{\"event\":", 0), 0u);
}

}  // namespace
}  // namespace quarrow::commands::testing
