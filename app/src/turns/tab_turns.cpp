/*
 * Saves the page state and carries out what follows from tabs closing or coming back. A save is
 * checked, written and recorded under one lock; the tab ids stored before and after it then decide
 * which turns are stopped, which conversations get a delayed removal and which queued prompts run.
 * The removal looks at the stored state again when its time comes, so a tab reopened by then keeps
 * everything. After a restart the same removals are scheduled again from what the store still
 * holds.
 */
#include "turns/tab_turns.hpp"

#include <iostream>
#include <set>
#include <string>

#include "core/page_state.hpp"
#include "process/active_turns.hpp"
#include "process/pty_session.hpp"
#include "storage/message_store.hpp"
#include "storage/page_state_store.hpp"
#include "storage/prompt_queue.hpp"
#include "storage/store_answers.hpp"
#include "turns/chat_turn_controls.hpp"
#include "turns/queued_turn.hpp"
#include "turns/tab_switches.hpp"

namespace quarrow::turns {

namespace {

std::set<std::string> tab_ids(const storage::PersistedTerminalState& state) {
  std::set<std::string> ids;
  for (const auto& tab : state.terminal_tabs) ids.insert(tab.id);
  return ids;
}

Expected<std::set<std::string>> stored_tab_ids(const storage::TerminalStorage& storage) {
  auto page = storage::load_page_state(storage);
  if (!page) return std::move(page).take_error();
  return tab_ids(page->state);
}

// The save, refused when it switches a tab another page switched since its
// revision or makes a tab where another page deleted the workspace; before
// and after are the stored states it went between.
struct TabsSaved {
  // A missing `after` means the stored state could not be read back, which is not the same as an
  // empty set, where all tabs are closed.
  std::set<std::string> before;
  std::optional<std::set<std::string>> after;
};
Expected<TabsSaved> save_checked(const EventSinkPtr& app, core::AppStore& store,
                                 const storage::PersistedTerminalState& state,
                                 const std::optional<std::uint64_t>& revision) {
  // Held until this returns, so no other save through here can come between reading the stored
  // state, checking against it, writing and recording. Taking the lock any later would let two
  // racing switches both pass their check.
  auto checks = store.part<PageSaveChecks>()->lock();
  if (!checks) return Error{checks.error()};
  auto before = storage::load_page_state(store.storage);
  if (!before) return std::move(before).take_error();
  if (auto free = check_tab_switches((*checks)->switches, before->state, state, revision); !free)
    return Error{free.error()};
  if (auto placed = check_new_tab_places((*checks)->removed, before->state, state, revision); !placed)
    return Error{placed.error()};
  if (auto saved = core::save_page_state(app, store.storage, state, revision); !saved)
    return Error{saved.error()};
  TabsSaved ids{tab_ids(before->state), {}};
  auto after = storage::load_page_state(store.storage);
  if (!after) return ids;  // saved; what it changed is known at the next save
  // Recorded from the state read back, not from the one the page sent, so the histories follow
  // what was really stored and at which revision.
  record_tab_switches((*checks)->switches, before->state, after->state, after->revision);
  record_removed_workspaces((*checks)->removed, before->state, after->state, after->revision);
  ids.after = tab_ids(after->state);
  return ids;
}

}  // namespace

// Runs when a closed tab's waiting time is over. If the stored tabs can't be read, or the tab is
// among them again, nothing is deleted.
void clean_up_closed_tab(core::AppStore& store, const std::string& terminal_tab_id) {
  auto open = stored_tab_ids(store.storage);
  if (!open || open->contains(terminal_tab_id)) return;
  storage::logged_refusal("the closed tab " + terminal_tab_id + "'s conversation removal",
                          storage::delete_chat_session_by_tab(store.storage, terminal_tab_id));
  (void)process::close_pty_session(*store.pty_sessions, terminal_tab_id);
}

// Tabs with a conversation or a queued prompt, less the open ones: conversations of a and b,
// prompts of b and c, and a open give b and c. If one of the three reads fails there is no answer
// at all, since without the open tabs a live one would count as closed.
Expected<std::set<std::string>> closed_tabs_left(const storage::TerminalStorage& storage) {
  auto open = stored_tab_ids(storage);
  if (!open) return std::move(open).take_error();
  auto conversed = storage::tabs_with_conversations(storage);
  if (!conversed) return std::move(conversed).take_error();
  auto queued = storage::load_queued_chat_messages(storage);
  if (!queued) return std::move(queued).take_error();
  std::set<std::string> left(conversed->begin(), conversed->end());
  for (const auto& prompt : *queued) left.insert(prompt.terminal_tab_id);
  std::erase_if(left, [&](const std::string& id) { return open->contains(id); });
  return left;
}

// Timers end with the process, so closed tabs still waiting at quit are found in the store and
// wait the full time anew.
void clean_up_after_restart(core::AppStore& store) {
  auto left = closed_tabs_left(store.storage);
  if (!left) {
    std::cerr << "[quarrow] the closed tabs' clean-up after the start: " << left.error() << '\n';
    return;
  }
  auto cleanups = store.area_parts.find<ClosedTabCleanups>();
  if (!cleanups) return;
  auto held = cleanups->lock();
  if (!held) return;
  // The callback copies the id but holds the store by reference, so the store must outlive the
  // timers.
  for (const auto& id : *left)
    (*held)->timers->at(TimerQueue::Clock::now() + kClosedTabKept,
                        [&store, id] { clean_up_closed_tab(store, id); });
}

Status save_tabs_page_state(const EventSinkPtr& app, core::AppStore& store,
                            const storage::PersistedTerminalState& state,
                            const std::optional<std::uint64_t>& revision) {
  auto saved = save_checked(app, store, state, revision);
  if (!saved) return Error{saved.error()};
  // Without the state after the save, no tab can be told closed or reopened, so the steps below
  // are left out; the save itself stands.
  if (!saved->after) return {};
  const auto* before = &saved->before;
  const auto* after = &*saved->after;

  // A closed tab's turn stops as the user's Stop stops it: nothing runs where no page shows it.
  for (const auto& turn : process::list_active_turns(*store.active_turns))
    if (before->contains(turn->terminal_tab_id) && !after->contains(turn->terminal_tab_id))
      (void)interrupt_chat_turn(store, turn->terminal_tab_id, turn->message_id);
  // Only tabs that this save closed are scheduled: with a and b before and b and c after, that is
  // a alone.
  if (auto cleanups = store.area_parts.find<ClosedTabCleanups>()) {
    auto held = cleanups->lock();
    for (const auto& id : *before)
      if (!after->contains(id) && held)
        (*held)->timers->at(TimerQueue::Clock::now() + kClosedTabKept,
                            [&store, id] { clean_up_closed_tab(store, id); });
  }

  // A tab back from its close runs the prompt it kept, as its turn's end would have.
  auto queued = storage::load_queued_chat_messages(store.storage);
  // The state is already stored, so a queue that can't be read doesn't turn the save into a
  // failure.
  if (!queued) return {};
  for (const auto& prompt : *queued)
    if (after->contains(prompt.terminal_tab_id) && !before->contains(prompt.terminal_tab_id))
      run_queued_prompt(app, store, prompt.terminal_tab_id);
  return {};
}

}  // namespace quarrow::turns
