// Hand-over summaries of every size from the real CLIs, through
// prepare_cli_handoff: a Chinese summary of 3,000 characters comes whole,
// and one of 2 MB keeps all six headings, its long section cut where a line
// ends and saying so.

#include <gtest/gtest.h>

#include <cstdint>

#include "peers/fake_model_rules.hpp"
#include "peers/handoff_request.hpp"
#include "peers/offline_invoke.hpp"
#include "peers/peer_support.hpp"
#include "support/programs.hpp"

namespace {

using namespace quarrow_test::peers;
using quarrow_test::QuarrowInvoke;

constexpr const char* kHeadings[] = {"Current Goal", "Important Findings", "Changes Made",
                                     "Validation",   "Remaining Work",     "User Constraints"};

// Six sections of ten lines of 49 Chinese characters and a number: more than
// 3,000 characters, more than 9,000 bytes.
std::string chinese_summary() {
  static const char* const kWords[] = {"\xE4\xBB\xBB", "\xE5\x8A\xA1", "\xE6\xA3\x80", "\xE6\x9F\xA5"};
  std::string text = "## Previous Session Handoff\n\n";
  int n = 0;
  for (const char* h : kHeadings) {
    text += std::string("### ") + h + "\n";
    for (int l = 0; l < 10; ++l, ++n) {
      std::string line = std::to_string(n);
      for (int i = 0; i < 49; ++i) line += kWords[(i * (n + 1)) % 4];
      text += line + "\n";
    }
  }
  return text;
}

// Findings of more than 2 MB before the last four headings, in words drawn
// at random (a fixed seed): Gemini ends a reply it finds repeating.
std::string huge_summary() {
  static const char* const kWords[] = {"parser", "lexer", "token",  "cache",  "thread", "socket",
                                       "buffer", "index", "schema", "commit", "branch", "queue",
                                       "worker", "limit", "module", "build"};
  std::string findings;
  std::uint32_t seed = 12345;
  for (int line = 0; findings.size() < 2200000; ++line) {
    findings += std::to_string(line);
    for (int w = 0; w < 8; ++w) {
      seed = seed * 1103515245u + 12345u;
      findings += std::string(" ") + kWords[(seed >> 16) % 16];
    }
    findings += " at length\n";
  }
  return "## Previous Session Handoff\n\n### Current Goal\nShip it\n### Important Findings\n" + findings +
         "### Changes Made\nC\n### Validation\nV\n### Remaining Work\nR\n### User Constraints\nU\n";
}

struct SummaryCase {
  const char* cli_id;
  Cli cli;
  const char* dialect;
  bool huge;
};

class HandoffSummaries : public testing::TestWithParam<SummaryCase> {};

TEST_P(HandoffSummaries, ComeWithEveryHeading) {
  const SummaryCase& c = GetParam();
  REQUIRE_CLI(c.cli);
  const std::string reply = c.huge ? huge_summary() : chinese_summary();
  START_FAKE(fake,
             (Json{{"rules",
                    {{{"match", {{"dialect", c.dialect}, {"stream", true}}}, {"reply", {{"text", reply}}}}}},
                   {"default", {{"text", "ok"}}}}));
  OfflineHome home(fake);
  QuarrowInvoke invoke;
  use_offline_home(invoke, home);
  const Json request = {
      {"request", handoff_request(home, c.cli_id, std::string(c.cli_id) == "claude" ? "codex" : "claude")}};
  auto run = invoke.call("prepare_cli_handoff", request.dump());
  ASSERT_EQ(run.exit_code, 0) << run.err.substr(0, 2000);
  const std::string summary = Json::parse(run.out).value("summary", "");
  if (!c.huge) {
    EXPECT_EQ(summary, reply.substr(0, reply.size() - 1));
    return;
  }
  std::size_t at = 0;
  for (const char* h : kHeadings) {
    const auto found = summary.find(std::string("### ") + h + "\n", at);
    ASSERT_NE(found, std::string::npos) << h << " missing: " << summary.substr(0, 300);
    at = found;
  }
  EXPECT_LT(summary.size(), 8000u);
  EXPECT_NE(summary.find("at length\n[内容在第 "), std::string::npos) << summary.substr(0, 300);
  EXPECT_TRUE(summary.ends_with("### User Constraints\nU")) << summary.substr(summary.size() - 200);
}

INSTANTIATE_TEST_SUITE_P(EachCli, HandoffSummaries,
                         testing::Values(SummaryCase{"codex", Cli::codex, "openai", false},
                                         SummaryCase{"codex", Cli::codex, "openai", true},
                                         SummaryCase{"claude", Cli::claude, "anthropic", false},
                                         SummaryCase{"claude", Cli::claude, "anthropic", true},
                                         // Gemini itself cuts a one-shot reply on a pipe at 64 KB
                                         // (Node exits before the rest is written), so no 2 MB case.
                                         SummaryCase{"gemini", Cli::gemini, "gemini", false}),
                         [](const testing::TestParamInfo<SummaryCase>& info) {
                           return std::string(info.param.cli_id) +
                                  (info.param.huge ? "TwoMegabytes" : "Chinese");
                         });

}  // namespace
