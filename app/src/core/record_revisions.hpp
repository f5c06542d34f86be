#pragma once
// The revisions of a record the pages save whole (the settings, an automation
// definition): the record as it stood at each recent revision, so a save made
// on an older one is merged with what was saved since (records/record_merge.hpp)
// or refused when both changed the same thing. Kept in memory: a revision from
// before a restart is older than every revision after it and known to none,
// so such a save is refused and the page shows the stored record again.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/expected.hpp"
#include "records/record_merge.hpp"

namespace quarrow::core {

// Revisions start from the clock, so no revision after a restart repeats one from before it;
// a thousand per millisecond stays below 2^53, which the page's numbers hold exactly.
inline std::uint64_t first_revision() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return static_cast<std::uint64_t>(ms < 0 ? 0 : ms) * 1000;
}

inline constexpr std::size_t kKeptRecordRevisions = 64;

// The notice of a refused save, in the page's language: what clashed, and that the stored record is shown.
inline std::string clash_notice(std::string_view what, const std::vector<std::string>& clashes) {
  std::string paths;
  for (const auto& c : clashes) paths += (paths.empty() ? "" : "、") + (c.empty() ? std::string("整体") : c);
  return std::string(what) + "已被另一个页面修改，与这次保存冲突" +
         (paths.empty() ? "" : "（" + paths + "）") +
         "：这次保存未生效，已显示最新的内容，请在其上重新修改。";
}

template <class T>
class RecordRevisions {
 public:
  explicit RecordRevisions(std::uint64_t start = first_revision()) : revision_(start) {}

  std::uint64_t revision() const { return revision_; }

  // The stored record as it is now is the current revision's, from the first time it is read.
  void know(const T& stored) {
    if (kept_.empty() || kept_.back().first != revision_) keep(revision_, stored);
  }

  // A change of the stored record: the next revision, kept.
  std::uint64_t changed(const T& stored) {
    keep(++revision_, stored);
    return revision_;
  }

  // Every kept record changed alike (secrets that came after they were kept).
  template <class Fn>
  void amend(Fn&& fn) {
    for (auto& [at, record] : kept_) fn(record);
  }

  // What to store for `page`, saved on `revision` (none: on the newest) while `stored` is kept:
  // the page's record, merged with what changed since, or the refusal that names the clash.
  Expected<T> merged(const T& stored, const T& page, std::optional<std::uint64_t> revision,
                     std::string_view what) {
    know(stored);
    if (!revision || *revision >= revision_) return page;
    const T* base = at(*revision);
    if (!base) return Error{clash_notice(what, {})};
    auto outcome = records::merge_record(*base, page, stored);
    if (!outcome.clashes.empty()) return Error{clash_notice(what, outcome.clashes)};
    return std::move(outcome.merged);
  }

 private:
  const T* at(std::uint64_t revision) const {
    for (const auto& [at, record] : kept_)
      if (at == revision) return &record;
    return nullptr;
  }
  void keep(std::uint64_t at, const T& record) {
    kept_.emplace_back(at, record);
    while (kept_.size() > kKeptRecordRevisions) kept_.pop_front();
  }

  std::uint64_t revision_;
  std::deque<std::pair<std::uint64_t, T>> kept_;
};

}  // namespace quarrow::core
