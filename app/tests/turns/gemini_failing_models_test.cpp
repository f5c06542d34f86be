// Gemini chat turns whose model server fails the way real ones do: a stream
// cut once, and errors the CLI retries. Through quarrow-invoke --session, the
// real gemini behind the core; the CLI says over its protocol when it asks
// the model again, and the reply keeps only the text of the last attempt.

#include <algorithm>

#include <gtest/gtest.h>

#include "chat_core.hpp"
#include "peers/fake_model_rules.hpp"

namespace {

using namespace quarrow_test::peers;
using namespace std::chrono_literals;

// The CLI asks again at most `count` times in all (the offline HOME's one
// attempt fails at once).
ChatCoreOptions attempts(int count) {
  ChatCoreOptions options;
  options.home.gemini_settings_extra = {{"general", {{"maxAttempts", count}}}};
  return options;
}

TEST(GeminiFailingModels, AStreamCutOnceEndsWithTheRetriedReplyAlone) {
  REQUIRE_CLI(Cli::gemini);
  const Json partial = {{"deltas", {"部分", "回复", "……"}}, {"delta_interval_ms", 200}, {"unfinished", true}};
  START_FAKE(fake, (Json{{"rules",
                          {gemini_stream_rule("CASE-CUT", partial, 1),
                           gemini_stream_rule("CASE-CUT", {{"text", "The real reply."}})}}}));
  ChatCore core(fake, "gemini", attempts(3));
  core.send("tab-1", "m1", "CASE-CUT");
  const Json done = core.final_chunk("m1", 180s);
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_TRUE(only_the_reply(done, "The real reply.")) << testing::PrintToString(core.chunks("m1"));
  EXPECT_EQ(core.streamed_text("m1"), "The real reply.");
  // The failed request's notice, then the restart's, in the CLI's words; the
  // reply took the last away.
  const auto notices = core.streamed_statuses("m1");
  ASSERT_EQ(notices.size(), 2u) << testing::PrintToString(core.chunks("m1"));
  EXPECT_TRUE(notices[0].starts_with("正在重试（第 1/3 次）：NO_FINISH_REASON")) << notices[0];
  EXPECT_EQ(notices[1], "正在重试：Stream interrupted. Retrying response...");
}

TEST(GeminiFailingModels, AServerErrorIsRetriedVisibly) {
  REQUIRE_CLI(Cli::gemini);
  START_FAKE(
      fake,
      (Json{{"rules",
             {gemini_stream_rule("CASE-FAIL", {{"error", {{"status", 500}, {"body", "upstream broke"}}}}, 1),
              gemini_stream_rule("CASE-FAIL", {{"text", "Finally."}})}}}));
  ChatCore core(fake, "gemini", attempts(3));
  core.send("tab-1", "m1", "CASE-FAIL");
  const Json done = core.final_chunk("m1", 180s);
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_TRUE(only_the_reply(done, "Finally."));
  const auto notices = core.streamed_statuses("m1");
  ASSERT_EQ(notices.size(), 1u) << testing::PrintToString(core.chunks("m1"));
  EXPECT_TRUE(notices[0].starts_with("正在重试（第 1/")) << notices[0];
  EXPECT_NE(notices[0].find("upstream broke"), std::string::npos) << notices[0];
}

TEST(GeminiFailingModels, AStreamCutForGoodSaysTheClisReasonInAFewLines) {
  REQUIRE_CLI(Cli::gemini);
  const Json cut = {{"deltas", {"部分", "回复", "……"}}, {"delta_interval_ms", 200}, {"cut", true}};
  START_FAKE(fake, (Json{{"rules", {gemini_stream_rule("CASE-CUT", cut)}}}));
  ChatCore core(fake, "gemini", attempts(1));
  core.send("tab-1", "m1", "CASE-CUT");
  const Json done = core.final_chunk("m1", 180s);
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_EQ(done["exitCode"], 1);
  const auto errors = blocks_of_kind(done, "status");
  ASSERT_EQ(errors.size(), 1u) << done.dump();
  const std::string error = errors[0]["text"];
  // The CLI's error and its cause, not its stack frames, the objects Node
  // printed around them or its start-up noise.
  EXPECT_TRUE(error.starts_with("terminated\n")) << error;
  EXPECT_NE(error.find("TypeError: terminated"), std::string::npos) << error;
  EXPECT_NE(error.find("\nSocketError: other side closed"), std::string::npos) << error;
  for (const char* dump : {"\n    at ", "node:internal", "[cause]", "{\n", "\n}", "localAddress", "jsonrpc"})
    EXPECT_EQ(error.find(dump), std::string::npos) << dump << " in " << error;
  // Nor what the CLI writes on every run, which says nothing of why.
  for (const char* noise : {"[STARTUP]", "Could not find promptId", "256-color"})
    EXPECT_EQ(error.find(noise), std::string::npos) << noise << " in " << error;
  EXPECT_LE(std::count(error.begin(), error.end(), '\n'), 10) << error;
  // Once: the body keeps the partial reply alone.
  EXPECT_EQ(done["finalContent"], "部分回复……");
  for (const auto& b : blocks_of_kind(done, "text"))
    EXPECT_EQ(b["text"].get<std::string>().find("terminated"), std::string::npos);
}
}  // namespace
