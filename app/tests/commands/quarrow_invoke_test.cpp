// The built quarrow-invoke, run as a process over a private data folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command_table.hpp"
#include "peers/invoke_session.hpp"
#include "platform/version.hpp"
#include "support/programs.hpp"
#include "support/time_bound.hpp"
#include "support/wait.hpp"

namespace quarrow::commands::testing {
namespace {

using quarrow_test::ChildRun;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

TEST(QuarrowInvoke, AnswersOneCommandThroughTheProgramsDispatcher) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;       // whole standard output
    std::string err_line;  // the last line of standard error, when any is expected
  };
  const std::vector<Case> cases = {
      {{"Get_settings", "{}"}, 1, "", "Command Get_settings not found"},
      {{"get_conversation_history", "{}"},
       1,
       "",
       "invalid args `agentId` for command `get_conversation_history`: command get_conversation_history "
       "missing "
       "required key agentId"},
      {{"get_conversation_history", R"({"agentId":"nobody"})"}, 0, "[]\n", ""},
      {{"list_workspace_sessions", R"({"workspaceId":"w","limit":-1})"},
       1,
       "",
       "invalid args `limit` for command `list_workspace_sessions`: invalid value: integer `-1`, expected "
       "u32"},
      {{"cancel_automation_run", R"({"runId":"r"})"}, 1, "", "Automation run not found."},
      {{"get_conversation_history", R"({"agentId":)"},
       2,
       "",
       "usage: quarrow-invoke [--events] [--wait-ms N] NAME ['JSON']"},
      {{"--version"}, 0, "quarrow-invoke " + std::string(kQuarrowVersion) + "\n", ""},
  };
  quarrow_test::QuarrowInvoke invoke;
  for (const auto& c : cases) {
    ChildRun run = invoke.run(c.arguments);
    EXPECT_EQ(run.exit_code, c.status) << c.arguments[0] << "\n" << run.err;
    EXPECT_EQ(run.out, c.out) << c.arguments[0];
    if (c.err_line.empty()) continue;
    auto err = lines_of(run.err);
    EXPECT_EQ(err.empty() ? "" : err.back(), c.err_line) << c.arguments[0];
  }
}

// What --describe prints is checked with the page's contract (tests/shell).
TEST(QuarrowInvoke, HelpsWithoutStartingTheCore) {
  quarrow_test::QuarrowInvoke invoke;
  ChildRun help = invoke.run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(lines_of(help.out).at(0), "usage: quarrow-invoke [--events] [--wait-ms N] NAME ['JSON']");
  EXPECT_NE(help.out.find("--describe"), std::string::npos) << help.out;
  // It did not touch the data directory.
  EXPECT_TRUE(quarrow_test::folder_names(invoke.data_dir()).empty());
}

// Arguments too long for a command line come through standard input.
TEST(QuarrowInvoke, ReadsTheArgumentsFromStandardInput) {
  quarrow_test::QuarrowInvoke invoke;
  const std::string agent(200 * 1024, 'a');
  ChildRun run = invoke.run({"get_conversation_history", "-"}, R"({"agentId":")" + agent + R"("})");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "[]\n");
  ChildRun broken = invoke.run({"get_conversation_history", "-"}, R"({"agentId":)");
  EXPECT_EQ(broken.exit_code, 2);
  EXPECT_NE(broken.err.find("the arguments are not JSON"), std::string::npos) << broken.err;
}

TEST(QuarrowInvoke, PrintsPushedEventsBeforeTheResult) {
  quarrow_test::QuarrowInvoke invoke;
  ChildRun run = invoke.run({"--events", "--wait-ms", "50", "load_app_state", R"({"refreshRuntime":false})"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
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

TEST(QuarrowInvoke, ASessionAnswersEachLineByItsIdWithTheEventsBetween) {
  quarrow_test::QuarrowInvoke invoke;
  ChildRun run =
      invoke.run({"--session", "--wait-ms", "50"},
                 "{\"id\":1,\"cmd\":\"load_app_state\",\"args\":{\"refreshRuntime\":false}}\n"
                 "{\"id\":\"two\",\"cmd\":\"get_conversation_history\",\"args\":{\"agentId\":\"x\"}}\n"
                 "{\"id\":3,\"cmd\":\"get_conversation_history\"}\n"
                 "{\"id\":4,\"cmd\":\"Get_settings\",\"args\":{}}\n"
                 "not json\n"
                 "\n"
                 "[1,2]\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::map<std::string, nlohmann::json> answers;
  std::vector<std::string> unidentified;
  bool state_event_before_its_answer = false;
  for (const auto& line : lines_of(run.out)) {
    const auto json = nlohmann::json::parse(line);  // whole lines only
    if (json.contains("event")) {
      if (json["event"] == "app-state" && !answers.contains("1")) state_event_before_its_answer = true;
      continue;
    }
    if (json["id"].is_null())
      unidentified.push_back(json["error"]);
    else
      answers[json["id"].is_string() ? json["id"].get<std::string>() : json["id"].dump()] = json;
  }
  EXPECT_TRUE(state_event_before_its_answer) << run.out;
  EXPECT_TRUE(answers["1"]["result"].is_object()) << run.out;
  EXPECT_EQ(answers["two"], (nlohmann::json{{"id", "two"}, {"result", nlohmann::json::array()}}));
  EXPECT_NE(answers["3"]["error"].get<std::string>().find("missing required key agentId"), std::string::npos);
  EXPECT_EQ(answers["4"]["error"], "Command Get_settings not found");
  EXPECT_EQ(unidentified.size(), 2u) << run.out;
  EXPECT_EQ(answers.size(), 4u);

  EXPECT_EQ(invoke.run({"--session", "get_settings"}).exit_code, 2);
}

// Input is read in blocks: a line longer than a block and a last line without
// its line feed are each one command.
TEST(QuarrowInvoke, ASessionReadsLinesAcrossBlocksAndALastLineWithoutItsEnd) {
  quarrow_test::QuarrowInvoke invoke;
  const std::string padding(300 * 1024, 'x');
  ChildRun run =
      invoke.run({"--session"}, "{\"id\":1,\"cmd\":\"get_conversation_history\",\"args\":{\"agentId\":\"" +
                                    padding + "\"}}\r\n{\"id\":2,\"cmd\":\"Get_settings\"}");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto lines = lines_of(run.out);
  std::map<int, nlohmann::json> answers;
  for (const auto& line : lines) {
    const auto json = nlohmann::json::parse(line);
    if (json.contains("id")) answers[json["id"].get<int>()] = json;
  }
  ASSERT_EQ(answers.size(), 2u) << run.out;
  EXPECT_EQ(answers[1]["result"], nlohmann::json::array());
  EXPECT_EQ(answers[2]["error"], "Command Get_settings not found");
}

// A session started while a one-shot holds the data folder does not join it:
// the one-shot ends when its command ends, with its answer, and the session
// then holds the folder and answers on its own.
TEST(QuarrowInvoke, AOneShotEndsWithItsCommandWhenASessionStartsBesideIt) {
  quarrow_test::QuarrowInvoke invoke;
  // The one-shot holds the folder a few seconds past its answer, for the session to meet it.
  auto one_shot = std::async(std::launch::async, [&] {
    return invoke.run({"--wait-ms", "3000", "get_settings"});
  });
  ASSERT_TRUE(
      quarrow_test::wait_until([&] { return std::filesystem::exists(invoke.data_dir() + "/quarrow.sock"); }));
  quarrow_test::peers::InvokeSession session(invoke.env(), invoke.project_dir());
  const int asked = session.send("get_settings", nlohmann::json::object());

  // Joined by the session, the one-shot would serve it until its input ends.
  ASSERT_EQ(one_shot.wait_for(quarrow_test::kVerdictWait), std::future_status::ready)
      << "the one-shot stayed while the session beside it runs";
  const ChildRun ran = one_shot.get();
  EXPECT_EQ(ran.exit_code, 0) << ran.err;
  EXPECT_TRUE(nlohmann::json::parse(ran.out).is_object()) << ran.out;
  const auto answer = session.answer(asked, quarrow_test::kVerdictWait);
  ASSERT_TRUE(answer) << "the session never answered";
  EXPECT_TRUE(answer->contains("result")) << answer->dump();
}

}  // namespace
}  // namespace quarrow::commands::testing
