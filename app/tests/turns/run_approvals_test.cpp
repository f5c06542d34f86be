// Every run of a tab asks as a chat turn of its CLI and mode asks: a chat
// turn and an orchestration step, for the real claude, codex and gemini
// behind quarrow-invoke --session, the fake model asking for a shell command
// that leaves a file. In a mode that asks, the card shows and a denied
// command never runs; in a mode that does not ask, it runs without a card. A prompt job of the main
// view, which has no card to show, runs nothing such a turn would ask for.

#include <gtest/gtest.h>

#include <filesystem>

#include "chat_core.hpp"
#include "codex_core.hpp"
#include "peers/fake_model_rules.hpp"

namespace {

using namespace quarrow_test::peers;
using namespace std::chrono_literals;

constexpr const char* kPlanner = "--- Auto orchestration contract ---";
constexpr const char* kSynthesis = "You are summarizing a completed host-managed workflow for the user.";

enum class Kind { ChatTurn, OrchestrationStep };

struct Row {
  Kind kind;
  std::string mode;  // the tab's permission mode for the CLI
  bool asks;
};

std::string case_name(const std::string& cli, const Row& row) {
  std::string name = cli + "-" + (row.kind == Kind::ChatTurn ? "turn" : "step") + "-" + row.mode;
  for (char& c : name)
    if (c == '_') c = '-';
  return name;
}

// The command a case's run is asked to run: it leaves the case's file. Run
// through sh, as no mode lets a file edit of its own pass unasked.
std::string command_of(const std::string& name) { return "sh -c 'printf appr >> zq_" + name + ".txt'"; }

Json tool_call_of(const std::string& cli, const std::string& command) {
  if (cli == "claude")
    return {
        {"tool_call", {{"name", "Bash"}, {"arguments", {{"command", command}, {"description", "Append"}}}}}};
  if (cli == "codex")
    return {{"tool_call",
             {{"name", "exec_command"},
              {"arguments",
               {{"cmd", command},
                {"sandbox_permissions", "require_escalated"},
                {"justification", "Append to the file"}}}}}};
  return {
      {"tool_call",
       {{"name", "run_shell_command"}, {"arguments", {{"command", command}, {"description", "Append"}}}}}};
}

std::string dialect_of(const std::string& cli) {
  return cli == "claude" ? "anthropic" : cli == "codex" ? "openai" : "gemini";
}

// The CLI's first request of the case asks for its command, the next one answers.
std::vector<Json> case_rules(const std::string& cli, const std::string& name) {
  const std::string marker = "CASE-" + name + " ";
  if (cli == "gemini")
    return {gemini_stream_rule(marker, tool_call_of(cli, command_of(name)), 1),
            gemini_stream_rule(marker, {{"text", "Done " + name}})};
  const Json match = {{"dialect", dialect_of(cli)}, {"body_contains", marker}};
  return {{{"match", match}, {"reply", tool_call_of(cli, command_of(name))}, {"times", 1}},
          {{"match", match}, {"reply", {{"text", "Done " + name}}}}};
}

Json plan_reply(const std::string& cli) {
  const Json plan = {{"goal", "Append"},
                     {"summary", "One step."},
                     {"steps",
                      {{{"id", "append"},
                        {"owner", cli},
                        {"title", "Append"},
                        {"instruction", "Append to the file"},
                        {"write", true}}}}};
  return {{"text", "```json\n" + plan.dump() + "\n```"}};
}

std::vector<Json> all_rules(const std::string& cli, const std::vector<Row>& rows) {
  // Planner and synthesis prompts quote the request: their rules come first.
  std::vector<Json> rules = {
      {{"match", {{"dialect", "anthropic"}, {"body_contains", kPlanner}}}, {"reply", plan_reply(cli)}},
      {{"match", {{"dialect", "anthropic"}, {"body_contains", kSynthesis}}},
       {"reply", {{"text", "Summed up."}}}}};
  for (const auto& row : rows)
    for (auto& rule : case_rules(cli, case_name(cli, row))) rules.push_back(std::move(rule));
  return rules;
}

// Runs each row in a tab of its own; where the mode asks, the card is denied.
void check_rows(const std::string& cli, const std::vector<Row>& rows, ChatCoreOptions options = {}) {
  START_FAKE(fake, (Json{{"rules", all_rules(cli, rows)}}));
  ChatCore core(fake, cli, std::move(options));
  for (const auto& row : rows) {
    const std::string name = case_name(cli, row);
    SCOPED_TRACE(name);
    const std::string tab = "tab-" + name;
    const std::string message = "m-" + name;
    const std::string prompt = "CASE-" + name + " append to the file";
    if (row.kind == Kind::ChatTurn) {
      core.send(tab, message, prompt, {{"permissionOverride", row.mode}});
    } else {
      const Json request = {{"terminalTabId", tab},
                            {"workspaceId", ""},
                            {"assistantMessageId", message},
                            {"prompt", prompt},
                            {"projectRoot", core.home.workspace()},
                            {"projectName", "work"},
                            {"planMode", false},
                            {"fastMode", false},
                            {"permissionOverrides", {{cli, row.mode}}}};
      const Json answer = core.session->call("run_auto_orchestration", {{"request", request}});
      ASSERT_EQ(answer.value("result", Json()), message) << answer.dump() << core.session->errors();
    }
    if (row.asks) {
      const std::string request_id = core.pending_request(message, 180s);
      ASSERT_FALSE(request_id.empty()) << "no card: " << core.session->errors();
      EXPECT_EQ(core.answer_approval(request_id, "deny")["result"], (Json{{"applied", true}}));
    }
    const Json done = core.final_chunk(message, 240s);
    ASSERT_TRUE(done.is_object()) << core.session->errors();
    const auto cards = blocks_of_kind(done, "approvalRequest");
    const bool ran = std::filesystem::exists(core.home.workspace() + "/zq_" + name + ".txt");
    if (row.asks) {
      ASSERT_EQ(cards.size(), 1u) << done.dump();
      EXPECT_EQ(cards[0]["state"], "denied");
      EXPECT_FALSE(ran) << "a denied command ran";
    } else {
      EXPECT_TRUE(cards.empty()) << done.dump();
      EXPECT_TRUE(ran) << "the mode runs it without asking: " << done.dump();
    }
  }
}

std::vector<Row> both_kinds(const std::vector<std::pair<std::string, bool>>& modes) {
  std::vector<Row> rows;
  for (Kind kind : {Kind::ChatTurn, Kind::OrchestrationStep})
    for (const auto& [mode, asks] : modes) rows.push_back({kind, mode, asks});
  return rows;
}

TEST(RunApprovals, ClaudeTurnsAndStepsAskInTheirMode) {
  REQUIRE_CLI(Cli::claude);
  // Its mode that asks nothing refuses to run as root, where tests may run: Gemini's shows that side.
  check_rows("claude", both_kinds({{"default", true}, {"acceptEdits", true}}));
}

TEST(RunApprovals, CodexTurnsAndStepsAskInTheirMode) {
  REQUIRE_CLI(Cli::claude);
  REQUIRE_CLI(Cli::codex);
  check_rows("codex", both_kinds({{"workspace-write", true}, {"danger-full-access", false}}));
}

TEST(RunApprovals, GeminiTurnsAndStepsAskInTheirMode) {
  REQUIRE_CLI(Cli::claude);
  REQUIRE_CLI(Cli::gemini);
  check_rows("gemini", both_kinds({{"auto_edit", true}, {"default", true}, {"yolo", false}}));
}

// A prompt job of the main view has no card to show: whatever a chat turn of its CLI and mode would
// ask for is refused, never run in the user's name. Only the writer (Codex) writes; the others'
// jobs read.
struct JobRow {
  Cli cli;
  std::string mode;  // the session's permission mode for the CLI
  bool runs;         // as a chat turn of the mode runs it without asking
};

// What a job printed to its lane, one line each.
std::string lane_lines(ChatCore& core) {
  std::string out;
  for (const auto& l : core.session->lines())
    if (l.value("event", "") == "terminal-line")
      out += "\n" + l["payload"]["line"]["content"].get<std::string>();
  return out;
}

TEST(RunApprovals, PromptJobsRunNothingAChatTurnWouldAskFor) {
  const std::vector<JobRow> rows = {{Cli::codex, "workspace-write", false},
                                    {Cli::claude, "default", false},
                                    {Cli::gemini, "auto_edit", false}};
  std::vector<Json> rules;
  for (const auto& row : rows) {
    REQUIRE_CLI(row.cli);
    const std::string cli = cli_name(row.cli);
    for (auto& rule : case_rules(cli, "job-" + cli + "-" + row.mode)) rules.push_back(std::move(rule));
  }
  START_FAKE(fake, (Json{{"rules", rules}}));
  for (const auto& row : rows) {
    const std::string cli = cli_name(row.cli);
    const std::string name = "job-" + cli + "-" + row.mode;
    SCOPED_TRACE(name);
    ChatCore core(fake, cli);
    const Json mode = core.session->call(
        "execute_acp_command",
        {{"command",
          {{"kind", "permissions"}, {"args", {row.mode}}, {"rawInput", "/permissions " + row.mode}}},
         {"cliId", cli}});
    ASSERT_FALSE(mode.contains("error")) << mode.dump();
    const Json started = core.session->call(
        "submit_prompt",
        {{"request", {{"agentId", cli}, {"prompt", "CASE-" + name + " append to the file"}}}});
    ASSERT_FALSE(started.contains("error")) << started.dump();
    const auto ended = core.session->wait_event(
        "app-state",
        [&](const Json& state) {
          for (const auto& a : state.value("activity", Json::array()))
            if (a["title"] == cli + " finished" || a["title"] == cli + " failed") return true;
          return false;
        },
        240s);
    ASSERT_TRUE(ended) << core.session->errors();
    EXPECT_TRUE(fake.wait_for_model_request(dialect_of(cli), "CASE-" + name, 1s))
        << "the model was never asked";
    const bool ran = std::filesystem::exists(core.home.workspace() + "/zq_" + name + ".txt");
    EXPECT_EQ(ran, row.runs) << "the job's lines:" << lane_lines(core);
  }
}

}  // namespace
