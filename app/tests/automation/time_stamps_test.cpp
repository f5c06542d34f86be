// The RFC 3339 reader and writer of the automation records.

#include <chrono>

#include <gtest/gtest.h>

#include "automation/time_stamps.hpp"
#include "automation_test_support.hpp"
#include "support/time_bound.hpp"

namespace {

namespace qa = quarrow::automation;
using quarrow::SystemTime;
using quarrow_test::ScopedTimeZone;

// Pins how automation time stamps turn from text to instants and back, using fixed inputs and
// expected values. One table covers the rewriting of entered text; the later tests cover writing
// instants in UTC or local time, reading stored text, and the parsed parts. Several reads and
// writes share the same instant, so a wrong offset on either side shows up.
TEST(TimeStamps, NormaliseKeepsTheOffsetAndRewritesTheForm) {
  // A fraction is padded to 3, 6 or 9 digits, so .5 becomes .500 and .1234 becomes .123400; an
  // all-zero fraction vanishes and a tenth digit is dropped. Second 60 is accepted as a leap
  // second, 61 is not. An offset needs its colon and fewer than 24 hours.
  const std::pair<const char*, std::optional<std::string>> rows[] = {
      {"2026-03-01 08:00:00Z", "2026-03-01T08:00:00+00:00"},
      {"2026-03-01T08:00:00.5+08:00", "2026-03-01T08:00:00.500+08:00"},
      {"  2026-03-01t08:00:00z ", "2026-03-01T08:00:00+00:00"},
      {"2026-03-01T08:00:00.000+00:00", "2026-03-01T08:00:00+00:00"},
      {"2026-03-01T08:00:00.1234-05:30", "2026-03-01T08:00:00.123400-05:30"},
      {"2026-03-01T08:00:00.000000001Z", "2026-03-01T08:00:00.000000001+00:00"},
      {"2026-03-01T08:00:00.1234567891Z", "2026-03-01T08:00:00.123456789+00:00"},
      {"2024-02-29T23:59:59-00:00", "2024-02-29T23:59:59+00:00"},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60+00:00"},
      {"2026-02-30T08:00:00Z", std::nullopt},
      {"2025-02-29T08:00:00Z", std::nullopt},
      {"2026-03-01", std::nullopt},
      {"2026-03-01 08:00:00", std::nullopt},
      {"2026-03-01T24:00:00Z", std::nullopt},
      {"2026-03-01T08:60:00Z", std::nullopt},
      {"2026-03-01T08:00:61Z", std::nullopt},
      {"2026-03-01T08:00:00.Z", std::nullopt},
      {"2026-03-01T08:00:00+0800", std::nullopt},
      {"2026-03-01T08:00:00+24:00", std::nullopt},
      {"2026-03-01T08:00:00Z x", std::nullopt},
      {"2026-3-01T08:00:00Z", std::nullopt},
      {"2026-03-01  08:00:00Z", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(qa::normalize_optional_timestamp(std::string(in)), out) << in;
  EXPECT_EQ(qa::normalize_optional_timestamp(std::nullopt), std::nullopt);
}

TEST(TimeStamps, ProgramTimesAreUtcWithANumericOffset) {
  using namespace std::chrono;
  // The base has whole seconds, so each duration added below is the entire fraction and decides
  // the number of digits written.
  const SystemTime base = sys_days{year{2026} / 12 / 15} + hours{18} + minutes{24} + seconds{17};
  EXPECT_EQ(qa::time_stamp_text(base), "2026-12-15T18:24:17+00:00");
  EXPECT_EQ(qa::time_stamp_text(base + milliseconds{500}), "2026-12-15T18:24:17.500+00:00");
  EXPECT_EQ(qa::time_stamp_text(base + microseconds{123456}), "2026-12-15T18:24:17.123456+00:00");
  EXPECT_EQ(qa::time_stamp_text(base + nanoseconds{7}), "2026-12-15T18:24:17.000000007+00:00");
  // Before the epoch the seconds must round down: -1 ms is second -1 plus 999 ms, not second 0
  // with a negative fraction.
  EXPECT_EQ(qa::time_stamp_text(SystemTime{} - milliseconds{1}), "1969-12-31T23:59:59.999+00:00");

  const std::string now = qa::now_time_stamp();
  EXPECT_EQ(now.substr(now.size() - 6), "+00:00");
  auto read = qa::read_time_stamp(now);
  ASSERT_TRUE(read.has_value());
  // A stamp of another zone's clock read as UTC would be an hour or more off.
  EXPECT_LT(std::chrono::abs(system_clock::now() - *read), quarrow_test::half_of(hours{1}));
}

TEST(TimeStamps, StoredTextsOfAnyFormReadToTheirInstant) {
  // Set before any read, because texts without an offset depend on the zone. Berlin has different
  // summer and winter offsets, so both can be told apart from UTC.
  ScopedTimeZone zone("Europe/Berlin");
  using namespace std::chrono;
  const SystemTime noon_utc = sys_days{year{2025} / 7 / 1} + hours{12};
  EXPECT_EQ(qa::read_time_stamp("2025-07-01T12:00:00Z"), noon_utc);
  EXPECT_EQ(qa::read_time_stamp("2025-07-01T21:00:00+09:00"), noon_utc);
  EXPECT_EQ(qa::read_time_stamp("2025-07-01T12:00:00.25+00:00"), noon_utc + milliseconds{250});
  // The old local form, read in the local zone (summer: +02:00).
  EXPECT_EQ(qa::read_time_stamp("2025-07-01 14:00:00"), noon_utc);
  // Winter time is +01:00, so 13:00 is 12:00 UTC; July's +02:00 applied here would give 11:00.
  EXPECT_EQ(qa::read_time_stamp("2025-01-01 13:00:00"), sys_days{year{2025} / 1 / 1} + hours{12});
  EXPECT_EQ(qa::read_time_stamp("2025-07-01 14:00"), std::nullopt);
  EXPECT_EQ(qa::read_time_stamp("2025-02-30 14:00:00"), std::nullopt);
  EXPECT_EQ(qa::read_time_stamp("yesterday"), std::nullopt);
  // Far years are held at the ends of the clock and keep their order.
  EXPECT_LT(qa::read_time_stamp("0001-01-01T00:00:00Z"), qa::read_time_stamp("1900-01-01T00:00:00Z"));
  // A 64-bit nanosecond clock spans only about 1677 to 2262, so year 9999 would wrap if it were
  // not held at the end. An empty optional sorts below every value, so this comparison also needs
  // the far year to be read.
  EXPECT_GT(qa::read_time_stamp("9999-12-31T23:59:59Z"), qa::read_time_stamp("2200-01-01T00:00:00Z"));

  EXPECT_EQ(qa::local_time_stamp_text(noon_utc), "2025-07-01T14:00:00+02:00");
  EXPECT_EQ(qa::local_time_stamp_text(sys_days{year{2025} / 1 / 1} + hours{12}), "2025-01-01T13:00:00+01:00");
}

TEST(TimeStamps, PartsAndInstantsAgree) {
  auto parts = qa::parse_rfc3339("2026-03-01T08:00:00.5-01:30");
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->nanos, 500000000u);
  // The sign covers hours and minutes together: -(3600 + 1800) = -5400.
  EXPECT_EQ(parts->offset_seconds, -5400);
  // 08:00 at -01:30 is 09:30 UTC. The half second lives only in nanos, so the whole seconds are
  // equal.
  EXPECT_EQ(qa::unix_seconds_of(*parts), qa::unix_seconds_of(*qa::parse_rfc3339("2026-03-01T09:30:00Z")));
}

}  // namespace
