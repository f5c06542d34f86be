// Every change of the saved page state is told to every page, with the stored state and its
// revision; a save that changes nothing tells nobody.

#include "core/page_state.hpp"

#include <gtest/gtest.h>

#include "platform/recording_event_sink.hpp"
#include "records/json_text.hpp"
#include "support/temp_dir.hpp"

namespace quarrow::core {
namespace {

// Two calls with the same title build equal states, which the test uses as the save that changes
// nothing.
storage::PersistedTerminalState one_tab(const std::string& title) {
  storage::PersistedTerminalState state;
  storage::PersistedTerminalTab tab;
  tab.id = "t1";
  tab.title = title;
  tab.workspace_id = "w";
  tab.selected_cli = "codex";
  tab.status = "idle";
  tab.last_active_at = "now";
  state.terminal_tabs = {tab};
  state.active_terminal_tab_id = "t1";
  return state;
}

TEST(PageState, EachChangeReachesEveryPageWithItsRevisionAndNothingElseDoes) {
  quarrow_test::TempDir dir{"page-state"};
  const auto storage = storage::open_terminal_storage(dir.file("terminal-state.db")).value();
  auto pages = std::make_shared<RecordingEventSink>();
  EXPECT_EQ(core::load_page_state_revision(storage).value().revision, 0u);

  // The first save names no revision and takes the store from 0 to 1. Saving the same state on 1
  // leaves it at 1, so the third save, also made on 1, is still on the newest revision and moves
  // it to 2.
  ASSERT_TRUE(save_page_state(pages, storage, one_tab("first"), std::nullopt).ok());
  ASSERT_TRUE(save_page_state(pages, storage, one_tab("first"), 1).ok());
  ASSERT_TRUE(save_page_state(pages, storage, one_tab("second"), 1).ok());

  const auto told = pages->events_named(kTerminalStateEvent.name);
  ASSERT_EQ(told.size(), 2u) << "a save that changed nothing was told";
  // The payload is read back as a whole change record, so revision and state are checked together
  // from one event.
  const auto last = records::read_json_text<PageStateChange>(told.back().payload_json).value();
  EXPECT_EQ(last.revision, 2u);
  ASSERT_EQ(last.state.terminal_tabs.size(), 1u);
  EXPECT_EQ(last.state.terminal_tabs[0].title, "second");
  EXPECT_TRUE(last.state.chat_sessions.empty());
  EXPECT_EQ(core::load_page_state_revision(storage).value().revision, 2u);
}

}  // namespace
}  // namespace quarrow::core
