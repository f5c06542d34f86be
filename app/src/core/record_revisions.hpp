#pragma once
// The revisions of a record the pages save whole (the settings, an automation
// definition): the record as it stood at each recent revision, so a save made
// on an older one is merged with what was saved since (records/record_merge.hpp)
// or refused when both changed the same thing. The versions are kept in memory:
// a revision from before a restart is known only when it is the stored
// record's own (resumed by its owner); an older one is refused and the page
// shows the stored record again.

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
         (paths.empty() ? "" : "（" + paths + "）") + "：这次保存未生效，请在最新的内容上重新修改。";
}

// The notice of a save whose merge with another page's would be no valid record.
inline std::string merged_invalid_notice(std::string_view what, std::string_view reason) {
  return std::string(what) + "已被另一个页面修改，与这次保存合并后不再有效（" + std::string(reason) +
         "）：这次保存未生效，请在最新的内容上重新修改。";
}

// The recent versions of one record, each under the revision that named it.
template <class T, class Rev = std::uint64_t>
class RevisionHistory {
 public:
  // The stored record is the current revision's from the first time a save meets it.
  void keep(const Rev& at, const T& record) {
    for (auto& [kept_at, kept] : kept_)
      if (kept_at == at) {
        kept = record;
        return;
      }
    kept_.emplace_back(at, record);
    while (kept_.size() > kKeptRecordRevisions) kept_.pop_front();
  }

  void know(const Rev& current, const T& stored) {
    if (!at(current)) keep(current, stored);
  }

  // Every kept record changed alike (secrets that came after they were kept).
  template <class Fn>
  void amend(Fn&& fn) {
    for (auto& [at, record] : kept_) fn(record);
  }

  // What to store for `page`, saved on `revision` (none: on the newest) while `stored` is kept at
  // `current`: the page's record, merged with what changed since, or the refusal naming the clash.
  Expected<T> merged(const Rev& current, const T& stored, const T& page, const std::optional<Rev>& revision,
                     std::string_view what) {
    know(current, stored);
    if (!revision || *revision == current) return page;
    const T* base = at(*revision);
    if (!base) return Error{clash_notice(what, {})};
    auto outcome = records::merge_record(*base, page, stored);
    if (!outcome.clashes.empty()) return Error{clash_notice(what, outcome.clashes)};
    return std::move(outcome.merged);
  }

 private:
  const T* at(const Rev& revision) const {
    for (const auto& [kept_at, record] : kept_)
      if (kept_at == revision) return &record;
    return nullptr;
  }

  std::deque<std::pair<Rev, T>> kept_;
};

// A record whose revisions are counted here (the settings).
template <class T>
class RecordRevisions {
 public:
  explicit RecordRevisions(std::uint64_t start = first_revision()) : revision_(start) {}

  std::uint64_t revision() const { return revision_; }

  // The revision the stored record had before a restart, taken before any page read this run's.
  void resume(std::uint64_t at) {
    if (!resumable_) return;
    revision_ = at;
    resumable_ = false;
  }

  void know(const T& stored) {
    resumable_ = false;
    history_.know(revision_, stored);
  }

  // A change of the stored record: the next revision, kept.
  std::uint64_t changed(const T& stored) {
    resumable_ = false;
    history_.keep(++revision_, stored);
    return revision_;
  }

  template <class Fn>
  void amend(Fn&& fn) {
    history_.amend(std::forward<Fn>(fn));
  }

  Expected<T> merged(const T& stored, const T& page, std::optional<std::uint64_t> revision,
                     std::string_view what) {
    resumable_ = false;
    return history_.merged(revision_, stored, page, revision, what);
  }

 private:
  std::uint64_t revision_;
  bool resumable_ = true;
  RevisionHistory<T> history_;
};

}  // namespace quarrow::core
