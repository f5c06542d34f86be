// Codex chat turns whose model server fails the way real ones do: a stream
// cut once, errors the CLI retries, and a turn of several model requests
// whose tokens all count. Through quarrow-invoke --session, the real codex
// behind the core.

#include <gtest/gtest.h>

#include "codex_core.hpp"

namespace {

using namespace quarrow_test::peers;
using namespace std::chrono_literals;

// Scripts model replies that break off, fail with an error status or ask for more work, and checks
// what the page gets to see: the final text, the retry notices and the token counts. The helper
// here sets how many stream retries codex is allowed, and that number comes back as the total in
// each notice, so a test's script and its count have to fit together. Each failed reply uses up
// one scripted entry, and the retry takes the next.
ChatCoreOptions stream_retries(int count) {
  ChatCoreOptions options;
  options.home.codex_stream_max_retries = count;
  return options;
}

TEST(CodexFailingModels, AStreamCutOnceEndsWithTheRetriedReplyAlone) {
  REQUIRE_CLI(Cli::codex);
  // The first reply sends some text and is then cut; the retry brings a different text, so any
  // trace of the first would show in the result.
  START_FAKE(fake, (Json{{"openai",
                          {{{"deltas", {"部分", "回复", "……"}}, {"delta_interval_ms", 200}, {"cut", true}},
                           {{"text", "The real reply."}, {"usage", {{"input", 100}, {"output", 5}}}}}}}));
  CodexCore core(fake, stream_retries(1));
  core.send("tab-1", "m1", "Hello");
  const Json done = core.final_chunk("m1");
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_TRUE(only_the_reply(done, "The real reply."));
  // The text of the cut attempt must be gone from the streamed view too, not just from the final
  // chunk.
  EXPECT_EQ(core.streamed_text("m1"), "The real reply.");
  const auto notices = core.streamed_statuses("m1");
  // One cut gives one notice, and with one retry allowed it reads 1/1.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].starts_with("正在重试（第 1/1 次）：stream disconnected before completion"))
      << notices[0];
}

TEST(CodexFailingModels, ServerErrorsAreRetriedVisibly) {
  REQUIRE_CLI(Cli::codex);
  START_FAKE(fake, (Json{{"openai",
                          {{{"error", {{"status", 500}, {"body", "upstream broke"}}}},
                           {{"error", {{"status", 503}, {"body", "over capacity"}}}},
                           text_reply("Finally.")}}}));
  // Two failures fit within three retries: the notices count 1/3 and 2/3, and the third request
  // brings the reply.
  CodexCore core(fake, stream_retries(3));
  core.send("tab-1", "m1", "Hello");
  const Json done = core.final_chunk("m1");
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_TRUE(only_the_reply(done, "Finally."));
  const auto notices = core.streamed_statuses("m1");
  ASSERT_EQ(notices.size(), 2u) << done.dump();
  EXPECT_TRUE(notices[0].starts_with("正在重试（第 1/3 次）：")) << notices[0];
  EXPECT_NE(notices[1].find("正在重试（第 2/3 次）：unexpected status 503"), std::string::npos) << notices[1];
  // The server's own error body has to reach the user along with the status code.
  EXPECT_NE(notices[1].find("over capacity"), std::string::npos) << notices[1];
}

TEST(CodexFailingModels, ATurnOfSeveralRequestsCountsAllTheirTokens) {
  REQUIRE_CLI(Cli::codex);
  const auto exec = [](const std::string& command) {
    return Json{{"name", "exec_command"}, {"arguments", {{"cmd", command}}}};
  };
  // Both commands come in one reply, so the first turn makes two model requests: one that returns
  // the calls and one that follows their output. The third reply is left for the next turn.
  START_FAKE(fake, (Json{{"openai",
                          {{{"tool_calls", {exec("echo one"), exec("echo two")}},
                            {"usage", {{"input", 2000}, {"output", 80}}}},
                           {{"text", "Both ran."}, {"usage", {{"input", 2301}, {"output", 88}}}},
                           {{"text", "Again."}, {"usage", {{"input", 2400}, {"output", 9}}}}}}}));
  CodexCore core(fake);
  core.send("tab-1", "m1", "Run both");
  const Json done = core.final_chunk("m1");
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_EQ(done["finalContent"], "Both ran.");
  EXPECT_EQ(blocks_of_kind(done, "command").size(), 2u) << done.dump();
  // Input is 2000 + 2301 = 4301, output 80 + 88 = 168, and together they make 4469.
  EXPECT_EQ(done["promptTokens"], 4301);
  EXPECT_EQ(done["completionTokens"], 168);
  EXPECT_EQ(done["totalTokens"], 4469);

  // The resumed thread's next turn counts only its own request.
  core.send("tab-1", "m2", "Once more", {{"transportSession", done["transportSession"]}});
  const Json again = core.final_chunk("m2");
  ASSERT_TRUE(again.is_object());
  // Only the third reply counts, 2400 + 9 = 2409; a sum carried on from the first turn would give
  // 4301 + 2400 = 6701 for the prompt.
  EXPECT_EQ(again["promptTokens"], 2400);
  EXPECT_EQ(again["completionTokens"], 9);
  EXPECT_EQ(again["totalTokens"], 2409);
}

}  // namespace
