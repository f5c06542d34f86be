#pragma once
// What the job and workflow commands and their cron passes share: one list of
// the AppStore under its lock, found by id byte for byte, changed only through
// `edit_list`, which keeps each item's versions, writes the list whole while the
// lock is held and tells every page. A failed write is answered with its text;
// the change stays in memory for the next write.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/definition_changes.hpp"
#include "automation/time_stamps.hpp"
#include "core/app_store.hpp"
#include "core/record_revisions.hpp"
#include "platform/app_folder_lock.hpp"
#include "platform/event_sink.hpp"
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

// The one road by which a job or workflow list changes. `edit(part)` changes the list under its
// lock and answers the ids it changed (an id no longer listed was deleted). The versions of a
// changed item before and after are kept, so an editor's save made on either merges on it; the
// list is written, and once the lock is gone every page hears of each change, also when the
// write failed (the change stays in memory for the next write).
template <class Part, class Item, class Edit>
Status edit_list(const SharedPart<Part>& part, const StoredList<Part, Item>& list, EventSink* app,
                 Edit edit) {
  std::vector<DefinitionChange<Item>> told;
  Status saved;
  {
    auto held = part->lock();
    if (!held) return Error{held.error()};
    auto& items = (**held).*list.items;
    const std::vector<Item> before = items;
    Expected<std::vector<std::string>> changed = edit(**held);
    if (!changed) return Error{changed.error()};
    if (changed->empty()) return {};
    auto& revisions = (**held).revisions;
    for (const auto& id : *changed) {
      auto& history = revisions[id];
      if (auto was = std::find_if(before.begin(), before.end(), [&](const Item& i) { return i.id == id; });
          was != before.end())
        history.know(was->updated_at, *was);
      if (const Item* now = item_by_id(items, id)) {
        history.keep(now->updated_at, *now);
        told.push_back({id, *now});
      } else {
        revisions.erase(id);
        told.push_back({id, std::nullopt});
      }
    }
    saved = list.save(items);
  }
  if (app)
    for (const auto& change : told) app->emit(kDefinitionEvent<Item>.name, records::to_json_compact(change));
  return saved;
}

// `built` goes to the front of the list.
template <class Part, class Item>
Expected<Item> insert_first(core::AppStore& store, EventSink* app, const StoredList<Part, Item>& list,
                            Expected<Item> built) {
  if (!built) return built;
  auto inserted = edit_list(store.part<Part>(), list, app, [&](Part& held) {
    auto& items = held.*list.items;
    items.insert(items.begin(), *built);
    return Expected<std::vector<std::string>>(std::vector<std::string>{built->id});
  });
  if (!inserted) return Error{inserted.error()};
  return built;
}

// The item of that id replaced in its place by `rebuild(stored)`, saved on the `updatedAt` the page
// read (`revision`; none: on the newest): its fields are merged with what other saves changed
// since, or the save is refused naming what both changed. `check` judges the merged item as a
// whole (a merge of two valid workflows may not be one); its refusal is a clash.
template <class Part, class Item, class Rebuild, class Check>
Expected<Item> replace_on_revision(core::AppStore& store, EventSink* app, const StoredList<Part, Item>& list,
                                   const std::string& id, const std::optional<std::string>& revision,
                                   std::string_view what, Rebuild rebuild, Check check) {
  std::optional<Item> answer;
  auto replaced =
      edit_list(store.part<Part>(), list, app, [&](Part& held) -> Expected<std::vector<std::string>> {
        auto& items = held.*list.items;
        auto found = find_by_id(items, id);
        if (found == items.end()) return Error{list.not_found};
        Expected<Item> replacement = rebuild(*found);
        if (!replacement) return Error{replacement.error()};
        // The new time stamp is no edit of the page's: it is set again once merged.
        const std::string stamp = replacement->updated_at;
        replacement->updated_at = found->updated_at;
        auto merged = held.revisions[id].merged(found->updated_at, *found, *replacement, revision, what);
        if (!merged) return Error{merged.error()};
        const bool was_merged = revision && *revision != found->updated_at;
        if (auto valid = check(*merged); !valid)
          return Error{was_merged ? core::merged_invalid_notice(what, valid.error()) : valid.error()};
        *found = std::move(merged).value();
        found->updated_at = stamp;
        answer = *found;
        return std::vector<std::string>{id};
      });
  if (!replaced) return Error{replaced.error()};
  return std::move(*answer);
}

template <class Part, class Item>
Status remove_by_id(core::AppStore& store, EventSink* app, const StoredList<Part, Item>& list,
                    const std::string& id) {
  return edit_list(store.part<Part>(), list, app, [&](Part& held) -> Expected<std::vector<std::string>> {
    auto& items = held.*list.items;
    auto found = find_by_id(items, id);
    if (found == items.end()) return Error{list.not_found};
    items.erase(found);
    return std::vector<std::string>{id};
  });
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
