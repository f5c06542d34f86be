#pragma once
// A record saved on an older revision, merged with the stored one against the
// record as it was at that revision: what only one side changed is taken from
// that side, field by field and, in a list of records with an id, entry by
// entry; what both changed differently is a clash, named by its path. The
// caller refuses a save with clashes, so nothing another page saved is lost.

#include <algorithm>
#include <concepts>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "records/record_kit.hpp"

namespace quarrow::records {

template <class T>
struct MergeOutcome {
  T merged;
  std::vector<std::string> clashes;  // paths such as "customPrompts[p1].content"
};

namespace merge_detail {

template <class T>
struct is_vector : std::false_type {};
template <class E>
struct is_vector<std::vector<E>> : std::true_type {
  using Element = E;
};

template <class E>
concept IdRecord = is_record<E>::value && requires(const E& e) {
  { e.id } -> std::convertible_to<std::string>;
};

template <class T>
bool same(const T& a, const T& b) {
  if constexpr (std::equality_comparable<T>)
    return a == b;
  else
    return to_json_compact(a) == to_json_compact(b);
}

template <class T>
void merge_value(const T& base, const T& mine, const T& theirs, T& out, const std::string& path,
                 std::vector<std::string>& clashes);

template <class E>
std::optional<std::map<std::string, const E*>> by_id(const std::vector<E>& list) {
  std::map<std::string, const E*> out;
  for (const auto& e : list)
    if (!out.emplace(e.id, &e).second) return std::nullopt;  // an id twice: no entry is known by it
  return out;
}

template <class E>
std::vector<std::string> ids_among(const std::vector<E>& list,
                                   const std::map<std::string, const E*>& others) {
  std::vector<std::string> out;
  for (const auto& e : list)
    if (others.contains(e.id)) out.push_back(e.id);
  return out;
}

// Entry by entry: the stored order, the page's new entries after the entry they followed on the
// page; the page's order where only the page reordered.
template <class E>
bool merge_list(const std::vector<E>& base, const std::vector<E>& mine, const std::vector<E>& theirs,
                std::vector<E>& out, const std::string& path, std::vector<std::string>& clashes) {
  auto b = by_id(base);
  auto m = by_id(mine);
  auto t = by_id(theirs);
  if (!b || !m || !t) return false;
  const auto entry_path = [&](const std::string& id) { return path + "[" + id + "]"; };
  std::vector<E> result;
  for (const auto& entry : theirs) {
    auto in_base = b->find(entry.id);
    auto in_mine = m->find(entry.id);
    if (in_base != b->end()) {
      if (in_mine != m->end()) {
        E merged = entry;
        merge_value(*in_base->second, *in_mine->second, entry, merged, entry_path(entry.id), clashes);
        result.push_back(std::move(merged));
      } else if (!same(*in_base->second, entry)) {
        clashes.push_back(entry_path(entry.id));  // removed here, changed there
        result.push_back(entry);
      }
    } else {
      if (in_mine != m->end() && !same(*in_mine->second, entry)) clashes.push_back(entry_path(entry.id));
      result.push_back(entry);
    }
  }
  const E* before = nullptr;
  for (const auto& entry : mine) {
    if (!t->contains(entry.id)) {
      auto in_base = b->find(entry.id);
      if (in_base == b->end()) {
        auto at = before ? std::find_if(result.begin(), result.end(),
                                        [&](const E& r) { return r.id == before->id; })
                         : result.end();
        result.insert(at == result.end() ? (before ? result.end() : result.begin()) : std::next(at), entry);
      } else if (!same(*in_base->second, entry)) {
        clashes.push_back(entry_path(entry.id));  // changed here, removed there
      }
    }
    before = &entry;
  }
  const auto base_order = ids_among(base, *m);
  const bool mine_reordered = ids_among(mine, *b) != base_order;
  const bool theirs_reordered = ids_among(theirs, *b) != ids_among(base, *t);
  if (mine_reordered && theirs_reordered) {
    clashes.push_back(path);
  } else if (mine_reordered) {
    std::map<std::string, std::size_t> rank;
    for (std::size_t i = 0; i < mine.size(); ++i) rank.emplace(mine[i].id, i);
    std::stable_sort(result.begin(), result.end(), [&](const E& x, const E& y) {
      auto rx = rank.find(x.id), ry = rank.find(y.id);
      if (rx == rank.end() || ry == rank.end()) return false;
      return rx->second < ry->second;
    });
  }
  out = std::move(result);
  return true;
}

template <class T>
void merge_value(const T& base, const T& mine, const T& theirs, T& out, const std::string& path,
                 std::vector<std::string>& clashes) {
  if (same(mine, theirs) || same(mine, base)) {
    out = theirs;
    return;
  }
  if (same(theirs, base)) {
    out = mine;
    return;
  }
  if constexpr (is_record<T>::value) {
    out = theirs;
    apply_fields(
        [&](const auto&... f) {
          auto one = [&](const auto& fd) {
            merge_value(base.*(fd.member), mine.*(fd.member), theirs.*(fd.member), out.*(fd.member),
                        path.empty() ? std::string(fd.key) : path + "." + std::string(fd.key), clashes);
          };
          (one(f), ...);
        },
        Record<T>::fields());
    return;
  } else if constexpr (is_vector<T>::value) {
    if constexpr (IdRecord<typename is_vector<T>::Element>) {
      if (merge_list(base, mine, theirs, out, path, clashes)) return;
    }
  }
  clashes.push_back(path);
  out = theirs;
}

}  // namespace merge_detail

// `mine` saved on the revision where the record was `base`, merged into `theirs`, the stored one.
template <class T>
MergeOutcome<T> merge_record(const T& base, const T& mine, const T& theirs) {
  MergeOutcome<T> outcome{theirs, {}};
  merge_detail::merge_value(base, mine, theirs, outcome.merged, std::string(), outcome.clashes);
  return outcome;
}

}  // namespace quarrow::records
