/*
 * Checks the helpers that turn the gathered state of a Codex turn into what is shown and returned:
 * the order of its blocks, the streamed event, the content format, the exit code and the joining
 * of text lines. Each test fills its input by hand and starts no process. A recording sink takes
 * the event, so its payload can be compared as exact JSON text.
 */
#include <gtest/gtest.h>

#include "platform/recording_event_sink.hpp"
#include "runtimes/internal/codex_turn_state.hpp"
#include "runtimes_printers.hpp"

namespace qc = quarrow::chat;
namespace rt = quarrow::runtimes;
using B = qc::ChatMessageBlock;

namespace {

TEST(CodexTurnState, CurrentBlocksAreLeadingThenGoalThenItems) {
  rt::CodexTurnState state;
  EXPECT_TRUE(rt::current_turn_blocks(state).empty());
  EXPECT_FALSE(state.goal_command || state.expect_continuation || state.completion || state.thread_id);

  // Filled in the reverse of the expected order, so the result shows that the member decides the
  // place and not the order of filling.
  state.item_blocks = {B::Text{"item", "markdown"}};
  state.goal_blocks = {
      B::CodexGoal{"loading", std::nullopt, "Setting goal…", std::nullopt, std::nullopt, std::nullopt}};
  state.leading_blocks = {B::Status{"info", "earlier"}};
  auto blocks = rt::current_turn_blocks(state);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(qc::chat_message_block_kind(blocks[0]), "status");
  EXPECT_EQ(qc::chat_message_block_kind(blocks[1]), "codexGoal");
  EXPECT_EQ(qc::chat_message_block_kind(blocks[2]), "text");
}

TEST(CodexTurnState, EmitSendsTheCurrentBlocksAsAStreamChunk) {
  rt::CodexTurnState state;
  state.text = "ignored in block events";
  state.usage.total_tokens = 9;
  state.leading_blocks = {B::Plan{"p"}};
  state.item_blocks = {B::Reasoning{"r"}};
  quarrow::RecordingEventSink sink;
  rt::emit_turn_blocks(&sink, "tab-1", "msg-1", state);
  rt::emit_turn_blocks(nullptr, "tab-1", "msg-1", state);  // no sink: nothing to do, no failure
  auto events = sink.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "stream-chunk");
  EXPECT_EQ(events[0].payload_json,
            R"({"terminalTabId":"tab-1","messageId":"msg-1","chunk":"","done":false,"exitCode":null,)"
            R"("durationMs":null,"blocks":[{"kind":"plan","text":"p"},{"kind":"reasoning","text":"r"}]})");
}

TEST(CodexTurnState, ResultFormatAndExitCode) {
  EXPECT_EQ(rt::content_format_for_blocks({}), "plain");
  // Markdown marks inside reasoning or plan blocks do not count. One text block makes the content
  // markdown, even if it is empty and marked "plain", as the next line shows.
  EXPECT_EQ(rt::content_format_for_blocks({B::Reasoning{"# Heading"}, B::Plan{"**bold**"}}), "plain");
  EXPECT_EQ(rt::content_format_for_blocks({B::Plan{"p"}, B::Text{"", "plain"}}), "markdown");

  EXPECT_EQ(rt::exit_code_for_turn_status("completed"), 0);
  EXPECT_EQ(rt::exit_code_for_turn_status("failed"), 1);
  EXPECT_EQ(rt::exit_code_for_turn_status("interrupted"), 130);
  EXPECT_EQ(rt::exit_code_for_turn_status("inProgress"), std::nullopt);
  // Statuses are matched with their exact case, and an unknown or unfinished one gives no code,
  // which is not the same as 0.
  EXPECT_EQ(rt::exit_code_for_turn_status("Completed"), std::nullopt);
}

TEST(CodexTurnState, AppendTextLine) {
  // A line feed is put in just between two non-empty parts, and not when the text already ends
  // with one.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"abc", "def", "abc\ndef"},
      {"abc\n", "def", "abc\ndef"},
      {"", "def", "def"},
      {"abc", "", "abc"},
      {"", "", ""},
  };
  for (const auto& [text, addition, expected] : cases) {
    std::string t = text;
    rt::append_text_line(t, addition);
    EXPECT_EQ(t, expected) << text << "+" << addition;
  }
}

}  // namespace
