/*
 * Turns time points into text and RFC 3339 text back into numbers. The formatters split a time
 * into whole seconds and a fraction, get calendar fields from localtime_r or gmtime_r, and print
 * them at a fixed width. Parsing runs a Scanner over the text, first through the date and clock
 * that both parsers share, then through whatever each allows after it; unix_seconds_of turns the
 * resulting parts into a Unix time.
 */
#include "platform/time_text.hpp"

#include <chrono>
#include <ctime>

#include <fmt/format.h>

namespace quarrow {

namespace {

std::tm local_tm(std::time_t secs) {
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // Reads exactly `count` digits. On failure neither the position nor `out` changes, which lets
  // the fraction loop in parse_rfc3339 stop cleanly at the first non-digit.
  bool digits(std::size_t count, int& out) {
    if (pos_ + count > text_.size()) return false;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      char c = text_[pos_ + i];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    pos_ += count;
    out = value;
    return true;
  }
  bool literal(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  // The cast to unsigned char keeps a byte such as 0xFF from reading as -1, which means the end of
  // the text.
  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
  // Unchecked: call it only after peek has shown a character.
  void bump() { ++pos_; }
  bool at_end() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Knows month lengths and leap years: 2024-02-29 passes, 2023-02-29 does not.
bool valid_date(int year, int month, int day) {
  return std::chrono::year_month_day{std::chrono::year{year},
                                     std::chrono::month{static_cast<unsigned>(month)},
                                     std::chrono::day{static_cast<unsigned>(day)}}
      .ok();
}

// Days since 1970-01-01, negative before it: 1970-01-02 gives 1. The date must be valid.
std::int64_t days_of(int year, int month, int day) {
  using namespace std::chrono;
  return sys_days{std::chrono::year{year} / static_cast<int>(month) / static_cast<int>(day)}
      .time_since_epoch()
      .count();
}

// Stops right after the seconds and does not look at what follows, so the caller must check the
// rest of the text.
bool date_and_clock(Scanner& s, Rfc3339Parts& p, bool any_separator) {
  if (!s.digits(4, p.year) || !s.literal('-') || !s.digits(2, p.month) || !s.literal('-') ||
      !s.digits(2, p.day)) {
    return false;
  }
  int sep = s.peek();
  if (any_separator ? (sep != 'T' && sep != 't' && sep != ' ') : sep != ' ') return false;
  s.bump();
  if (!s.digits(2, p.hour) || !s.literal(':') || !s.digits(2, p.minute) || !s.literal(':') ||
      !s.digits(2, p.second)) {
    return false;
  }
  // Second 60 is let through for leap seconds; hour 24 is not.
  return valid_date(p.year, p.month, p.day) && p.hour <= 23 && p.minute <= 59 && p.second <= 60;
}

}  // namespace

std::string format_local(SystemTime t, const char* pattern) {
  std::tm tm = local_tm(std::chrono::system_clock::to_time_t(t));
  char buf[128];
  // strftime returns 0 when the result does not fit the buffer, so too long a text comes back
  // empty.
  std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

std::string now_local(const char* pattern) { return format_local(std::chrono::system_clock::now(), pattern); }

std::string rfc3339_local_micros(SystemTime t) {
  auto secs = std::chrono::system_clock::to_time_t(t);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count() % 1000000;
  if (micros < 0) micros += 1000000;
  std::tm tm = local_tm(secs);
  long offset = tm.tm_gmtoff;
  char sign = offset < 0 ? '-' : '+';
  // The sign is already taken, so the divisions work on a magnitude: -12600 prints as -03:30.
  if (offset < 0) offset = -offset;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}{}{:02}:{:02}", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros, sign, offset / 3600,
                     (offset % 3600) / 60);
}

std::string now_rfc3339_local_micros() { return rfc3339_local_micros(std::chrono::system_clock::now()); }

std::string rfc3339_utc_micros(SystemTime t) {
  auto secs = std::chrono::system_clock::to_time_t(t);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count() % 1000000;
  if (micros < 0) micros += 1000000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
}

std::string now_rfc3339_utc_micros() { return rfc3339_utc_micros(std::chrono::system_clock::now()); }

std::string iso_utc_millis(SystemTime t) {
  // Rounding down keeps the remainder in 0 to 999 before 1970 too: one millisecond before the
  // epoch is second -1 and 999 ms.
  const auto whole = std::chrono::floor<std::chrono::seconds>(t);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(t - whole).count();
  const auto secs = static_cast<std::time_t>(whole.time_since_epoch().count());
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
}

std::string now_iso_utc_millis() { return iso_utc_millis(std::chrono::system_clock::now()); }

std::string rfc3339_local_nanos(SystemTime t) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
  // The offset is the one in force at `t`, not now, so a summer time keeps its summer offset.
  return rfc3339_at_offset(t, local_offset_seconds(secs));
}

std::string now_rfc3339_local_nanos() { return rfc3339_local_nanos(std::chrono::system_clock::now()); }

std::int64_t unix_millis(SystemTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::int64_t now_unix_millis() { return unix_millis(std::chrono::system_clock::now()); }

std::string format_rfc3339_parts(const Rfc3339Parts& p) {
  std::string fraction;
  // Uses the shortest of no, three, six or nine digits that loses nothing: 500000000 gives .500,
  // 1500000 gives .001500 and 1 gives .000000001.
  if (p.nanos % 1000000 == 0) {
    if (p.nanos != 0) fraction = fmt::format(".{:03}", p.nanos / 1000000);
  } else if (p.nanos % 1000 == 0) {
    fraction = fmt::format(".{:06}", p.nanos / 1000);
  } else {
    fraction = fmt::format(".{:09}", p.nanos);
  }
  int offset = p.offset_seconds < 0 ? -p.offset_seconds : p.offset_seconds;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}{:02}:{:02}", p.year, p.month, p.day, p.hour,
                     p.minute, p.second, fraction, p.offset_seconds < 0 ? '-' : '+', offset / 3600,
                     (offset % 3600) / 60);
}

std::string rfc3339_at_offset(SystemTime t, int offset_seconds) {
  auto nanos_total = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  std::int64_t secs = nanos_total / 1000000000;
  std::int64_t nanos = nanos_total % 1000000000;
  // Division rounds toward zero, so a time before 1970 borrows a second: -1 ns becomes second -1
  // and 999999999 ns.
  if (nanos < 0) {
    nanos += 1000000000;
    --secs;
  }
  // Shifting the seconds first makes gmtime_r return the wall clock at that offset, whatever the
  // machine's own zone is.
  std::time_t wall = static_cast<std::time_t>(secs + offset_seconds);
  std::tm tm{};
  gmtime_r(&wall, &tm);
  return format_rfc3339_parts(Rfc3339Parts{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                           tm.tm_min, tm.tm_sec, static_cast<std::uint32_t>(nanos),
                                           offset_seconds});
}

std::string rfc3339_utc_numeric(SystemTime t) { return rfc3339_at_offset(t, 0); }

std::string now_rfc3339_utc_numeric() { return rfc3339_utc_numeric(std::chrono::system_clock::now()); }

int local_offset_seconds(std::int64_t unix_seconds) {
  return static_cast<int>(local_tm(static_cast<std::time_t>(unix_seconds)).tm_gmtoff);
}

std::optional<Rfc3339Parts> parse_rfc3339(std::string_view text) {
  Scanner s(text);
  Rfc3339Parts p;
  if (!date_and_clock(s, p, true)) return std::nullopt;
  if (s.literal('.')) {
    int digit = 0;
    std::size_t count = 0;
    while (s.digits(1, digit)) {
      // Digits past the ninth are read but dropped, so nanos stays below 10^9 and fits its type.
      if (count < 9) p.nanos = p.nanos * 10 + static_cast<std::uint32_t>(digit);
      ++count;
    }
    if (count == 0) return std::nullopt;
    // Scales a short fraction up to nanoseconds: .5 is read as 5 and multiplied by ten eight
    // times, giving 500000000.
    for (; count < 9; ++count) p.nanos *= 10;
  }
  int zone = s.peek();
  if (zone == 'Z' || zone == 'z') {
    s.bump();
    p.offset_seconds = 0;
  } else if (zone == '+' || zone == '-') {
    s.bump();
    int hours = 0, minutes = 0;
    if (!s.digits(2, hours) || !s.literal(':') || !s.digits(2, minutes) || hours > 23 || minutes > 59) {
      return std::nullopt;
    }
    // The sign covers the minutes as well: -03:30 is -12600.
    p.offset_seconds = (hours * 3600 + minutes * 60) * (zone == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  if (!s.at_end()) return std::nullopt;
  return p;
}

// The offset is subtracted because the parts hold local wall time: 1970-01-01T01:00:00+01:00 gives
// 0. The fraction is ignored, and a second of 60 counts as the first second of the next minute.
std::int64_t unix_seconds_of(const Rfc3339Parts& p) {
  return days_of(p.year, p.month, p.day) * 86400 + p.hour * 3600 + p.minute * 60 + p.second -
         p.offset_seconds;
}

std::optional<Rfc3339Parts> parse_date_and_clock(std::string_view text) {
  Scanner s(text);
  Rfc3339Parts p;
  // Only a space may separate date and clock here, and a fraction or zone after the seconds makes
  // the text invalid.
  if (!date_and_clock(s, p, false) || !s.at_end()) return std::nullopt;
  return p;
}

}  // namespace quarrow
