// The model picker's "default" after a pick, with the real CLIs: the tab's
// next turn runs on the model the CLI picks for itself, the one a turn
// without any pick runs on, not on the model picked before.

#include <gtest/gtest.h>

#include "chat_core.hpp"

namespace {

using namespace quarrow_test::peers;
using namespace std::chrono_literals;

struct DefaultCase {
  const char* cli_id;
  Cli cli;
  const char* dialect;
  const char* picked;
};

// The model a request of the dialect asked for: in its body, else (Gemini) in its path.
std::string model_of(const Json& request) {
  if (request["body"].is_object() && request["body"].contains("model")) return request["body"]["model"];
  const std::string path = request.value("path", "");
  const auto start = path.find("/models/");
  if (start == std::string::npos) return "";
  const auto end = path.find(':', start);
  return path.substr(start + 8, end - start - 8);
}

// The model of the turn's main request: the streamed one that holds the marker.
std::string model_for(const FakeModels& fake, const std::string& dialect, const std::string& marker) {
  std::string model;
  for (const auto& r : fake.model_requests(dialect))
    if (r["body"].dump().find(marker) != std::string::npos && r["body"].value("stream", true))
      model = model_of(r);
  return model;
}

class ModelDefault : public testing::TestWithParam<DefaultCase> {};

TEST_P(ModelDefault, AfterAPickRunsTheClisOwnModel) {
  const DefaultCase& c = GetParam();
  REQUIRE_CLI(c.cli);
  START_FAKE(fake, (Json{{"default", {{"text", "Answered."}}}}));
  ChatCore core(fake, c.cli_id);
  // A tab of its own, without any pick: the CLI's own model.
  core.send("tab-0", "m0", "CASE-OWN");
  ASSERT_EQ(core.final_chunk("m0", 180s)["exitCode"], 0) << core.session->errors();
  const std::string own = model_for(fake, c.dialect, "CASE-OWN");
  ASSERT_FALSE(own.empty());
  ASSERT_NE(own, c.picked);

  core.send("tab-1", "m1", "CASE-PICKED", {{"modelOverride", c.picked}});
  const Json picked = core.final_chunk("m1", 180s);
  ASSERT_EQ(picked["exitCode"], 0) << picked.dump();
  EXPECT_EQ(model_for(fake, c.dialect, "CASE-PICKED"), c.picked);

  core.send("tab-1", "m2", "CASE-DEFAULT",
            {{"modelOverride", "default"}, {"transportSession", picked["transportSession"]}});
  const Json back = core.final_chunk("m2", 180s);
  ASSERT_EQ(back["exitCode"], 0) << back.dump();
  EXPECT_EQ(model_for(fake, c.dialect, "CASE-DEFAULT"), own);
  EXPECT_EQ(back["transportSession"]["threadId"], picked["transportSession"]["threadId"])
      << "the same session";
}

INSTANTIATE_TEST_SUITE_P(EachCli, ModelDefault,
                         testing::Values(DefaultCase{"codex", Cli::codex, "openai", "gpt-picked"},
                                         DefaultCase{"claude", Cli::claude, "anthropic", "claude-picked-1"},
                                         DefaultCase{"gemini", Cli::gemini, "gemini", "gemini-2.5-pro"}),
                         [](const testing::TestParamInfo<DefaultCase>& info) {
                           return std::string(info.param.cli_id);
                         });

}  // namespace
