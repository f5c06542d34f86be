// What a closed tab leaves once its undo offer is over: its conversation, its queued prompt and its
// terminal go, whichever page closed it and whether or not that page is still open; a tab that is
// open, or open again after an undo, keeps them.

#include <gtest/gtest.h>

#include "core/app_store.hpp"
#include "core/workspace_sources.hpp"
#include "platform/recording_event_sink.hpp"
#include "process/pty_session.hpp"
#include "storage/message_store.hpp"
#include "storage/page_state_store.hpp"
#include "storage/prompt_queue.hpp"
#include "storage/terminal_state_store.hpp"
#include "support/temp_dir.hpp"
#include "turns/tab_turns.hpp"

namespace {

using namespace quarrow;
namespace qs = quarrow::storage;

// Sets up a real storage database in a temporary directory, fills it for a few tabs, then closes
// some of them by saving the tab list again without them. The helpers share nothing but that
// storage: one writes the list, one gives a tab its conversation and queue, and two read back what
// is left. The tests run the clean-up against the list as last saved, so the order of the saves
// decides which tabs count as closed.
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

// The state is built anew from the ids on each call, so a tab is closed by saving a list without
// it and brought back by saving one that names it again.
void save_tabs(const qs::TerminalStorage& storage, const std::vector<std::string>& ids) {
  qs::PersistedTerminalState state;
  for (const auto& id : ids) state.terminal_tabs.push_back(stored_tab(id));
  ASSERT_TRUE(qs::save_terminal_state(storage, state).ok());
}

// Ids are made from the tab id, so for "closed" they are session-closed, m-closed and q-closed,
// and no two tabs share a record. It returns void because gtest's ASSERT macros need that.
void converse(const qs::TerminalStorage& storage, const std::string& tab_id) {
  qs::MessageSessionSeed seed;
  seed.terminal_tab_id = tab_id;
  seed.session.id = "session-" + tab_id;
  seed.session.terminal_tab_id = tab_id;
  seed.session.created_at = seed.session.updated_at = "2026-01-01T00:00:00.000Z";
  qs::PersistedChatMessage said;
  said.id = "m-" + tab_id;
  said.role = "user";
  said.timestamp = seed.session.created_at;
  said.content = "hello";
  seed.messages.push_back(said);
  ASSERT_TRUE(qs::append_message_seeds(storage, {seed}).ok());
  qs::QueuedChatMessage queued;
  queued.id = "q-" + tab_id;
  queued.terminal_tab_id = tab_id;
  queued.text = "later";
  queued.cli_id = "claude";
  queued.queued_at = seed.session.created_at;
  // The value itself has to be true here; a call that merely succeeds is not enough.
  ASSERT_TRUE(qs::queue_chat_message(storage, queued).value());
}

// The first value() is the outcome of the read, and has_value() then tells whether a session was
// found for the tab.
bool has_conversation(const qs::TerminalStorage& storage, const std::string& tab_id) {
  return qs::load_terminal_session(storage, tab_id).value().has_value();
}

// The loaded queue holds entries of several tabs, so they are matched by tab id; one match is
// enough.
bool has_queue(const qs::TerminalStorage& storage, const std::string& tab_id) {
  for (const auto& q : qs::load_queued_chat_messages(storage).value())
    if (q.terminal_tab_id == tab_id) return true;
  return false;
}

TEST(ClosedTabs, TheCleanUpTakesOnlyWhatAClosedTabLeft) {
  quarrow_test::TempDir dir;
  ::setenv("SHELL", "/bin/sh", 1);
  core::AppStore store;
  store.storage = qs::open_terminal_storage(dir.file("terminal-state.db")).value();
  store.pty_sessions = make_part<core::PtySessionMap>();
  save_tabs(store.storage, {"open", "closed", "back"});
  for (const char* id : {"open", "closed", "back"}) converse(store.storage, id);
  auto sink = std::make_shared<RecordingEventSink>();
  // The terminal is opened under the tab's id, the same key the write further down uses to look
  // for it.
  ASSERT_TRUE(process::ensure_pty_session(sink, *store.pty_sessions, core::workspace_target_sources(store),
                                          {"closed", std::nullopt, dir.path(), 80, 24})
                  .ok());
  // "back" was closed and its undo taken before the clean-up came.
  save_tabs(store.storage, {"open"});
  // Of the two tabs the save before dropped, only "back" returns, so "closed" is the one tab still
  // missing.
  save_tabs(store.storage, {"open", "back"});

  // Open and reopened tabs are passed in as well: telling them from closed ones is left to the
  // clean-up itself.
  for (const char* id : {"open", "closed", "back"}) turns::clean_up_closed_tab(store, id);
  EXPECT_FALSE(has_conversation(store.storage, "closed"));
  EXPECT_FALSE(has_queue(store.storage, "closed"));
  // Input serves as the probe: a write that fails shows that no terminal is left under this id.
  EXPECT_FALSE(process::write_pty_input(*store.pty_sessions, {"closed", "x"}).ok()) << "its terminal runs";
  for (const char* kept : {"open", "back"}) {
    EXPECT_TRUE(has_conversation(store.storage, kept)) << kept;
    EXPECT_TRUE(has_queue(store.storage, kept)) << kept;
  }
}

// After a restart no timer is left: what tabs closed before it left is found again, and only that.
TEST(ClosedTabs, WhatTabsClosedBeforeARestartLeftIsFoundAgain) {
  quarrow_test::TempDir dir;
  core::AppStore store;
  store.storage = qs::open_terminal_storage(dir.file("terminal-state.db")).value();
  store.pty_sessions = make_part<core::PtySessionMap>();
  save_tabs(store.storage, {"open", "closed"});
  for (const char* id : {"open", "closed"}) converse(store.storage, id);
  save_tabs(store.storage, {"open"});
  // Both tabs have a conversation and a queue, but the saved list now names "open" alone, which
  // leaves "closed" as the difference.
  EXPECT_EQ(turns::closed_tabs_left(store.storage).value(), (std::set<std::string>{"closed"}));
  turns::clean_up_closed_tab(store, "closed");
  // Once cleaned up, the tab is not reported a second time.
  EXPECT_EQ(turns::closed_tabs_left(store.storage).value(), (std::set<std::string>{}));
}

}  // namespace
