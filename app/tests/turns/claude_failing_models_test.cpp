// Claude chat turns whose model server fails the way real ones do: a stream
// cut once, errors the CLI retries, a stream cut for good, and a reply that
// runs two tools. Through quarrow-invoke --session, the real claude behind the
// core; the CLI's retries are few and short here (its default takes minutes).

#include <gtest/gtest.h>

#include "chat_core.hpp"

namespace {

using namespace quarrow_test::peers;
using namespace std::chrono_literals;

ChatCoreOptions retries(int count) { return {.env = {{"CLAUDE_CODE_MAX_RETRIES", std::to_string(count)}}}; }

const Json kPartial = {{"deltas", {"部分", "回复", "……"}}, {"delta_interval_ms", 200}, {"cut", true}};

TEST(ClaudeFailingModels, AStreamCutOnceEndsWithTheRetriedReplyAlone) {
  REQUIRE_CLI(Cli::claude);
  START_FAKE(fake, (Json{{"anthropic", {kPartial, {{"text", "The real reply."}}}}}));
  ChatCore core(fake, "claude", retries(2));
  core.send("tab-1", "m1", "Hello");
  const Json done = core.final_chunk("m1");
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_TRUE(only_the_reply(done, "The real reply."));

  // The page saw the abandoned text, then the notice with the text started
  // over, then the reply.
  const auto chunks = core.chunks("m1");
  std::vector<std::string> order;
  for (const auto& p : chunks) {
    if (p.value("replacesText", false))
      order.push_back("restart");
    else if (p["chunk"] == "部分")
      order.push_back("abandoned");
    else if (p["chunk"] == "The real reply.")
      order.push_back("reply");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"abandoned", "restart", "reply"}));
  EXPECT_EQ(core.streamed_text("m1"), "The real reply.");
  EXPECT_EQ(core.streamed_statuses("m1"), std::vector<std::string>{"正在重试（第 1/2 次）：unknown"});
}

TEST(ClaudeFailingModels, ServerErrorsThenARateLimitShowEachRetry) {
  REQUIRE_CLI(Cli::claude);
  START_FAKE(
      fake,
      (Json{{"anthropic",
             {{{"error", {{"status", 500}, {"body", "upstream broke"}}}},
              {{"error", {{"status", 429}, {"body", "slow down"}, {"headers", {{"retry-after", "1"}}}}}},
              {{"text", "Finally."}, {"usage", {{"input", 30}, {"output", 4}}}}}}}));
  ChatCore core(fake, "claude", retries(3));
  core.send("tab-1", "m1", "Hello");
  const Json done = core.final_chunk("m1");
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_TRUE(only_the_reply(done, "Finally."));
  EXPECT_EQ(done["promptTokens"], 30);
  EXPECT_EQ(core.streamed_statuses("m1"),
            (std::vector<std::string>{"正在重试（第 1/3 次）：server_error (HTTP 500)",
                                      "正在重试（第 2/3 次）：rate_limit (HTTP 429)"}));
  // One notice at a time: no block list held two.
  for (const auto& p : core.chunks("m1")) EXPECT_LE(blocks_of_kind(p, "status").size(), 1u) << p.dump();
}

TEST(ClaudeFailingModels, AStreamCutForGoodFailsWithTheClisOwnError) {
  REQUIRE_CLI(Cli::claude);
  // Without retries the CLI asks once more without streaming; that is cut too.
  START_FAKE(fake, (Json{{"anthropic", {kPartial}}, {"anthropic_default", {{"cut", true}}}}));
  ChatCore core(fake, "claude", retries(0));
  core.send("tab-1", "m1", "Hello");
  const Json done = core.final_chunk("m1");
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_EQ(done["exitCode"], 1);
  EXPECT_EQ(done["finalContent"], "部分回复……");
  const auto errors = blocks_of_kind(done, "status");
  ASSERT_EQ(errors.size(), 1u) << done.dump();
  EXPECT_EQ(errors[0]["level"], "error");
  EXPECT_TRUE(errors[0]["text"].get<std::string>().starts_with("API Error")) << errors[0].dump();
  std::size_t shown = count_of(done["finalContent"], "部分回复");
  for (const auto& b : blocks_of_kind(done, "text")) shown += count_of(b["text"], "部分回复");
  EXPECT_EQ(shown, 2u) << "once as the content and once as its text block: " << done.dump();
  EXPECT_EQ(blocks_of_kind(done, "text").size(), 1u);
}

TEST(ClaudeFailingModels, TwoToolCallsInOneReply) {
  REQUIRE_CLI(Cli::claude);
  const auto bash = [](const std::string& command) {
    return Json{{"name", "Bash"}, {"arguments", {{"command", command}, {"description", command}}}};
  };
  START_FAKE(fake, (Json{{"anthropic",
                          {{{"tool_calls", {bash("echo one"), bash("echo two")}},
                            {"usage", {{"input", 2000}, {"output", 80}}}},
                           {{"text", "Both ran."}, {"usage", {{"input", 2301}, {"output", 88}}}}}}}));
  ChatCore core(fake, "claude");
  ASSERT_EQ(core.session->call("set_tab_tool_approval_mode",
                               {{"request", {{"terminalTabId", "tab-1"}, {"mode", "auto"}}}})["result"],
            Json());
  core.send("tab-1", "m1", "Run both", {{"permissionOverride", "default"}});
  const Json done = core.final_chunk("m1");
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_EQ(done["finalContent"], "Both ran.");
  EXPECT_EQ(done["exitCode"], 0);
  const auto commands = blocks_of_kind(done, "command");
  ASSERT_EQ(commands.size(), 2u) << done.dump();
  EXPECT_EQ(commands[0]["status"], "completed");
  EXPECT_EQ(commands[0]["output"], "one");
  EXPECT_EQ(commands[1]["output"], "two");
  EXPECT_EQ(fake.model_requests("anthropic").size(), 2u);
  // The result's counts are the whole turn's: both requests.
  EXPECT_EQ(done["promptTokens"], 4301) << done.dump();
  EXPECT_EQ(done["completionTokens"], 168) << done.dump();
}

}  // namespace
