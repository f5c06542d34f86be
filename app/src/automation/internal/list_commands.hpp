#pragma once
// What the job and workflow commands share: one list of the AppStore under its
// lock, found by id byte for byte, and written whole after every change while
// the lock is still held. A failed write is answered with its text; the change
// stays in memory for the next write.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/time_stamps.hpp"
#include "core/app_store.hpp"
#include "core/record_revisions.hpp"
#include "platform/app_folder_lock.hpp"
#include "platform/expected.hpp"

namespace quarrow::automation {

// One list part: where its items are, how the list is saved, and the text for
// an id it does not hold.
template <class Part, class Item>
struct StoredList {
  std::vector<Item> Part::*items;
  Status (*save)(const std::vector<Item>&);
  const char* not_found;
};

template <class Item>
typename std::vector<Item>::iterator find_by_id(std::vector<Item>& items, const std::string& id) {
  return std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.id == id; });
}

// The item whose id is `id`, or null.
template <class Item>
Item* item_by_id(std::vector<Item>& items, const std::string& id) {
  auto found = find_by_id(items, id);
  return found == items.end() ? nullptr : &*found;
}

// A copy of the list, newest `updatedAt` first.
template <class Part, class Item>
Expected<std::vector<Item>> list_newest_first(core::AppStore& store, const StoredList<Part, Item>& list) {
  std::vector<Item> items;
  {
    auto part = store.part<Part>()->lock();
    if (!part) return Error{part.error()};
    items = (**part).*list.items;
  }
  sort_newest_first(items, [](const Item& item) -> const std::string& { return item.updated_at; });
  return items;
}

template <class Part, class Item>
Expected<Item> get_by_id(core::AppStore& store, const StoredList<Part, Item>& list, const std::string& id) {
  auto part = store.part<Part>()->lock();
  if (!part) return Error{part.error()};
  auto& items = (**part).*list.items;
  auto found = find_by_id(items, id);
  if (found == items.end()) return Error{list.not_found};
  return *found;
}

// `built` goes to the front of the list.
template <class Part, class Item>
Expected<Item> insert_first(core::AppStore& store, const StoredList<Part, Item>& list, Expected<Item> built) {
  if (!built) return built;
  auto part = store.part<Part>()->lock();
  if (!part) return Error{part.error()};
  auto& items = (**part).*list.items;
  items.insert(items.begin(), *built);
  if (auto saved = list.save(items); !saved) return Error{saved.error()};
  return built;
}

// The item of that id replaced in its place by `rebuild(stored)`, saved on the `updatedAt` the page
// read (`revision`; none: on the newest): its fields are merged with what other saves changed
// since, or the save is refused naming what both changed.
template <class Part, class Item, class Rebuild>
Expected<Item> replace_on_revision(core::AppStore& store, const StoredList<Part, Item>& list,
                                   const std::string& id, const std::optional<std::string>& revision,
                                   std::string_view what, Rebuild rebuild) {
  auto part = store.part<Part>()->lock();
  if (!part) return Error{part.error()};
  auto& items = (**part).*list.items;
  auto found = find_by_id(items, id);
  if (found == items.end()) return Error{list.not_found};
  Expected<Item> replacement = rebuild(*found);
  if (!replacement) return replacement;
  // The new time stamp is no edit of the page's: it is set again once merged.
  const std::string stamp = replacement->updated_at;
  replacement->updated_at = found->updated_at;
  auto& history = (**part).revisions[id];
  auto merged = history.merged(found->updated_at, *found, *replacement, revision, what);
  if (!merged) return Error{merged.error()};
  *found = std::move(merged).value();
  found->updated_at = stamp;
  if (auto saved = list.save(items); !saved) return Error{saved.error()};
  history.keep(found->updated_at, *found);
  return *found;
}

template <class Part, class Item>
Status remove_by_id(core::AppStore& store, const StoredList<Part, Item>& list, const std::string& id) {
  auto part = store.part<Part>()->lock();
  if (!part) return Error{part.error()};
  auto& items = (**part).*list.items;
  auto found = find_by_id(items, id);
  if (found == items.end()) return Error{list.not_found};
  items.erase(found);
  if constexpr (requires { (**part).revisions; }) (**part).revisions.erase(id);
  return list.save(items);
}

// Whether any run of a run list (runs or workflow runs) stops a deletion; that
// list's lock is released before the caller takes its own list's.
template <class Part, class Blocks>
Expected<bool> any_run_blocks(core::AppStore& store, Blocks blocks) {
  auto part = store.part<Part>()->lock();
  if (!part) return Error{part.error()};
  const auto& items = (**part).runs;
  return std::any_of(items.begin(), items.end(), blocks);
}

}  // namespace quarrow::automation
