// The reply text routines, and the stream view that keeps their result up to
// date: every event it writes must equal the one written from a fresh split.

#include "providers/reply_text.hpp"

#include <random>

#include <gtest/gtest.h>

#include "providers/stream_reply_view.hpp"
#include "records/record_kit.hpp"

namespace quarrow::providers {
namespace {

using chat::ChatMessageBlock;

std::string blocks_json(const std::vector<ChatMessageBlock>& blocks) {
  return records::to_json_compact(blocks);
}

TEST(ReplyText, ComposeWrapsTrimmedReasoning) {
  EXPECT_EQ(compose_reply_text("Hi", ""), "Hi");
  EXPECT_EQ(compose_reply_text("Hi", " \n "), "Hi");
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
  const std::string wide(89, 'w');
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

// ---- the incremental forms against the plain ones ----

const std::vector<std::string> kPieces = {"<think>", "</think>",
                                          "<thi",    "nk>",
                                          "</",      "think>",
                                          "<",       ">",
                                          " ",       "  ",
                                          "\n",      "\n\n",
                                          "\r",      "\r\n",
                                          "\t",      "\xe3\x80\x80",
                                          "```",     "`",
                                          "# ",      "- ",
                                          "* ",      "> ",
                                          ">",       "|",
                                          "1. ",     "2.",
                                          ". ",      "error: ",
                                          "$ ",      "@@",
                                          "--- ",    "at ",
                                          "word",    "\xc3\xa9",
                                          "\"",      "\\",
                                          "\x01",    std::string(90, 'a'),
                                          "a  b",    "x"};

std::string random_piece(std::mt19937& rng, bool allow_cr) {
  std::string out;
  const int n = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < n; ++i) {
    const std::string& p = kPieces[rng() % kPieces.size()];
    if (!allow_cr && p.find('\r') != std::string::npos) continue;
    out += p;
  }
  return out;
}

TEST(StreamReplyView, FormatScanMatchesDetection) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    FormatScan scan;
    std::string text;
    const int steps = 1 + static_cast<int>(rng() % 12);
    for (int s = 0; s < steps; ++s) {
      const std::string piece = random_piece(rng, false);
      text += piece;
      scan.feed(piece);
      ASSERT_EQ(scan.format(), detect_content_format(text)) << testing::PrintToString(text);
    }
  }
}

std::string expected_event(const std::string& content, const std::string& reasoning) {
  const ThinkSplit split = split_think_content(compose_reply_text(content, reasoning));
  ApiChatStreamEvent event;
  event.stream_id = "s";
  event.message_id = "m";
  event.chunk = "c";
  event.raw_content = split.raw_content;
  event.content = split.content;
  event.content_format = split.content_format;
  if (!split.blocks.empty()) event.blocks = split.blocks;
  event.prompt_tokens = 3;
  return records::to_json_compact(event);
}

std::string view_event(const StreamReplyView& view) {
  ApiChatStreamEventView event;
  event.stream_id = "s";
  event.message_id = "m";
  event.chunk = "c";
  event.prompt_tokens = 3;
  return view.write_event(std::move(event));
}

TEST(StreamReplyView, EveryEventEqualsAFreshSplit) {
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    StreamReplyView view;
    std::string content;
    std::string reasoning;
    const int steps = 1 + static_cast<int>(rng() % 16);
    for (int s = 0; s < steps; ++s) {
      // Answers and reasoning interleave in any order, as the dialects allow.
      const unsigned which = rng() % 5;
      if (which != 0) content += random_piece(rng, true);
      if (which <= 1) reasoning += random_piece(rng, true);
      view.sync(content, reasoning);
      ASSERT_EQ(view_event(view), expected_event(content, reasoning))
          << "content " << testing::PrintToString(content) << "\nreasoning "
          << testing::PrintToString(reasoning);
    }
  }
}

TEST(StreamReplyView, ReasoningThenAnswer) {
  StreamReplyView view;
  view.sync("", "Let me ");
  EXPECT_EQ(view_event(view), expected_event("", "Let me "));
  view.sync("", "Let me think");
  view.sync("Hi", "Let me think");
  EXPECT_EQ(
      view_event(view),
      R"({"streamId":"s","messageId":"m","chunk":"c","done":false,)"
      R"("rawContent":"<think>\nLet me think\n</think>\n\nHi","content":"Hi","contentFormat":"plain",)"
      R"("blocks":[{"kind":"reasoning","text":"Let me think"},{"kind":"text","text":"Hi","format":"plain"}],)"
      R"("promptTokens":3})");
}

TEST(EscapedText, CutsBackAcrossEscapes) {
  EscapedText text;
  text.append("a\"b\nc");
  text.append("\x01z");
  EXPECT_EQ(text.escaped(0, text.size()), "a\\\"b\\nc\\u0001z");
  EXPECT_EQ(text.escaped(2, 4), "b\\n");
  text.truncate(3);
  EXPECT_EQ(text.escaped(0, text.size()), "a\\\"b");
  text.append("\\");
  EXPECT_EQ(text.escaped(1, text.size()), "\\\"b\\\\");
}

}  // namespace
}  // namespace quarrow::providers
