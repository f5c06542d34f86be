/*
 * Pins down the plain text made from a turn's reply, its blocks and its standard error. One table
 * gives the exact wording for each kind of block, then oversized inputs show what is kept when the
 * text has to be cut. The last test covers the helpers that edit a block list in place, where a
 * plan or reasoning text replaces the one already there instead of piling up.
 */
#include <gtest/gtest.h>

#include "process/utf8_text.hpp"
#include "runtimes/internal/turn_transcript.hpp"
#include "runtimes_printers.hpp"

namespace qc = quarrow::chat;
namespace rt = quarrow::runtimes;
using B = qc::ChatMessageBlock;

namespace {

TEST(RawContent, OneParagraphPerBlock) {
  struct Case {
    const char* name;
    std::string content;
    rt::BlockList blocks;
    std::string stderr_text;
    std::string transcript;
  };
  // Of these values only the path is printed, as "Generated image: /g/f.png".
  qc::ChatImageArtifact artifact{"i",          "f.png",      "image/png", "/g/f.png",
                                 std::nullopt, std::nullopt, std::nullopt};
  // Paragraphs are joined by one blank line. Bodies are trimmed, but a file path and an approval
  // title are not, so " b.txt" leaves two spaces after its label. Blank reasoning, plans and
  // output drop out, while an empty command, subagent status or approval state still prints its
  // label. A text block equal to the reply once both are trimmed is left out.
  const Case cases[] = {
      {"nothing", "", {}, "", ""},
      {"reply not repeated", "Done.", {B::Text{"  Done.\n", "markdown"}}, "", "Done."},
      {"second text kept",
       " Done. ",
       {B::Text{"Done.", "markdown"}, B::Text{"More", "markdown"}},
       "",
       "Done.\n\nMore"},
      {"blank reasoning, empty command",
       "",
       {B::Reasoning{"   "}, B::Command{"shell", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
       "",
       "Command:\n"},
      {"reasoning and plan",
       "",
       {B::Reasoning{" why "}, B::Plan{"1. a\n"}, B::Plan{" "}},
       "",
       "Reasoning:\nwhy\n\nPlan:\n1. a"},
      {"status levels in capitals",
       "",
       {B::Status{"warning", " stopped "}, B::Status{"straße", "x"}},
       "",
       "WARNING:\nstopped\n\nSTRASSE:\nx"},
      {"command with output",
       "",
       {B::Command{"ls", " ls -la ", "completed", "/w", 0, " a\nb \n"},
        B::Command{"ls", "ls", "completed", "/w", 0, "  "}},
       "",
       "Command:\nls -la\n\na\nb\n\nCommand:\nls"},
      {"file changes",
       "",
       {B::FileChange{"src/a.rs", " @@\n+x\n", "update", std::nullopt, "completed"},
        B::FileChange{" b.txt", "  ", "add", std::nullopt, std::nullopt}},
       "",
       "File change: src/a.rs\n@@\n+x\n\nFile change:  b.txt"},
      {"tools",
       "",
       {B::Tool{"Read", " mcp ", "running", " Read a.txt "}, B::Tool{"X", "", std::nullopt, std::nullopt}},
       "",
       "Tool: Read\nSource: mcp\n\nRead a.txt\n\nTool: X"},
      {"subagent always whole",
       "",
       {B::Subagent{"s", " Explore ", "", " ", "claude", "Task"}},
       "",
       "Subagent: Explore\nStatus: \n\n"},
      {"approvals",
       "",
       {B::ApprovalRequest{"r1", "Bash", "claude", " Run? ", std::nullopt, " ls ", std::nullopt, "pending"},
        B::ApprovalRequest{"r2", "Edit", "claude", std::nullopt, std::nullopt, " ", std::nullopt, ""}},
       "",
       "Approval request:  Run? \nls\nState: pending\n\nApproval request: Edit\nState: "},
      {"chat model kinds",
       "",
       {B::OrchestrationStep{"s1", "codex", "Build", "sum", std::nullopt, "running"},
        B::CodexGoal{"active", " ship ", std::nullopt, 1, 2, 3}, B::Image{artifact}},
       "",
       "Step [codex]: Build\nsum\nStatus: running\n\nCodex goal: Active\nObjective: ship\n\n"
       "Generated image: /g/f.png"},
      {"stderr last", "ok", {}, "  boom\n", "ok\n\nstderr:\nboom"},
      {"blank stderr", "ok", {}, " \n ", "ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rt::compose_raw_content(c.content, c.blocks, c.stderr_text), c.transcript) << c.name;
  }
}

// However much a turn wrote, its raw output holds the start of its text and
// blocks, a cut that says so, and the end of its standard error.
TEST(RawContent, StaysWithinItsBound) {
  const std::string content = "first words " + std::string(100 * 1024, 'c');
  const std::string stderr_text = std::string(100 * 1024, 'e') + "\nthe last stderr line\n";
  // The inputs come to about 250 KB against a bound of 64 KB, so both the text and the standard
  // error must be cut. The distinct first words and last line show that the text keeps its start
  // and the standard error its end.
  const std::string raw =
      rt::compose_raw_content(content, {B{B::Status{"warning", std::string(50 * 1024, 'w')}}}, stderr_text);
  EXPECT_LE(raw.size(), rt::kRawOutputBytes);
  EXPECT_TRUE(raw.starts_with("first words ccc")) << raw.substr(0, 40);
  EXPECT_NE(raw.find("\n\n[原始输出在 64 KB 处截断：共 "), std::string::npos);
  EXPECT_TRUE(raw.ends_with("eee\nthe last stderr line")) << raw.substr(raw.size() - 40);
  // The label "stderr:" and its newline are 8 bytes, so the error text after them has to fit its
  // own bound.
  EXPECT_LE(raw.size() - raw.find("stderr:\n"), rt::kRawStderrBytes + 8);

  // A one-shot job's output is kept as it is (white space too) up to the bound.
  EXPECT_EQ(rt::bounded_raw_output(" plan\n\n"), " plan\n\n");
  // 200 * 1024 is 204800, the number in the marker: it reports the size before the cut, not what
  // was kept. The marker itself counts towards the bound.
  const std::string job = rt::bounded_raw_output(std::string(200 * 1024, 'j'));
  EXPECT_LE(job.size(), rt::kRawOutputBytes);
  EXPECT_TRUE(job.ends_with("[原始输出在 64 KB 处截断：共 204800 字节。]")) << job.substr(job.size() - 60);

  // A cut never splits a character.
  std::string accents;
  // 40000 characters of two bytes make 80000 bytes, enough to force a cut.
  for (int i = 0; i < 40000; ++i) accents += "\xC3\xA9";
  // The extra "x" makes the length odd, so a cut measured from the end would fall at the other
  // byte of a pair than without it.
  for (const std::string& tail : {std::string(), std::string("x")}) {
    const std::string cut = rt::compose_raw_content(accents + tail, {}, "");
    EXPECT_LE(cut.size(), rt::kRawOutputBytes);
    EXPECT_TRUE(quarrow::process::is_valid_utf8(cut));
  }
}

// With two plans in the list, only the first is replaced, in its place and trimmed; the second
// stays "two".
TEST(RawContent, PlanAndReasoningUpserts) {
  rt::BlockList blocks = {B::Text{"t", "markdown"}, B::Plan{"one"}, B::Plan{"two"}};
  rt::upsert_plan_block(blocks, "  new plan \n");
  EXPECT_EQ(blocks, (rt::BlockList{B::Text{"t", "markdown"}, B::Plan{"new plan"}, B::Plan{"two"}}));
  // A blank update is ignored, so it cannot wipe a plan already shown.
  rt::upsert_plan_block(blocks, " \t ");
  EXPECT_EQ(blocks.at(1), B(B::Plan{"new plan"}));

  // With no reasoning block yet, one is added at the end; the next call replaces it, so the count
  // stays at 4.
  rt::upsert_reasoning_block(blocks, "think");
  EXPECT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks.back(), B(B::Reasoning{"think"}));
  rt::upsert_reasoning_block(blocks, " more ");
  EXPECT_EQ(blocks.back(), B(B::Reasoning{"more"}));
  EXPECT_EQ(blocks.size(), 4u);

  rt::BlockList none;
  rt::upsert_plan_block(none, "p");
  EXPECT_EQ(none, (rt::BlockList{B::Plan{"p"}}));
}

}  // namespace
