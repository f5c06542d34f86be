/*
 * Remembers which workspaces and tabs saves took away, and turns down a stale save that would put
 * a new tab in a vanished workspace. Recording compares the stored states before and after a save;
 * the check compares a page's base revision with the recorded ones. Both work on one
 * RemovedWorkspaces, so a removal that was not recorded can't refuse anything later.
 */
#include "turns/removed_workspaces.hpp"

#include <algorithm>
#include <set>

namespace quarrow::turns {

namespace {

// Enough for the removals pages raced with; the oldest are forgotten first.
constexpr std::size_t kKeptRemovals = 256;

bool holds_workspace(const storage::PersistedTerminalState& state, const std::string& id) {
  return std::any_of(state.workspaces.begin(), state.workspaces.end(),
                     [&](const auto& w) { return w.id == id; });
}

template <class Map, class RevisionOf>
void forget_oldest(Map& map, RevisionOf revision_of) {
  // Each pass drops the entry with the lowest revision, so 258 entries take two passes and 256
  // take none.
  while (map.size() > kKeptRemovals)
    map.erase(std::min_element(map.begin(), map.end(), [&](const auto& a, const auto& b) {
      return revision_of(a) < revision_of(b);
    }));
}

}  // namespace

Status check_new_tab_places(const RemovedWorkspaces& removed, const storage::PersistedTerminalState& stored,
                            const storage::PersistedTerminalState& page,
                            std::optional<std::uint64_t> revision) {
  // Without a base revision the save can't be placed before or after a removal, so it passes.
  if (!revision) return {};
  std::set<std::string> stored_tabs;
  for (const auto& tab : stored.terminal_tabs) stored_tabs.insert(tab.id);
  for (const auto& tab : page.terminal_tabs) {
    if (stored_tabs.contains(tab.id) || removed.tabs.contains(tab.id) ||
        holds_workspace(stored, tab.workspace_id))
      continue;
    auto gone = removed.workspaces.find(tab.workspace_id);
    // After a removal at revision 8, a save based on 7 had not seen it and is refused; one based
    // on 8 or later goes on.
    if (gone == removed.workspaces.end() || gone->second.revision <= *revision) continue;
    return Error{"项目「" + gone->second.name + "」已被另一个页面删除，在其中新建的标签页「" + tab.title +
                 "」没有保存。"};
  }
  return {};
}

void record_removed_workspaces(RemovedWorkspaces& removed, const storage::PersistedTerminalState& before,
                               const storage::PersistedTerminalState& after, std::uint64_t revision) {
  for (const auto& w : after.workspaces) removed.workspaces.erase(w.id);
  for (const auto& t : after.terminal_tabs) removed.tabs.erase(t.id);
  for (const auto& w : before.workspaces)
    if (!holds_workspace(after, w.id)) removed.workspaces[w.id] = {w.name, revision};
  std::set<std::string> open;
  for (const auto& t : after.terminal_tabs) open.insert(t.id);
  for (const auto& t : before.terminal_tabs)
    if (!open.contains(t.id)) removed.tabs[t.id] = revision;
  forget_oldest(removed.workspaces, [](const auto& entry) { return entry.second.revision; });
  forget_oldest(removed.tabs, [](const auto& entry) { return entry.second; });
}

}  // namespace quarrow::turns
