#pragma once
// The one RFC 3339 reader and writer of the automation records. Times the
// program takes are UTC written with "+00:00"; a time the page gives keeps its
// offset; stored texts of any offset, and old local "%Y-%m-%d %H:%M:%S" texts,
// are read and left as they were written.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/time_text.hpp"

namespace quarrow::automation {

// The RFC 3339 reader lives with the platform's time texts.
using quarrow::parse_rfc3339;
using quarrow::unix_seconds_of;

// The instant of a stored time text: RFC 3339, or the old local form read in
// the local time zone. Instants beyond the clock's range are held at its ends.
std::optional<SystemTime> read_time_stamp(std::string_view text);

// A time the program takes, for automation records: UTC with "+00:00".
std::string time_stamp_text(SystemTime t);
std::string now_time_stamp();
// The same instant at the local offset of that instant (for showing fire times).
std::string local_time_stamp_text(SystemTime t);

// Trimmed; absent when blank or not RFC 3339; otherwise the same time at the
// offset it was given with, written in the form above.
std::optional<std::string> normalize_optional_timestamp(std::optional<std::string> text);

// Where a time text stands in a list sorted newest first: readable times by
// instant, greatest first, then the texts that are no time, in descending byte
// order. Two texts of one instant are equal keys.
struct TimeOrderKey {
  std::optional<SystemTime> instant;
  std::string text;
};
TimeOrderKey time_order_key(std::string_view text);
bool sorts_before(const TimeOrderKey& a, const TimeOrderKey& b);

// Sorts `items` newest first by the time text `time_of(item)` gives; equal keys
// keep their order.
template <class T, class TimeOf>
void sort_newest_first(std::vector<T>& items, TimeOf time_of) {
  std::vector<std::pair<TimeOrderKey, T>> keyed;
  keyed.reserve(items.size());
  for (T& item : items) {
    TimeOrderKey key = time_order_key(time_of(item));
    keyed.emplace_back(std::move(key), std::move(item));
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return sorts_before(a.first, b.first); });
  for (std::size_t i = 0; i < items.size(); ++i) items[i] = std::move(keyed[i].second);
}

}  // namespace quarrow::automation
