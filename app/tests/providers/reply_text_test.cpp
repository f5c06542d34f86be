// The reply text routines: the composed text of a reply, its split at the
// think tags and the format of its text.

#include "providers/reply_text.hpp"

#include <gtest/gtest.h>

#include "records/record_kit.hpp"

namespace quarrow::providers {
namespace {

using chat::ChatMessageBlock;

// Compares blocks as JSON text, which covers their order and fields in one check and prints
// readably on failure.
std::string blocks_json(const std::vector<ChatMessageBlock>& blocks) {
  return records::to_json_compact(blocks);
}

TEST(ReplyText, ComposeWrapsTrimmedReasoning) {
  // Reasoning that is empty or only blanks adds no tags at all.
  EXPECT_EQ(compose_reply_text("Hi", ""), "Hi");
  EXPECT_EQ(compose_reply_text("Hi", " \n "), "Hi");
  // Only the reasoning is trimmed; the reply keeps its leading space. In the next check a blank
  // reply is dropped together with the empty line that would have set it off.
  EXPECT_EQ(compose_reply_text(" Hi", "\n Let me think \n"), "<think>\nLet me think\n</think>\n\n Hi");
  EXPECT_EQ(compose_reply_text("  ", "R"), "<think>\nR\n</think>");
}

TEST(ReplyText, SplitIntoContentAndBlocks) {
  struct Case {
    std::string text;
    std::string raw;
    std::string content;
    std::string format;
    std::string blocks;
  };
  // Only a lower-case opening tag starts reasoning. Without a closing tag it runs to the end, and
  // an empty pair yields no block. In the " x " case the text pieces are joined and then trimmed
  // to "x  # y  z", which is plain as a whole, while the piece "# y" by itself is markdown. Line
  // ends become "\n".
  const std::vector<Case> cases = {
      {"<think>A</think>b", "<think>A</think>b", "b", "plain",
       R"([{"kind":"reasoning","text":"A"},{"kind":"text","text":"b","format":"plain"}])"},
      {"<think>unfinished", "<think>unfinished", "", "plain",
       R"([{"kind":"reasoning","text":"unfinished"}])"},
      {"A\r\nB\rC \n", "A\nB\nC", "A\nB\nC", "plain",
       R"([{"kind":"text","text":"A\nB\nC","format":"plain"}])"},
      {"a</think>b", "a</think>b", "a</think>b", "plain",
       R"([{"kind":"text","text":"a</think>b","format":"plain"}])"},
      {" x <think> r1 </think> # y <think></think> z", " x <think> r1 </think> # y <think></think> z",
       "x  # y  z", "plain",
       R"([{"kind":"text","text":"x","format":"plain"},{"kind":"reasoning","text":"r1"},)"
       R"({"kind":"text","text":"# y","format":"markdown"},{"kind":"text","text":"z","format":"plain"}])"},
      {"  \n ", "", "", "plain", "[]"},
      {"<THINK>x</THINK>", "<THINK>x</THINK>", "<THINK>x</THINK>", "plain",
       R"([{"kind":"text","text":"<THINK>x</THINK>","format":"plain"}])"},
  };
  for (const auto& c : cases) {
    const ThinkSplit split = split_think_content(c.text);
    EXPECT_EQ(split.raw_content, c.raw) << c.text;
    EXPECT_EQ(split.content, c.content) << c.text;
    EXPECT_EQ(split.content_format, c.format) << c.text;
    EXPECT_EQ(blocks_json(split.blocks), c.blocks) << c.text;
  }
}

TEST(ReplyText, DetectFormat) {
  const std::string five_errors = "error: a\nerror: b\nerror: c\nerror: d\nerror: e";
  // Parentheses matter here: they ask for 89 copies of 'w', where braces would make a string of
  // two characters.
  const std::string wide(89, 'w');
  // Several log cases sit on both sides of a limit. Five error lines are a log and four are not;
  // in seven lines one "$ " prompt is too few and two are enough; in five lines it takes three
  // with wide gaps, or two that begin with "at ". Markdown marks need their space: "- item"
  // counts, "-item" does not.
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"", "plain"},
      {"  \n\t", "plain"},
      {"1. Install", "markdown"},
      {"1.Install", "plain"},
      {"see ``` here", "markdown"},
      {"text\n  # heading", "markdown"},
      {"- item", "markdown"},
      {"-item", "plain"},
      {"| a | b |", "markdown"},
      {"> quoted", "markdown"},
      {">quoted", "plain"},
      {five_errors, "log"},
      {"error: a\nerror: b\nerror: c\nerror: d", "plain"},
      {"$ ls\nok\nok\nok\nok\nok\nok", "plain"},
      {"$ ls\n$ cd\nok\nok\nok\nok\nok", "log"},
      {wide + "\n" + wide + "\n" + wide + "\nshort\nshort", "log"},
      {"a  b\nc  d\ne\nf\ng", "plain"},
      {"a  b\nc  d\ne  f\ng\nh", "log"},
      {"at home\nx\ny\nz\nw", "plain"},
      {"at home\nat work\nx\ny\nz", "log"},
      {"1. \n", "plain"},  // trimmed to "1.", which has no ". "
  };
  for (const auto& [text, format] : cases) EXPECT_EQ(detect_content_format(text), format) << text;
}

}  // namespace
}  // namespace quarrow::providers
