#pragma once
// The two orders of every workspace listing: folders first, then the path
// lower-cased in full Unicode and compared as UTF-8 bytes; equal entries keep
// the order in which they were produced.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/job_tree.hpp"
#include "platform/large_buffers.hpp"
#include "workspace/workspace_records.hpp"

namespace quarrow::workspace {

// The sort key both orders compare.
struct OrderKey {
  bool is_file = false;
  std::string lower_path;
};

OrderKey order_key(std::string_view kind, std::string_view path);

// Lower-cased texts compare as UTF-8 bytes, a prefix first.
inline bool key_precedes_parts(bool a_is_file, std::string_view a_lower, bool b_is_file,
                               std::string_view b_lower) {
  if (a_is_file != b_is_file) return !a_is_file;
  return a_lower < b_lower;
}

inline bool key_precedes(const OrderKey& a, const OrderKey& b) {
  return key_precedes_parts(a.is_file, a.lower_path, b.is_file, b.lower_path);
}

// Eight bytes of a lower-cased key from `at` as one number that orders as the
// bytes do; past the key's end they count as zero, a byte no name holds.
inline std::uint64_t key_head(std::string_view lower, std::size_t at) {
  unsigned char bytes[8] = {};
  if (at < lower.size()) std::memcpy(bytes, lower.data() + at, std::min<std::size_t>(8, lower.size() - at));
  std::uint64_t head;
  std::memcpy(&head, bytes, 8);
  if constexpr (std::endian::native == std::endian::little) head = __builtin_bswap64(head);
  return head;
}

// The positions of `count` items in the order of key_precedes_parts, equal keys
// in their own order, sorted on `threads` threads; `key_of(i)` gives item i's
// is_file and lower-cased key. The items are compared by eight bytes at a time
// as numbers, past the bytes all keys share, and only the items still tied
// read their next eight: a long listing's keys mostly differ early, and a
// comparison of texts through their items cost more than the rest of the sort.
template <class KeyOf>
LargeVector<std::uint32_t> positions_in_order(std::size_t count, unsigned threads, KeyOf key_of) {
  struct Slot {
    std::uint64_t head;
    const char* key;  // the key's own bytes, read again only while tied
    std::uint32_t size;
    std::uint32_t at;
    bool is_file;
  };
  std::size_t shared = 0;
  if (count) {
    const std::string_view first = key_of(std::size_t{0}).second;
    shared = first.size();
    for (std::size_t i = 1; i < count && shared; ++i) {
      const std::string_view key = key_of(i).second;
      const std::size_t n = std::min(shared, key.size());
      shared = static_cast<std::size_t>(std::mismatch(first.begin(), first.begin() + n, key.begin()).first -
                                        first.begin());
    }
  }
  LargeVector<Slot> slots(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto [is_file, lower] = key_of(i);
    slots[i] = {key_head(lower, shared), lower.data(), static_cast<std::uint32_t>(lower.size()),
                static_cast<std::uint32_t>(i), is_file};
  }
  auto less = [](const Slot& a, const Slot& b) {
    return a.is_file != b.is_file ? !a.is_file : a.head < b.head;
  };
  auto same = [](const Slot& a, const Slot& b) { return a.is_file == b.is_file && a.head == b.head; };
  // Each run of tied slots is sorted again by the eight bytes from where its
  // keys part (they share at least those read so far), until none is left.
  auto untie = [&](std::size_t begin, std::size_t end) {
    struct Run {
      std::size_t begin, end, read;
    };
    std::vector<Run> runs{{begin, end, shared + 8}};
    while (!runs.empty()) {
      const Run run = runs.back();
      runs.pop_back();
      for (std::size_t i = run.begin; i < run.end;) {
        std::size_t j = i + 1;
        while (j < run.end && same(slots[i], slots[j])) ++j;
        // A key that ends before the bytes read ties only with its equals;
        // else every tied key reaches that far.
        const std::string_view first(slots[i].key, slots[i].size);
        if (j - i > 1 && first.size() >= run.read) {
          std::size_t common = first.size();
          bool equal = true;
          for (std::size_t k = i + 1; k < j; ++k) {
            const std::string_view key(slots[k].key, slots[k].size);
            const std::size_t n = std::min(common, key.size());
            common =
                static_cast<std::size_t>(std::mismatch(first.begin() + static_cast<std::ptrdiff_t>(run.read),
                                                       first.begin() + static_cast<std::ptrdiff_t>(n),
                                                       key.begin() + static_cast<std::ptrdiff_t>(run.read))
                                             .first -
                                         first.begin());
            equal &= key.size() == first.size();
          }
          if (!equal || common < first.size()) {
            for (std::size_t k = i; k < j; ++k)
              slots[k].head = key_head(std::string_view(slots[k].key, slots[k].size), common);
            std::stable_sort(slots.begin() + static_cast<std::ptrdiff_t>(i),
                             slots.begin() + static_cast<std::ptrdiff_t>(j), less);
            runs.push_back({i, j, common + 8});
          }
        }
        i = j;
      }
    }
  };
  parallel_stable_sort(slots, threads, less, untie);
  LargeVector<std::uint32_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = slots[i].at;
  return order;
}

// Comes-before tests over `kind` and `path` / `relative_path`.
bool tree_entry_precedes(const WorkspaceTreeEntry& a, const WorkspaceTreeEntry& b);
bool file_candidate_precedes(const FileMentionCandidate& a, const FileMentionCandidate& b);

// Stable sorts in those orders, each path lower-cased once.
void sort_tree_entries(std::vector<WorkspaceTreeEntry>& entries);
void sort_file_candidates(std::vector<FileMentionCandidate>& candidates);

}  // namespace quarrow::workspace
