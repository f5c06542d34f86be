#pragma once
// The time texts of the records: local clock texts, RFC 3339 local with offset
// and in UTC, and backup stamps.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarrow {

using SystemTime = std::chrono::system_clock::time_point;

// strftime of local time, e.g. "%Y-%m-%d %H:%M:%S", "%H:%M", "%Y%m%d-%H%M%S".
std::string format_local(SystemTime t, const char* pattern);
std::string now_local(const char* pattern);
// RFC 3339 in local time with its offset, to the microsecond:
// "2026-12-15T19:24:17.123456+01:00".
std::string rfc3339_local_micros(SystemTime t);
std::string now_rfc3339_local_micros();
// RFC 3339 in UTC, to the microsecond: "2026-12-15T18:24:17.123456Z".
std::string rfc3339_utc_micros(SystemTime t);
std::string now_rfc3339_utc_micros();
// The page's own time texts (JavaScript's toISOString): "2026-12-15T18:24:17.123Z".
std::string iso_utc_millis(SystemTime t);
std::string now_iso_utc_millis();
// RFC 3339 in local time to the nanosecond, with the fraction as short as it
// stays exact (none, 3, 6 or 9 digits): "2026-12-15T19:24:17.120+01:00".
std::string rfc3339_local_nanos(SystemTime t);
std::string now_rfc3339_local_nanos();
std::int64_t unix_millis(SystemTime t);
std::int64_t now_unix_millis();

// The fields of an RFC 3339 text as written: wall-clock time at `offset_seconds`
// east of UTC. `second` may be 60 (a leap second).
struct Rfc3339Parts {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::uint32_t nanos = 0;
  int offset_seconds = 0;
};
// The numeric-offset form: "2026-12-15T18:24:17.500+00:00". The fraction only
// when it is not zero, with 3, 6 or 9 digits; the offset never as "Z".
std::string format_rfc3339_parts(const Rfc3339Parts& parts);
std::string rfc3339_at_offset(SystemTime t, int offset_seconds);
// UTC in that form: "2026-12-15T18:24:17+00:00".
std::string rfc3339_utc_numeric(SystemTime t);
std::string now_rfc3339_utc_numeric();
// Seconds east of UTC of the local time zone (TZ honoured) at that instant.
int local_offset_seconds(std::int64_t unix_seconds);

// Strict RFC 3339: YYYY-MM-DD, "T", "t" or one space, HH:MM:SS, an optional
// fraction of any length (read to nanoseconds), then "Z", "z" or +HH:MM/-HH:MM,
// and nothing after it. The date must exist; a second of 60 is a leap second.
std::optional<Rfc3339Parts> parse_rfc3339(std::string_view text);

// Whole seconds since the epoch of parsed parts (a leap second counts as the
// first second of the next minute).
std::int64_t unix_seconds_of(const Rfc3339Parts& parts);

// "%Y-%m-%d %H:%M:%S" exactly, without a zone (the offset is left 0).
std::optional<Rfc3339Parts> parse_date_and_clock(std::string_view text);

}  // namespace quarrow
