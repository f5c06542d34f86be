// Saves of the page state by several pages and by running turns: a save made on an older revision
// keeps what others added, changed or closed since, and takes only what its page changed.

#include <gtest/gtest.h>

#include "storage/page_state_store.hpp"
#include "storage/turn_records.hpp"
#include "storage_test_support.hpp"

namespace qs = quarrow::storage;
using storage_test::TempDir;

namespace {

qs::PersistedTerminalTab tab(const std::string& id, const std::string& title = "tab") {
  qs::PersistedTerminalTab t;
  t.id = id;
  t.title = title;
  t.workspace_id = "w";
  t.selected_cli = "codex";
  t.status = "idle";
  t.last_active_at = "2026-01-01T00:00:00.000Z";
  return t;
}

qs::PersistedWorkspaceRef workspace() {
  qs::PersistedWorkspaceRef w;
  w.id = "w";
  w.name = "demo";
  w.root_path = "/srv/demo";
  w.location_kind = "local";
  w.branch = "main";
  w.current_writer = "codex";
  w.active_agent = "codex";
  return w;
}

struct Store {
  TempDir dir;
  qs::TerminalStorage storage = qs::open_terminal_storage(dir.file("terminal-state.db")).value();

  // The page's save of `tabs` made on `revision` (none: on the newest).
  qs::PageStateSave save(std::optional<std::uint64_t> revision, std::vector<qs::PersistedTerminalTab> tabs,
                         std::optional<std::string> active = std::string("t1")) {
    qs::PersistedTerminalState state;
    state.workspaces = {workspace()};
    state.terminal_tabs = std::move(tabs);
    state.active_terminal_tab_id = std::move(active);
    auto saved = qs::save_terminal_state(storage, state, revision);
    EXPECT_TRUE(saved.ok()) << saved.error();
    return saved.ok() ? *saved : qs::PageStateSave{};
  }
  qs::PersistedTerminalState loaded() { return qs::load_page_state(storage).value().state; }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& t : loaded().terminal_tabs) out.push_back(t.id);
    return out;
  }
  qs::PersistedTerminalTab stored(const std::string& id) {
    for (const auto& t : loaded().terminal_tabs)
      if (t.id == id) return t;
    ADD_FAILURE() << "no tab " << id;
    return {};
  }
};

TEST(PageStateStore, AnOlderPageKeepsWhatOthersAddedChangedOrClosed) {
  Store s;
  const auto first = s.save(std::nullopt, {tab("t1"), tab("t2")});
  EXPECT_TRUE(first.changed);
  const std::uint64_t older = first.revision;  // what page B read

  // Page A adds t3, sets t1's permission mode, then closes t2.
  auto t1 = tab("t1");
  std::uint64_t r = s.save(older, {tab("t1"), tab("t2"), tab("t3")}).revision;
  t1.permission_overrides = {{"claude", "default"}};
  r = s.save(r, {t1, tab("t2"), tab("t3")}).revision;
  r = s.save(r, {t1, tab("t3")}).revision;

  // Page B, still on its first read, renames t1 and clicks t2.
  const auto late = s.save(older, {tab("t1", "renamed in B"), tab("t2")}, "t2");
  EXPECT_TRUE(late.changed);
  EXPECT_GT(late.revision, r);
  EXPECT_EQ(s.ids(), (std::vector<std::string>{"t1", "t3"})) << "t3 dropped or t2 back";
  const auto merged = s.stored("t1");
  EXPECT_EQ(merged.title, "renamed in B");
  EXPECT_EQ(merged.permission_overrides, (std::map<std::string, std::string>{{"claude", "default"}}));
  EXPECT_EQ(s.loaded().active_terminal_tab_id, "t2");
}

TEST(PageStateStore, ATurnsEndIsNotUndoneByASaveMadeBeforeIt) {
  Store s;
  auto streaming = tab("t1");
  streaming.status = "streaming";
  const std::uint64_t before = s.save(std::nullopt, {streaming}).revision;
  qs::TabTurnEnd end;
  end.transport_session = qs::AgentTransportSession{"codex", "codex-app-server", "thread-9"};
  ASSERT_TRUE(qs::record_tab_turn_end(s.storage, "t1", end).value());

  // The page saved a draft on what it read before the end; the status is never a page's to write.
  auto typed = streaming;
  typed.draft_prompt = "next";
  typed.status = "streaming";
  s.save(before, {typed});
  const auto stored = s.stored("t1");
  EXPECT_EQ(stored.status, "idle");
  ASSERT_TRUE(stored.transport_sessions.contains("codex"));
  EXPECT_EQ(stored.transport_sessions.at("codex").thread_id, "thread-9");
  EXPECT_EQ(stored.draft_prompt, "next");

  // A turn's start marks the tab streaming once; a second start changes nothing.
  EXPECT_TRUE(qs::record_tab_turn_start(s.storage, "t1").value());
  EXPECT_FALSE(qs::record_tab_turn_start(s.storage, "t1").value());
  EXPECT_FALSE(qs::record_tab_turn_start(s.storage, "gone").value());
  EXPECT_EQ(s.stored("t1").status, "streaming");
}

TEST(PageStateStore, ASaveOnTheNewestRevisionIsTheWholeListAndNothingNewIsNoChange) {
  Store s;
  std::uint64_t r = s.save(std::nullopt, {tab("t1"), tab("t2"), tab("t3")}).revision;
  r = s.save(r, {tab("t3"), tab("t1")}).revision;
  EXPECT_EQ(s.ids(), (std::vector<std::string>{"t3", "t1"}));

  const auto again = s.save(r, {tab("t3"), tab("t1")});
  EXPECT_FALSE(again.changed);
  EXPECT_EQ(again.revision, r);

  // A tab closed and then opened again by a page that saw it closed lives again.
  r = s.save(r, {tab("t3"), tab("t1"), tab("t2")}).revision;
  EXPECT_EQ(s.ids(), (std::vector<std::string>{"t3", "t1", "t2"}));
  // A save without a revision is made on the newest.
  s.save(std::nullopt, {tab("t1")});
  EXPECT_EQ(s.ids(), (std::vector<std::string>{"t1"}));
  EXPECT_EQ(qs::load_page_state_revision(s.storage).value(), r + 1);
}

}  // namespace
