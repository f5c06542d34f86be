// The prompt a tab holds behind its turn: one per tab, found by every reader, taken by one caller
// only, kept while its closed tab can come back and gone with its conversation.

#include <gtest/gtest.h>

#include "storage/message_store.hpp"
#include "storage/page_state_store.hpp"
#include "storage/prompt_queue.hpp"
#include "storage_test_support.hpp"

namespace qs = quarrow::storage;
using storage_test::TempDir;

namespace {

// Builds a prompt with a selected agent but leaves `prompt` and `recent_turns` unset; the test
// that checks those fields sets them itself.
qs::QueuedChatMessage queued(const std::string& id, const std::string& tab, const std::string& text) {
  qs::QueuedChatMessage m;
  m.id = id;
  m.terminal_tab_id = tab;
  m.text = text;
  m.cli_id = "claude";
  m.selected_agent = qs::SelectedCustomAgent{"a1", "Reviewer", std::nullopt, std::nullopt};
  m.queued_at = "2026-01-01T00:00:00.000Z";
  return m;
}

qs::PersistedTerminalTab stored_tab(const std::string& id) {
  qs::PersistedTerminalTab t;
  t.id = id;
  t.title = id;
  t.workspace_id = "w";
  t.selected_cli = "claude";
  t.status = "idle";
  t.last_active_at = "x";
  return t;
}

TEST(PromptQueue, OnePerTabTakenOnceAndGoneWithItsConversation) {
  TempDir dir;
  const auto storage = qs::open_terminal_storage(dir.file("terminal-state.db")).value();
  qs::PersistedTerminalState state;
  // Both tabs are stored before anything is queued, so the later save that lists t1 alone counts
  // as closing t2.
  state.terminal_tabs = {stored_tab("t1"), stored_tab("t2")};
  ASSERT_TRUE(qs::save_terminal_state(storage, state).ok());

  EXPECT_TRUE(qs::queue_chat_message(storage, queued("q1", "t1", "first")).value());
  // A refused prompt comes back as a false value, not an error. The load below then finds two
  // prompts, q1 and q3, with "first" still in t1's place, so a refusal does not overwrite what was
  // waiting.
  EXPECT_FALSE(qs::queue_chat_message(storage, queued("q2", "t1", "second")).value()) << "a tab holds one";
  EXPECT_TRUE(qs::queue_chat_message(storage, queued("q3", "t2", "other tab")).value());
  const auto all = qs::load_queued_chat_messages(storage).value();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].text, "first");
  EXPECT_EQ(all[0].selected_agent->name, "Reviewer");

  // This empties t1, so the single prompt counted after t2 is closed can only be t2's.
  ASSERT_TRUE(qs::take_next_queued_chat_message(storage, "t1").value().has_value());

  // Closing t2 keeps its prompt for an undo; the clean-up of its conversation takes it along.
  state.terminal_tabs = {stored_tab("t1")};
  ASSERT_TRUE(qs::save_terminal_state(storage, state).ok());
  ASSERT_EQ(qs::load_queued_chat_messages(storage).value().size(), 1u);
  ASSERT_TRUE(qs::delete_chat_session_by_tab(storage, "t2").ok());
  EXPECT_TRUE(qs::load_queued_chat_messages(storage).value().empty());
  // Deleting the conversation already removed the prompt, so clearing finds nothing and answers
  // false without failing.
  EXPECT_FALSE(qs::clear_queued_chat_message(storage, "t2").value());
}

TEST(PromptQueue, TheNextPromptIsTakenWholeOnce) {
  TempDir dir;
  const auto storage = qs::open_terminal_storage(dir.file("terminal-state.db")).value();
  auto prompt = queued("q1", "t1", "first");
  // `prompt` differs from `text` and spans several lines, so mixing up the two fields or cutting
  // at a newline would show in the comparison below.
  prompt.prompt = "first\n\n## Agent Role and Instructions";
  prompt.recent_turns = {{"codex", "before", "earlier reply", "2026-01-01T00:00:00.000Z"}};
  ASSERT_TRUE(qs::queue_chat_message(storage, prompt).value());

  // Taking from a tab with nothing queued gives an empty optional, and must leave t1's prompt
  // where it is for the next call.
  EXPECT_FALSE(qs::take_next_queued_chat_message(storage, "t2").value().has_value());
  const auto taken = qs::take_next_queued_chat_message(storage, "t1").value();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->id, "q1");
  EXPECT_EQ(taken->prompt, prompt.prompt);
  EXPECT_EQ(taken->recent_turns, prompt.recent_turns);
  EXPECT_FALSE(qs::take_next_queued_chat_message(storage, "t1").value().has_value()) << "taken twice";
}

}  // namespace
