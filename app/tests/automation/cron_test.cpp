// The cron parser: the dialect it takes, the fire times it gives, daylight
// saving in Europe/Berlin as the ISC cron daemon handles it, and the bound on
// its search.

#include <chrono>

#include <gtest/gtest.h>

#include "automation/cron.hpp"
#include "automation_test_support.hpp"

namespace {

namespace qa = quarrow::automation;
using quarrow_test::at;
using quarrow_test::ScopedTimeZone;

// A refusal comes back as a single "refused: ..." text, so a mismatch prints the parser's message
// and can't be taken for an empty list. The fires are given as local time with offset, which tells
// apart the two 02:30s of an autumn change. The list is shorter than `count` when the schedule
// runs out.
std::vector<std::string> next_texts(const std::string& expression, const std::string& after,
                                    std::size_t count) {
  auto schedule = qa::CronSchedule::parse(expression);
  if (!schedule) return {"refused: " + schedule.error()};
  std::vector<std::string> texts;
  for (auto t : schedule->next_times(at(after), count)) texts.push_back(qa::local_time_stamp_text(t));
  return texts;
}

TEST(CronParse, TheDialect) {
  // Five fields start at minutes, six put seconds first, and seven add a year at the end, as in "0
  // 0 0 1 1 * 2030". Names may be in either case, blanks may be tabs or trail the line, and a
  // leading zero is fine.
  for (const char* good : {
           "* * * * *",
           "0 9 * * 1-5",
           "*/15 * * * *",
           "0 0/30 * * * *",
           "0 0 12 * * ? ",
           "0 0 12 ? * MON",
           "0 0 12 * * mon-FRI",
           "0 0 1 JAN,jul *",
           "5 4 * * sun",
           "0 0 * * 7",
           "0 0 * * 0-7",
           "0 0 1-31/2 * *",
           "0 0 0 1 1 * 2030",
           "0 0 0 1 1 * 1970-2099/10",
           "0 5/15 * * * *",
           "00 05 01 01 01 *",
           "@yearly",
           "@monthly",
           "@weekly",
           "@daily",
           "@hourly",
           "1,2,3-5,*/20 * * * *",
           "0\t0\t*\t*\t*",
       }) {
    EXPECT_TRUE(qa::CronSchedule::parse(good).ok()) << good;
  }
  // Many of these sit just past a limit that the list above reaches: weekday 8 against 7, the year
  // 2100 against 2099, five digits against "00". "?" is refused outside the two day fields, ranges
  // may not wrap round (30-10, FRI-MON), names have three letters, and the @ words are lower case
  // with nothing after them.
  for (const char* bad : {
           "",
           "* * * *",
           "* * * * * * * *",
           "61 * * * *",
           "60 * * * * *",
           "0 24 * * *",
           "0 0 0 * *",
           "0 0 32 * *",
           "0 0 * 13 *",
           "0 0 * * 8",
           "30-10 * * * *",
           "*/0 * * * *",
           "1,,2 * * * *",
           "1, * * * *",
           "0 0 L * *",
           "0 0 15W * *",
           "0 0 * * 1#2",
           "0 0 * * 5L",
           "? * * * *",
           "0 0 * ? *",
           "0 0 1 * * * 1969",
           "0 0 1 * * * 2100",
           "0 0 * * monday",
           "0 0 * * FRI-MON",
           "0 0 * jan-dec/0 *",
           "@daily 1",
           "@Daily",
           "@annually",
           "@reboot",
           "-1 * * * *",
           "1-2-3 * * * *",
           "*/5/2 * * * *",
           "/5 * * * *",
           "*-5 * * * *",
           "5- * * * *",
           "00005 * * * *",
           "0 0 * * 1\xe3\x80\x80",
           "\xc3\xa9 * * * *",
       }) {
    auto parsed = qa::CronSchedule::parse(bad);
    // An assertion, because the next line reads the error, which exists only for a refused
    // expression.
    ASSERT_FALSE(parsed.ok()) << bad;
    // One message serves every refusal; it doesn't say which field was wrong.
    EXPECT_EQ(parsed.error(), "Invalid expression: Invalid cron expression.") << bad;
  }
}

TEST(CronNext, FieldsYearsAndTheSearchBound) {
  // In UTC no fire is moved by a clock change, so these rows show the field matching alone.
  ScopedTimeZone zone("UTC");
  using V = std::vector<std::string>;
  // Seconds first in six and seven fields; fire times are strictly after the instant.
  EXPECT_EQ(next_texts("*/20 0 9 * * *", "2025-06-02T09:00:20Z", 3),
            (V{"2025-06-02T09:00:40+00:00", "2025-06-03T09:00:00+00:00", "2025-06-03T09:00:20+00:00"}));
  // Five fields imply second 0. The instant is 100 ms before 09:00:00, and that fire must still be
  // found: rounding the instant up to a whole second first would lose it, since fires are strictly
  // later.
  EXPECT_EQ(next_texts("0 9 * * *", "2025-06-02T08:59:59.900Z", 2),
            (V{"2025-06-02T09:00:00+00:00", "2025-06-03T09:00:00+00:00"}));
  // "?" stands for "*"; either restricted day field fires.
  EXPECT_EQ(next_texts("0 0 12 ? * MON", "2025-06-01T00:00:00Z", 2),
            (V{"2025-06-02T12:00:00+00:00", "2025-06-09T12:00:00+00:00"}));
  // 6 and 20 June 2025 are Fridays but not the 13th, so the weekday alone is enough. 13 June
  // matches both fields and is listed once.
  EXPECT_EQ(next_texts("0 0 13 * 5", "2025-06-01T00:00:00Z", 3),
            (V{"2025-06-06T00:00:00+00:00", "2025-06-13T00:00:00+00:00", "2025-06-20T00:00:00+00:00"}));
  // A year field, its last year, and years already past.
  EXPECT_EQ(next_texts("0 0 12 29 2 * 2096", "2025-01-01T00:00:00Z", 3), (V{"2096-02-29T12:00:00+00:00"}));
  // Three fires are asked for and two come back, because the list ends with the last year named.
  EXPECT_EQ(next_texts("0 30 6 1 1 * 2026,2028", "2025-01-01T00:00:00Z", 3),
            (V{"2026-01-01T06:30:00+00:00", "2028-01-01T06:30:00+00:00"}));
  // An expression whose years are over still parses; it gives an empty list, not a refusal.
  EXPECT_EQ(next_texts("0 0 0 1 1 * 2020", "2025-01-01T00:00:00Z", 1), V{});
  // 29 February across a century that skips it.
  EXPECT_EQ(next_texts("0 0 0 29 2 *", "2097-03-01T00:00:00Z", 1), (V{"2104-02-29T00:00:00+00:00"}));
  // Each field is within its range, so the parser accepts a date that no year has. The search has
  // to give up by itself and return nothing.
  EXPECT_EQ(next_texts("0 0 0 30 2 *", "2025-01-01T00:00:00Z", 1), V{});
  // The same for day 31 in the four months that have 30 days.
  EXPECT_EQ(next_texts("0 0 31 4,6,9,11 *", "2025-01-01T00:00:00Z", 1), V{});
  // Day-of-week 7 and 0 are both Sunday; a step from a value runs to the end.
  EXPECT_EQ(next_texts("0 0 * * 7", "2025-06-01T00:00:00Z", 1),
            next_texts("0 0 * * 0", "2025-06-01T00:00:00Z", 1));
  // "50/5" in the minute field means 50 and 55. From 23:52 only 55 is left on that day, and the
  // next match is a year later.
  EXPECT_EQ(next_texts("0 50/5 23 31 12 *", "2025-12-31T23:52:00Z", 3),
            (V{"2025-12-31T23:55:00+00:00", "2026-12-31T23:50:00+00:00", "2026-12-31T23:55:00+00:00"}));
}

// Europe/Berlin 2025: clocks go from 02:00 to 03:00 on 30 March and from 03:00
// back to 02:00 on 26 October.
TEST(CronNext, DaylightSavingAsTheIscDaemon) {
  ScopedTimeZone zone("Europe/Berlin");
  struct Row {
    const char* expression;
    const char* after;
    std::vector<std::string> fires;
  };
  // Whether a time is fixed depends on the minute and hour fields, not on seconds. "* 30 2 * * *"
  // is fixed: in spring it gives one fire at 03:00, not sixty, and in autumn it ends at 02:30:59
  // of the first pass. "0 * 2 * * *" has "*" for minutes and gets nothing on the day of the skip.
  // Several fixed times in the skipped hour share one fire: 02:00 and 02:30 both become the single
  // 03:00.
  const Row rows[] = {
      // Spring: a fixed time in the skipped hour fires right after it, once.
      {"0 30 2 * * *",
       "2025-03-29T12:00:00+01:00",
       {"2025-03-30T03:00:00+02:00", "2025-03-31T02:30:00+02:00"}},
      {"30 2 * * *", "2025-03-29T12:00:00+01:00", {"2025-03-30T03:00:00+02:00", "2025-03-31T02:30:00+02:00"}},
      {"0 0,30 2 * * *",
       "2025-03-30T00:00:00+01:00",
       {"2025-03-30T03:00:00+02:00", "2025-03-31T02:00:00+02:00", "2025-03-31T02:30:00+02:00"}},
      {"0 30 2,3 * * *",
       "2025-03-30T00:00:00+01:00",
       {"2025-03-30T03:00:00+02:00", "2025-03-30T03:30:00+02:00"}},
      {"* 30 2 * * *",
       "2025-03-30T01:00:00+01:00",
       {"2025-03-30T03:00:00+02:00", "2025-03-31T02:30:00+02:00"}},
      {"0 30 2 * * *", "2025-03-30T01:59:59+01:00", {"2025-03-30T03:00:00+02:00"}},
      {"0 59 1 * * *",
       "2025-03-30T00:00:00+01:00",
       {"2025-03-30T01:59:00+01:00", "2025-03-31T01:59:00+02:00"}},
      {"@daily", "2025-03-29T12:00:00+01:00", {"2025-03-30T00:00:00+01:00", "2025-03-31T00:00:00+02:00"}},
      // Spring: "*" or a step follows the real clock, so nothing falls in the skip.
      {"0 */30 * * * *",
       "2025-03-30T01:15:00+01:00",
       {"2025-03-30T01:30:00+01:00", "2025-03-30T03:00:00+02:00", "2025-03-30T03:30:00+02:00"}},
      {"@hourly",
       "2025-03-30T00:30:00+01:00",
       {"2025-03-30T01:00:00+01:00", "2025-03-30T03:00:00+02:00", "2025-03-30T04:00:00+02:00"}},
      {"0 * 2 * * *",
       "2025-03-30T01:58:30+01:00",
       {"2025-03-31T02:00:00+02:00", "2025-03-31T02:01:00+02:00"}},
      {"0 30 */2 * * *",
       "2025-03-30T00:00:00+01:00",
       {"2025-03-30T00:30:00+01:00", "2025-03-30T04:30:00+02:00"}},
      // Autumn: a fixed time in the repeated hour fires the first time round only.
      {"0 30 2 * * *",
       "2025-10-26T00:00:00+02:00",
       {"2025-10-26T02:30:00+02:00", "2025-10-27T02:30:00+01:00"}},
      {"0 30 2 * * *", "2025-10-26T02:10:00+01:00", {"2025-10-27T02:30:00+01:00"}},
      {"0 0 2 * * *",
       "2025-10-26T01:30:00+02:00",
       {"2025-10-26T02:00:00+02:00", "2025-10-27T02:00:00+01:00"}},
      {"* 30 2 * * *",
       "2025-10-26T02:30:58+02:00",
       {"2025-10-26T02:30:59+02:00", "2025-10-27T02:30:00+01:00"}},
      {"0 0 3 * * *",
       "2025-10-26T01:00:00+02:00",
       {"2025-10-26T03:00:00+01:00", "2025-10-27T03:00:00+01:00"}},
      // Autumn: "*" or a step fires in both passes.
      {"0 */30 * * * *",
       "2025-10-26T01:45:00+02:00",
       {"2025-10-26T02:00:00+02:00", "2025-10-26T02:30:00+02:00", "2025-10-26T02:00:00+01:00",
        "2025-10-26T02:30:00+01:00", "2025-10-26T03:00:00+01:00"}},
      {"@hourly",
       "2025-10-26T01:30:00+02:00",
       {"2025-10-26T02:00:00+02:00", "2025-10-26T02:00:00+01:00", "2025-10-26T03:00:00+01:00"}},
      {"0 30 2 * * *", "2025-10-26T02:40:00+02:00", {"2025-10-27T02:30:00+01:00"}},
  };
  for (const Row& r : rows) {
    // The length of the expected list is also the number of fires asked for, so a row checks
    // nothing beyond its last entry.
    EXPECT_EQ(next_texts(r.expression, r.after, r.fires.size() + 0), r.fires)
        << r.expression << " after " << r.after;
  }
}

TEST(CronNext, LocalTimeFollowsTz) {
  using V = std::vector<std::string>;
  {
    // The inner block ends the Tokyo zone before New York is set below.
    ScopedTimeZone zone("Asia/Tokyo");
    // 00:30 UTC on Friday 6 June is 09:30 in Tokyo, already past nine, so the next weekday fire is
    // Monday the 9th.
    EXPECT_EQ(next_texts("0 9 * * 1-5", "2025-06-06T00:30:00Z", 2),
              (V{"2025-06-09T09:00:00+09:00", "2025-06-10T09:00:00+09:00"}));
  }
  ScopedTimeZone zone("America/New_York");
  // The same instant is still Thursday evening, 20:30, in New York, so Friday's 09:00 lies ahead.
  EXPECT_EQ(next_texts("0 9 * * 1-5", "2025-06-06T00:30:00Z", 1), (V{"2025-06-06T09:00:00-04:00"}));
}

}  // namespace
