#include "turns/reply_records.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/page_state.hpp"

namespace quarrow::turns {

namespace {

struct Unwritten {
  // Weak: a kept end never holds a store or the pages open past their owners.
  std::weak_ptr<storage::ConnectionPool> pool;
  std::string db_path;
  std::weak_ptr<EventSink> pages;
  std::string terminal_tab_id;
  std::string message_id;
  EndWrite write;
};

struct Kept {
  std::mutex mu;
  std::vector<Unwritten> ends;
};

// One list for the process: a later turn of any tab retries what an earlier one could not write.
Kept& kept() {
  static Kept list;
  return list;
}

}  // namespace

void tell_reply_record(EventSink* pages, const std::string& terminal_tab_id, const std::string& message_id,
                       std::optional<std::string> error) {
  if (!pages) return;
  pages->emit(kReplyRecordEvent.name,
              records::to_json_compact(ReplyRecordChange{terminal_tab_id, message_id, std::move(error)}));
}

void keep_unwritten_end(const storage::TerminalStorage& storage, const EventSinkPtr& pages,
                        const std::string& terminal_tab_id, const std::string& message_id, EndWrite write) {
  Kept& list = kept();
  std::lock_guard lock(list.mu);
  std::erase_if(list.ends, [&](const Unwritten& u) { return u.message_id == message_id; });
  list.ends.push_back({storage.pool, storage.db_path, pages, terminal_tab_id, message_id, std::move(write)});
}

void write_unwritten_ends(const storage::TerminalStorage* storage) {
  Kept& list = kept();
  std::vector<Unwritten> due;
  {
    std::lock_guard lock(list.mu);
    // Taken out while written, so two retries never write one end at once.
    auto mine = std::stable_partition(list.ends.begin(), list.ends.end(), [&](const Unwritten& u) {
      return storage && u.db_path != storage->db_path;
    });
    due.assign(std::make_move_iterator(mine), std::make_move_iterator(list.ends.end()));
    list.ends.erase(mine, list.ends.end());
  }
  std::vector<Unwritten> refused;
  for (auto& end : due) {
    auto pool = end.pool.lock();
    if (!pool) continue;  // its store is closed: nothing can take it any more
    const storage::TerminalStorage held{end.db_path, pool};
    auto written = end.write(held);
    auto pages = end.pages.lock();
    if (!written) {
      refused.push_back(std::move(end));
      continue;
    }
    if (*written) core::announce_page_state(pages.get(), held);
    tell_reply_record(pages.get(), end.terminal_tab_id, end.message_id, std::nullopt);
  }
  if (refused.empty()) return;
  std::lock_guard lock(list.mu);
  for (auto& end : refused) {
    // A newer end of the same message was kept meanwhile: it replaces this one.
    const bool newer = std::any_of(list.ends.begin(), list.ends.end(),
                                   [&](const Unwritten& u) { return u.message_id == end.message_id; });
    if (!newer) list.ends.push_back(std::move(end));
  }
}

std::vector<std::string> unwritten_ends() {
  Kept& list = kept();
  std::lock_guard lock(list.mu);
  std::vector<std::string> ids;
  for (const auto& end : list.ends) ids.push_back(end.message_id);
  return ids;
}

}  // namespace quarrow::turns
