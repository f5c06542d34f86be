// Model text that JavaScript writes as an escaped UTF-16 half: a half alone,
// and an emoji whose halves arrive in two deltas. Each real CLI passes the
// escapes on in its JSON lines; the turn still ends on its own with the CLI's
// final text and no warning, and the split emoji never streams as U+FFFD.

#include <gtest/gtest.h>

#include "chat_core.hpp"
#include "peers/fake_model_rules.hpp"
#include "support/programs.hpp"
#include "support/time_bound.hpp"

namespace {

using namespace quarrow_test::peers;
using quarrow_test::half_of;

const Json kLoneHalf = {{"deltas", {"Lone ", "{u+d83d}", " half"}}};
const Json kSplitPair = {{"deltas", {"Split {u+d83d}", "{u+de00} pair"}}};
const std::string kLoneText = "Lone \xEF\xBF\xBD half";
const std::string kSplitText = "Split \xF0\x9F\x98\x80 pair";

struct OddTextCase {
  Cli cli;
  std::string cli_id;
  Json script;
  // Codex's own reader refuses the model's events that hold a half alone (its
  // completed response among them): that turn ends with Codex's words.
  bool cli_reads_lone_halves = true;
};

void PrintTo(const OddTextCase& c, std::ostream* os) { *os << c.cli_id; }

class OddTextTurns : public testing::TestWithParam<OddTextCase> {};

TEST_P(OddTextTurns, EndOnTheirOwnWithTheCliFinalText) {
  const OddTextCase& c = GetParam();
  REQUIRE_CLI(c.cli);
  START_FAKE(fake, c.script);
  ChatCore core(fake, c.cli_id);
  const struct {
    const char* id;
    const char* prompt;
    const std::string& text;
    bool lone;
  } turns[] = {{"m1", "CASE-LONE", kLoneText, true}, {"m2", "CASE-SPLIT", kSplitText, false}};
  Json session;
  for (const auto& t : turns) {
    Json extra = Json::object();
    if (session.is_object()) extra["transportSession"] = session;
    core.send("tab-1", t.id, t.prompt, extra);
    // A turn that lost its end would run until its idle limit (Codex's for ever).
    const Json done = core.final_chunk(t.id, half_of(core.idle_limit()));
    ASSERT_TRUE(done.is_object()) << t.prompt << ": no final chunk within half the idle limit. "
                                  << core.session->errors();
    EXPECT_EQ(done["interruptedByUser"], false);
    if (t.lone && !c.cli_reads_lone_halves) {
      EXPECT_NE(done["exitCode"], 0) << done.dump();
      continue;
    }
    EXPECT_TRUE(only_the_reply(done, t.text)) << t.prompt;
    if (!t.lone) {
      // While it streams the pair shows as nothing or as itself, never as U+FFFD.
      for (const auto& p : core.chunks(t.id))
        EXPECT_EQ(p.dump().find("\xEF\xBF\xBD"), std::string::npos) << p.dump();
      const std::string streamed = core.streamed_text(t.id);
      EXPECT_TRUE(streamed.empty() || streamed == t.text) << streamed;
    }
    EXPECT_TRUE(blocks_of_kind(done, "status").empty()) << done.dump();
    session = done["transportSession"];
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachCli, OddTextTurns,
    testing::Values(OddTextCase{Cli::claude, "claude", {{"anthropic", {kLoneHalf, kSplitPair}}}},
                    OddTextCase{Cli::codex, "codex", {{"openai", {kLoneHalf, kSplitPair}}}, false},
                    OddTextCase{Cli::gemini,
                                "gemini",
                                {{"rules",
                                  {gemini_stream_rule("CASE-LONE", kLoneHalf, 1),
                                   gemini_stream_rule("CASE-SPLIT", kSplitPair, 1)}}}}),
    [](const testing::TestParamInfo<OddTextCase>& info) { return info.param.cli_id; });

}  // namespace
