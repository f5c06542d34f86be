/*
 * Finds out whether a page's save would switch a tab that another page has switched since the page
 * read it. Recording appends each stored change of CLI or hand-over to the tab's history; the
 * check looks up in that history what the page must have read, and refuses only a value that
 * differs from both that and the stored one.
 */
#include "turns/tab_switches.hpp"

#include <algorithm>

namespace quarrow::turns {

namespace {

// Enough for the saves of pages that raced; an older one finds no history and merges.
constexpr std::size_t kKeptSwitches = 16;

// The pointer leads into `state`, so it holds only while that state lives and its tabs stay
// unchanged.
const storage::PersistedTerminalTab* find_tab(const storage::PersistedTerminalState& state,
                                              const std::string& id) {
  auto it = std::find_if(state.terminal_tabs.begin(), state.terminal_tabs.end(),
                         [&](const auto& tab) { return tab.id == id; });
  return it == state.terminal_tabs.end() ? nullptr : &*it;
}

std::string cli_words(const std::string& cli) { return cli.empty() || cli == "auto" ? "自动" : cli; }

}  // namespace

TabSwitch switch_of(const storage::PersistedTerminalTab& tab) {
  return {tab.selected_cli, tab.handoff ? tab.handoff->id : std::string()};
}

Status check_tab_switches(const TabSwitches& known, const storage::PersistedTerminalState& stored,
                          const storage::PersistedTerminalState& page,
                          std::optional<std::uint64_t> revision) {
  if (!revision) return {};
  for (const auto& tab : page.terminal_tabs) {
    const auto* now = find_tab(stored, tab.id);
    auto history = known.by_tab.find(tab.id);
    if (!now || history == known.by_tab.end()) continue;
    const TabSwitch mine = switch_of(tab);
    if (mine == switch_of(*now)) continue;
    // What the tab was switched to when the page read it: a page that sends that is only behind.
    const auto& changes = history->second;
    // Changes are appended save by save, so the first with a higher revision is the earliest one
    // the page has not seen.
    auto later = std::find_if(changes.begin(), changes.end(),
                              [&](const auto& change) { return change.revision > *revision; });
    if (later == changes.end()) continue;
    // With changes A to B at revision 5 and B to C at 9, a page on 7 read B (the `to` before 9)
    // and a page on 3 read A (the first `from`). Sending that same value back is no switch.
    const TabSwitch read = later == changes.begin() ? later->from : std::prev(later)->to;
    if (mine == read) continue;
    return Error{"另一个页面刚把标签页「" + now->title + "」切换到 " + cli_words(now->selected_cli) +
                 "，这次切换到 " + cli_words(tab.selected_cli) + " 没有保存；标签页保持 " +
                 cli_words(now->selected_cli) + "。"};
  }
  return {};
}

void record_tab_switches(TabSwitches& known, const storage::PersistedTerminalState& before,
                         const storage::PersistedTerminalState& after, std::uint64_t revision) {
  for (const auto& tab : after.terminal_tabs) {
    const auto* was = find_tab(before, tab.id);
    // A tab that was not stored before has nothing to be switched from.
    if (!was || switch_of(*was) == switch_of(tab)) continue;
    auto& changes = known.by_tab[tab.id];
    changes.push_back({revision, switch_of(*was), switch_of(tab)});
    if (changes.size() > kKeptSwitches) changes.pop_front();
  }
  // Histories of tabs no longer stored go, so the map doesn't grow with closed tabs.
  std::erase_if(known.by_tab, [&](const auto& entry) { return !find_tab(after, entry.first); });
}

}  // namespace quarrow::turns
