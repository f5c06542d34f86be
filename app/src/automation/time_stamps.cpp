/*
 * Turns stored time texts into clock instants, writes instants as RFC 3339 text and orders texts
 * newest first. read_time_stamp tries RFC 3339 before the old local form; time_order_key builds on
 * it, and sorts_before compares the keys.
 */
#include "automation/time_stamps.hpp"

#include <chrono>
#include <ctime>
#include <limits>

#include "records/record_helpers.hpp"

namespace quarrow::automation {

namespace {

SystemTime clamp_to_clock(std::int64_t seconds, std::uint32_t nanos) {
  // The whole seconds that fit in 64-bit nanoseconds, 9223372036, less one, so that adding the
  // nanoseconds part cannot overflow.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000000000 - 1;
  if (seconds > kLimit) seconds = kLimit;
  if (seconds < -kLimit) seconds = -kLimit;
  return SystemTime(std::chrono::duration_cast<SystemTime::duration>(std::chrono::seconds(seconds) +
                                                                     std::chrono::nanoseconds(nanos)));
}

// "%Y-%m-%d %H:%M:%S" in local time, as older records were written.
std::optional<SystemTime> read_local_clock_text(std::string_view text) {
  auto parsed = parse_date_and_clock(text);
  // Second 60 is refused, as mktime would roll it into the next minute.
  if (!parsed || parsed->second == 60) return std::nullopt;
  const Rfc3339Parts& p = *parsed;
  std::tm tm{};
  tm.tm_year = p.year - 1900;
  tm.tm_mon = p.month - 1;
  tm.tm_mday = p.day;
  tm.tm_hour = p.hour;
  tm.tm_min = p.minute;
  tm.tm_sec = p.second;
  // A negative value lets mktime work out whether daylight saving applies.
  tm.tm_isdst = -1;
  tm.tm_wday = -1;  // mktime sets it only when it succeeds
  std::time_t t = std::mktime(&tm);
  // A result of -1 is no sure sign of failure: it is also the second before the epoch.
  if (tm.tm_wday == -1) return std::nullopt;
  return clamp_to_clock(static_cast<std::int64_t>(t), 0);
}

}  // namespace

std::optional<SystemTime> read_time_stamp(std::string_view text) {
  if (auto parts = parse_rfc3339(text)) return clamp_to_clock(unix_seconds_of(*parts), parts->nanos);
  return read_local_clock_text(text);
}

std::string time_stamp_text(SystemTime t) { return rfc3339_utc_numeric(t); }

std::string now_time_stamp() { return now_rfc3339_utc_numeric(); }

std::string local_time_stamp_text(SystemTime t) { return rfc3339_local_nanos(t); }

std::optional<std::string> normalize_optional_timestamp(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  std::string trimmed = records::trim_unicode_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  // Only RFC 3339 is taken here; the old local form, which read_time_stamp accepts, comes back
  // absent.
  auto parts = parse_rfc3339(trimmed);
  if (!parts) return std::nullopt;
  return format_rfc3339_parts(*parts);
}

TimeOrderKey time_order_key(std::string_view text) {
  auto instant = read_time_stamp(text);
  if (instant) return {instant, {}};
  return {std::nullopt, std::string(text)};
}

bool sorts_before(const TimeOrderKey& a, const TimeOrderKey& b) {
  if (a.instant && b.instant) return *a.instant > *b.instant;
  // Exactly one is readable, and it goes first whichever way round the two are passed. Equal keys
  // answer false both ways, as a sort's ordering must.
  if (a.instant || b.instant) return a.instant.has_value();
  return a.text > b.text;
}

}  // namespace quarrow::automation
