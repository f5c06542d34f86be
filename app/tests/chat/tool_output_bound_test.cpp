/*
 * Checks how tool output is cut to size, first one text at a time and then across a whole list of
 * message blocks. A single text keeps its start and end around a line stating how many bytes were
 * left out; a list is cut in place and reports whether anything changed. Both cuts must settle in
 * one pass, so applying them again changes nothing.
 */
#include "chat/tool_output_bound.hpp"

#include <gtest/gtest.h>

#include <string>

#include "records/json_text.hpp"

namespace qc = quarrow::chat;
using Block = qc::ChatMessageBlock;

namespace {

std::string lines(std::size_t count, const std::string& stem) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += stem + " " + std::to_string(i) + "\n";
  return out;
}

}  // namespace

TEST(ToolOutputBound, AnOutputPastItsBoundKeepsItsStartAndEndAtLinesAndSaysWhatWasLeftOut) {
  struct Case {
    std::string what;
    std::string text;
  };
  const Case cases[] = {
      {"five megabytes of lines", lines(300000, "line of output")},
      {"one line without end", std::string(200000, 'x')},
      // Three-byte characters with no line feed: each cut lands between characters.
      {"Chinese without line feeds",
       [] {
         std::string t;
         for (int i = 0; i < 40000; ++i) t += "输出";
         return t;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string kept = qc::tool_output_within(c.text, qc::kToolOutputBytes);
    EXPECT_LE(kept.size(), qc::kToolOutputBytes);
    // A lower limit too, so a cut that throws away far more than it needs to fails as well.
    EXPECT_GT(kept.size(), qc::kToolOutputBytes * 9 / 10);
    EXPECT_TRUE(quarrow::records::is_well_formed_utf8(kept));
    const auto line = kept.find("\n[…… 中间 ");
    ASSERT_NE(line, std::string::npos);
    // The line feed before the bracket belongs to the marker, so head and tail hold only bytes of
    // the original and can be compared with its two ends.
    const std::string head = kept.substr(0, line);
    const std::string tail = kept.substr(kept.find("……]\n", line) + std::string("……]\n").size());
    EXPECT_EQ(c.text.substr(0, head.size()), head);
    EXPECT_EQ(c.text.substr(c.text.size() - tail.size()), tail);
    // Counted in bytes, not characters: the Chinese text is 40000 times 6 bytes, 240000 in all,
    // less what head and tail keep.
    const std::size_t left_out = c.text.size() - head.size() - tail.size();
    EXPECT_NE(kept.find("中间 " + std::to_string(left_out) + " 字节没有保存"), std::string::npos);
    EXPECT_NE(kept.find("完整的输出在命令行接口自己的日志里"), std::string::npos);
    if (c.text.find('\n') != std::string::npos) {
      EXPECT_EQ(head.back(), '\n');
      // The byte just before the tail is a line feed, so the tail starts on a whole line.
      EXPECT_EQ(c.text[c.text.size() - tail.size() - 1], '\n');
    }
    // What was cut is within the bound: cutting it again changes nothing.
    EXPECT_EQ(qc::tool_output_within(kept, qc::kToolOutputBytes), kept);
  }
  EXPECT_EQ(qc::tool_output_within("short", qc::kToolOutputBytes), "short");
}

// Every kind of tool output counts, and a message of many outputs stays
// within the list's bound with each further output kept small.
TEST(ToolOutputBound, AListOfManyOutputsStaysWithinItsBoundAndCuttingTwiceChangesNothing) {
  const std::string big = lines(20000, "out");
  std::vector<Block> blocks;
  blocks.push_back(Block::Text{big, "markdown"});  // the reply's text has its own bound
  for (int i = 0; i < 30; ++i) {
    blocks.push_back(Block::Command{"run", "cat big", "completed", "/w", 0, big});
    blocks.push_back(Block::FileChange{"a.txt", big, "update", std::nullopt, "completed"});
    blocks.push_back(Block::Tool{"mcp", "server", "completed", big});
  }
  EXPECT_FALSE(qc::tool_outputs_within_bound(blocks));
  ASSERT_TRUE(qc::keep_tool_outputs_within_bound(blocks));
  EXPECT_TRUE(qc::tool_outputs_within_bound(blocks));
  std::size_t outputs = 0;
  for (const auto& b : blocks) {
    if (auto* c = b.get_if<Block::Command>()) outputs += c->output->size();
    if (auto* d = b.get_if<Block::FileChange>()) outputs += d->diff.size();
    if (auto* t = b.get_if<Block::Tool>()) outputs += t->summary->size();
  }
  // The 30 rounds add three outputs each, 90 in all, and each may keep a small piece even once the
  // list's bound is used up.
  EXPECT_LE(outputs, qc::kToolOutputListBytes + 90 * qc::kToolOutputTailBytes);
  EXPECT_EQ(blocks[0].get_if<Block::Text>()->text, big);
  // The first output still begins with its own first line, so the earliest one is not emptied to
  // make room.
  EXPECT_EQ(blocks[1].get_if<Block::Command>()->output->substr(0, 6), "out 0\n");
  const auto once = blocks;
  EXPECT_FALSE(qc::keep_tool_outputs_within_bound(blocks));
  EXPECT_EQ(blocks, once);
}
