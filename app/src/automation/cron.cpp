/*
 * Parses cron expressions into one bit set per field and walks local time to find when they next
 * fire. The walk in next_after turns an instant into wall-clock seconds with the UTC offset in
 * force, lets next_wall_clock search the calendar, then checks whether the offset changes before
 * the candidate. If it does, the walk either fires at the change or searches again from there, so
 * the calendar search itself never deals with daylight saving. The parsing helpers refuse text by
 * throwing Rejected, which CronSchedule::parse turns into an Error.
 */
#include "automation/cron.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>
#include <string>

#include "platform/ascii_text.hpp"

namespace quarrow::automation {

namespace {

// `day_field` marks the two fields that accept "?".
struct FieldRange {
  int low;
  int high;
  const char* const* names;  // names[i] is the value low + i
  int name_count;
  bool day_field;
};

constexpr const char* kMonthNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                       "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr const char* kWeekdayNames[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

// The order must match CronSchedule::Part, because both are indexed by field position. Years 1970
// to 2099 are 130 values, exactly the width of the bit sets, so a wider range needs a wider set.
constexpr FieldRange kRanges[] = {
    {0, 59, nullptr, 0, false},      {0, 59, nullptr, 0, false},      {0, 23, nullptr, 0, false},
    {1, 31, nullptr, 0, true},       {1, 12, kMonthNames, 12, false}, {0, 7, kWeekdayNames, 7, true},
    {1970, 2099, nullptr, 0, false},
};

// 29 February can be eight years away (2096 to 2104).
constexpr int kYearsAhead = 9;
// Offset changes closer together than this are not looked for.
constexpr std::int64_t kOffsetProbeSeconds = 6 * 3600;
constexpr int kMaxWalkSteps = 100000;
// The largest count of seconds whose nanoseconds still fit in 64 bits, less one as a margin.
constexpr std::int64_t kClockLimitSeconds = std::numeric_limits<std::int64_t>::max() / 1000000000 - 1;

struct Rejected {};

int parse_value(std::string_view text, const FieldRange& range) {
  if (text.empty()) throw Rejected{};
  if (text[0] >= '0' && text[0] <= '9') {
    // Four digits are enough for a year and keep `value` far from overflow. Leading zeros pass, so
    // "05" is 5.
    if (text.size() > 4) throw Rejected{};
    int value = 0;
    for (char c : text) {
      if (c < '0' || c > '9') throw Rejected{};
      value = value * 10 + (c - '0');
    }
    if (value < range.low || value > range.high) throw Rejected{};
    return value;
  }
  if (text.size() == 3) {
    const std::string word{ascii_lower(text[0]), ascii_lower(text[1]), ascii_lower(text[2])};
    // Fields without names have a count of 0, so their null `names` is not read and any word is
    // refused.
    for (int i = 0; i < range.name_count; ++i) {
      if (word == range.names[i]) return range.low + i;
    }
  }
  throw Rejected{};
}

int parse_step(std::string_view text) {
  if (text.empty() || text.size() > 4) throw Rejected{};
  int step = 0;
  for (char c : text) {
    if (c < '0' || c > '9') throw Rejected{};
    step = step * 10 + (c - '0');
  }
  // A step of 0 would keep the loop in parse_element from ever ending.
  if (step == 0) throw Rejected{};
  return step;
}

// One element of a list: "*", "a", "a-b", each optionally followed by "/n".
void parse_element(std::string_view text, const FieldRange& range, std::bitset<130>& set) {
  std::string_view base = text;
  int step = 1;
  bool stepped = false;
  if (auto slash = text.find('/'); slash != std::string_view::npos) {
    base = text.substr(0, slash);
    step = parse_step(text.substr(slash + 1));
    stepped = true;
  }
  int first = range.low;
  int last = range.high;
  if (base != "*") {
    if (auto dash = base.find('-'); dash != std::string_view::npos) {
      first = parse_value(base.substr(0, dash), range);
      last = parse_value(base.substr(dash + 1), range);
      if (first > last) throw Rejected{};
    } else {
      first = parse_value(base, range);
      // In the minute field "10/20" runs to the end and gives 10, 30 and 50, while plain "10"
      // gives 10 alone.
      last = stepped ? range.high : first;
    }
  }
  for (int v = first; v <= last; v += step) set.set(static_cast<std::size_t>(v - range.low));
}

std::bitset<130> parse_field(std::string_view text, const FieldRange& range) {
  std::bitset<130> set;
  // The whole field has to be "?"; inside a list it reaches parse_value and is refused.
  if (range.day_field && text == "?") text = "*";
  std::size_t start = 0;
  while (true) {
    std::size_t comma = text.find(',', start);
    std::string_view element =
        text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
    // Empty elements, as in "1,,2" or after a trailing comma, are passed on too, and parse_value
    // refuses them.
    parse_element(element, range, set);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return set;
}

// The fields are views into `text`, which must outlive them.
std::vector<std::string_view> split_fields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (i < text.size()) {
    while (i < text.size() && space(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !space(text[i])) ++i;
    if (i > start) fields.push_back(text.substr(start, i - start));
  }
  return fields;
}

std::string_view shorthand(std::string_view text) {
  if (text == "@yearly") return "0 0 0 1 1 *";
  if (text == "@monthly") return "0 0 0 1 * *";
  if (text == "@weekly") return "0 0 0 * * 0";
  if (text == "@daily") return "0 0 0 * * *";
  if (text == "@hourly") return "0 0 * * * *";
  return {};
}

// Judged by the text and not by the values: "0-59" covers every minute yet counts as fixed.
bool clock_field_follows_real_clock(std::string_view field) {
  return field.find('*') != std::string_view::npos || field.find('/') != std::string_view::npos;
}

// Rounds down where C++ division rounds toward zero, so second -1 falls on day -1 and not on day
// 0. Times before 1970 need this.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

int offset_at(std::int64_t instant) { return local_offset_seconds(instant); }

// The first instant in (from, to] whose offset differs from `offset`.
std::optional<std::int64_t> first_offset_change(std::int64_t from, std::int64_t to, int offset) {
  std::int64_t lo = from;
  while (lo < to) {
    std::int64_t hi = std::min(to, lo + kOffsetProbeSeconds);
    if (offset_at(hi) != offset) {
      // Bisects between a second that still has `offset` at `lo` and one that differs at `hi`,
      // until they are neighbours and `hi` is the first changed second.
      while (hi - lo > 1) {
        std::int64_t mid = lo + (hi - lo) / 2;
        (offset_at(mid) != offset ? hi : lo) = mid;
      }
      return hi;
    }
    lo = hi;
  }
  return std::nullopt;
}

std::optional<SystemTime> to_clock(std::int64_t seconds) {
  // Has to come before the cast, which would overflow on a clock with a fine tick.
  if (seconds > kClockLimitSeconds || seconds < -kClockLimitSeconds) return std::nullopt;
  return SystemTime(std::chrono::duration_cast<SystemTime::duration>(std::chrono::seconds(seconds)));
}

}  // namespace

Expected<CronSchedule> CronSchedule::parse(std::string_view expression) {
  std::vector<std::string_view> fields = split_fields(expression);
  if (fields.size() == 1 && !shorthand(fields[0]).empty()) fields = split_fields(shorthand(fields[0]));
  // Five fields have no seconds. Putting "0" in front lines the rest up with Part, which the
  // indexing below depends on.
  if (fields.size() == 5) fields.insert(fields.begin(), "0");
  if (fields.size() != 6 && fields.size() != 7) return Error{std::string(kCronParserError)};
  CronSchedule schedule;
  try {
    for (std::size_t i = 0; i < fields.size(); ++i) schedule.sets_[i] = parse_field(fields[i], kRanges[i]);
  } catch (const Rejected&) {
    return Error{std::string(kCronParserError)};
  }
  schedule.has_year_ = fields.size() == 7;
  ValueSet& weekdays = schedule.sets_[kDayOfWeek];
  // Sunday may be written 0 or 7, but day_matches asks only for 0 to 6. The fold must precede the
  // count below: "*" sets eight bits here and has to come out as seven.
  if (weekdays.test(7)) {
    weekdays.reset(7);
    weekdays.set(0);
  }
  // Coverage decides, not spelling, so "1-31" is as unrestricted as "*".
  schedule.day_of_month_restricted_ = schedule.sets_[kDayOfMonth].count() != 31;
  schedule.day_of_week_restricted_ = weekdays.count() != 7;
  schedule.follows_real_clock_ =
      clock_field_follows_real_clock(fields[kMinute]) || clock_field_follows_real_clock(fields[kHour]);
  return schedule;
}

bool CronSchedule::takes(Part part, int value) const {
  const int index = value - kRanges[part].low;
  // The bounds test also keeps bitset::test from throwing, for example on year 2100, whose index
  // is 130.
  return index >= 0 && index <= kRanges[part].high - kRanges[part].low &&
         sets_[part].test(static_cast<std::size_t>(index));
}

bool CronSchedule::day_matches(int year, unsigned month, unsigned day, unsigned weekday) const {
  if (has_year_ && !takes(kYear, year)) return false;
  if (!takes(kMonth, static_cast<int>(month))) return false;
  const bool by_day = takes(kDayOfMonth, static_cast<int>(day));
  const bool by_weekday = takes(kDayOfWeek, static_cast<int>(weekday));
  // With both restricted, day 13 and weekday 5 match every 13th and every Friday. Otherwise at
  // least one set is full, and requiring both leaves the decision to the other.
  if (day_of_month_restricted_ && day_of_week_restricted_) return by_day || by_weekday;
  return by_day && by_weekday;
}

std::optional<std::int64_t> CronSchedule::first_second_of_day_from(std::int64_t second_of_day) const {
  const int hour0 = static_cast<int>(second_of_day / 3600);
  const int minute0 = static_cast<int>(second_of_day / 60 % 60);
  const int second0 = static_cast<int>(second_of_day % 60);
  for (int h = hour0; h < 24; ++h) {
    if (!takes(kHour, h)) continue;
    // The starting minute counts only within the starting hour, and the starting second only
    // within that same minute. From 10:15:30, a schedule for minute 0 and second 0 of every hour
    // finds nothing left in hour 10 and gives 11:00:00, or 39600.
    for (int m = h == hour0 ? minute0 : 0; m < 60; ++m) {
      if (!takes(kMinute, m)) continue;
      for (int s = (h == hour0 && m == minute0) ? second0 : 0; s < 60; ++s) {
        if (takes(kSecond, s)) return h * 3600 + m * 60 + s;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::int64_t> CronSchedule::next_wall_clock(std::int64_t from) const {
  using namespace std::chrono;
  const std::int64_t first_day = floor_div(from, 86400);
  sys_days day{days{first_day}};
  const int start_year = static_cast<int>(year_month_day{day}.year());
  int last_year = start_year + kYearsAhead;
  if (has_year_) {
    // The highest year set in the year field ends the search, which may be before the starting
    // year and then gives none at once.
    last_year = kRanges[kYear].low - 1;
    for (int y = kRanges[kYear].high; y >= kRanges[kYear].low; --y) {
      if (takes(kYear, y)) {
        last_year = y;
        break;
      }
    }
  }
  while (true) {
    const year_month_day date{day};
    const int y = static_cast<int>(date.year());
    if (y > last_year) return std::nullopt;
    if (has_year_ && !takes(kYear, y)) {
      // Jumps to 1 January of the next year instead of trying each day.
      day = sys_days{date.year() / 1 / 1 + years{1}};
      continue;
    }
    if (!takes(kMonth, static_cast<int>(static_cast<unsigned>(date.month())))) {
      // Adding a month to December carries into the next year.
      day = sys_days{(date.year() / date.month() + months{1}) / 1};
      continue;
    }
    const std::int64_t day_number = day.time_since_epoch().count();
    if (day_matches(y, static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                    weekday{day}.c_encoding())) {
      // Only the first day starts part-way through; later ones are searched from midnight.
      const std::int64_t from_second = day_number == first_day ? from - first_day * 86400 : 0;
      if (auto second = first_second_of_day_from(from_second)) return day_number * 86400 + *second;
    }
    day += days{1};
  }
}

// Whether the wall-clock time `wall`, reached at `instant` with `offset`, was
// already passed once before the clocks went back.
bool CronSchedule::is_second_pass(std::int64_t wall, int offset, std::int64_t instant) const {
  const int earlier_offset = offset_at(instant - 86400);
  // Say the offset drops from 7200 to 3600 at instant 3600. Wall time 02:30 is 9000, reached now
  // at instant 5400; with the earlier offset it was reached at 1800, when 7200 was still in force,
  // so this is the second pass.
  if (earlier_offset <= offset) return false;
  const std::int64_t first_pass = wall - earlier_offset;
  return first_pass < instant && offset_at(first_pass) == earlier_offset;
}

std::optional<SystemTime> CronSchedule::next_after(SystemTime after) const {
  ::tzset();
  // Fire times are whole seconds; the walk looks for the first one at or after `from`.
  std::int64_t from = std::chrono::floor<std::chrono::seconds>(after).time_since_epoch().count() + 1;
  int offset = offset_at(from);
  // `from` may be the very instant the clocks skip forward.
  if (const int before = offset_at(from - 1); !follows_real_clock_ && offset > before) {
    // Wall times from `from + before` up to `from + offset` are the skipped ones. The loop below
    // starts with the new offset and would not see them.
    if (auto wall = next_wall_clock(from + before); wall && *wall < from + offset) return to_clock(from);
  }
  for (int step = 0; step < kMaxWalkSteps; ++step) {
    offset = offset_at(from);
    const auto wall = next_wall_clock(from + offset);
    if (!wall) return std::nullopt;
    const std::int64_t instant = *wall - offset;
    const auto change = first_offset_change(from, instant, offset);
    if (!change) {
      if (!follows_real_clock_ && is_second_pass(*wall, offset, instant)) {
        // The first pass has already had its turn, so the search goes on one second later.
        from = instant + 1;
        continue;
      }
      return to_clock(instant);
    }
    // A fixed time that the clocks skip fires as soon as the skip is over.
    const int next_offset = offset_at(*change);
    // Say the offset rises from 3600 to 7200 at instant 3600. Wall times 7200 to 10799 do not
    // exist, so a fixed 02:30, or 9000, fires at the change, when clocks show 03:00.
    if (!follows_real_clock_ && next_offset > offset && *wall < *change + next_offset)
      return to_clock(*change);
    // The candidate was worked out with an offset that no longer holds there. The search resumes
    // at the change itself, not after it, because that second may match.
    from = *change;
  }
  return std::nullopt;
}

std::vector<SystemTime> CronSchedule::next_times(SystemTime after, std::size_t count) const {
  std::vector<SystemTime> times;
  while (times.size() < count) {
    auto next = next_after(after);
    if (!next) break;
    times.push_back(*next);
    // next_after gives a strictly later time, so feeding it back yields ascending times without
    // repeats.
    after = *next;
  }
  return times;
}

}  // namespace quarrow::automation
