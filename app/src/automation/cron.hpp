#pragma once
// Cron schedules: the one parser of the cron expressions of jobs and workflows,
// and the fire times they give in the local wall-clock time (TZ honoured).
//
// Dialect: one of "@yearly", "@monthly", "@weekly", "@daily", "@hourly"; or five
// fields (minute hour day-of-month month day-of-week), six (seconds first) or
// seven (seconds first, year last) separated by white space. A field is "*", a
// number, a range "a-b", a step ("*/n", "a-b/n", "a/n" meaning a to the end), or
// a list of those joined by ","; months and week days also take their
// three-letter English names in any letter case; the week day runs 0-7 with 0
// and 7 Sunday; "?" alone stands for "*" in the two day fields; years run
// 1970-2099. When both day fields are restricted (neither covers all its
// values) a day matching either fires. "L", "W" and "#" are not part of it.
//
// Daylight saving as the ISC cron daemon handles it: a schedule with a fixed
// minute and hour fires once in a repeated hour (the first time round) and, for
// a time the clocks skip, right after the skip; one with "*" or a step in its
// minute or hour field follows the real clock in both.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"
#include "platform/time_text.hpp"

namespace quarrow::automation {

// What the parser says about every expression it refuses.
inline constexpr std::string_view kCronParserError = "Invalid expression: Invalid cron expression.";

class CronSchedule {
 public:
  static Expected<CronSchedule> parse(std::string_view expression);

  // The first fire time strictly after `after`, or none within the search
  // bound: nine years ahead, or the last year of the year field.
  std::optional<SystemTime> next_after(SystemTime after) const;
  // Up to `count` fire times after `after`, ascending.
  std::vector<SystemTime> next_times(SystemTime after, std::size_t count) const;

 private:
  // Bit v - low of a field's range is set when the field takes the value v.
  using ValueSet = std::bitset<130>;
  enum Part { kSecond, kMinute, kHour, kDayOfMonth, kMonth, kDayOfWeek, kYear, kPartCount };

  CronSchedule() = default;
  bool takes(Part part, int value) const;
  bool day_matches(int year, unsigned month, unsigned day, unsigned weekday) const;
  std::optional<std::int64_t> first_second_of_day_from(std::int64_t second_of_day) const;
  // The first matching wall-clock time at or after `from` (seconds of a naive
  // calendar), within the search bound.
  std::optional<std::int64_t> next_wall_clock(std::int64_t from) const;
  bool is_second_pass(std::int64_t wall, int offset, std::int64_t instant) const;

  std::array<ValueSet, kPartCount> sets_{};
  bool has_year_ = false;
  bool day_of_month_restricted_ = false;
  bool day_of_week_restricted_ = false;
  // "*" or a step in the minute or hour field: no catch-up of skipped times,
  // and repeated times fire again.
  bool follows_real_clock_ = false;
};

}  // namespace quarrow::automation
