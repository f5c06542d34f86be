#include "automation/time_stamps.hpp"

#include <chrono>
#include <ctime>
#include <limits>

#include "records/record_helpers.hpp"

namespace quarrow::automation {

namespace {

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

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
  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
  void bump() { ++pos_; }
  bool at_end() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool valid_date(int year, int month, int day) {
  return std::chrono::year_month_day{std::chrono::year{year},
                                     std::chrono::month{static_cast<unsigned>(month)},
                                     std::chrono::day{static_cast<unsigned>(day)}}
      .ok();
}

std::int64_t days_of(int year, int month, int day) {
  using namespace std::chrono;
  return sys_days{std::chrono::year{year} / static_cast<int>(month) / static_cast<int>(day)}
      .time_since_epoch()
      .count();
}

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
  return valid_date(p.year, p.month, p.day) && p.hour <= 23 && p.minute <= 59 && p.second <= 60;
}

SystemTime clamp_to_clock(std::int64_t seconds, std::uint32_t nanos) {
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000000000 - 1;
  if (seconds > kLimit) seconds = kLimit;
  if (seconds < -kLimit) seconds = -kLimit;
  return SystemTime(std::chrono::duration_cast<SystemTime::duration>(std::chrono::seconds(seconds) +
                                                                     std::chrono::nanoseconds(nanos)));
}

// "%Y-%m-%d %H:%M:%S" in local time, as older records were written.
std::optional<SystemTime> read_local_clock_text(std::string_view text) {
  Scanner s(text);
  Rfc3339Parts p;
  if (!date_and_clock(s, p, false) || !s.at_end() || p.second == 60) return std::nullopt;
  std::tm tm{};
  tm.tm_year = p.year - 1900;
  tm.tm_mon = p.month - 1;
  tm.tm_mday = p.day;
  tm.tm_hour = p.hour;
  tm.tm_min = p.minute;
  tm.tm_sec = p.second;
  tm.tm_isdst = -1;
  tm.tm_wday = -1;  // mktime sets it only when it succeeds
  std::time_t t = std::mktime(&tm);
  if (tm.tm_wday == -1) return std::nullopt;
  return clamp_to_clock(static_cast<std::int64_t>(t), 0);
}

}  // namespace

std::optional<Rfc3339Parts> parse_rfc3339(std::string_view text) {
  Scanner s(text);
  Rfc3339Parts p;
  if (!date_and_clock(s, p, true)) return std::nullopt;
  if (s.literal('.')) {
    int digit = 0;
    std::size_t count = 0;
    while (s.digits(1, digit)) {
      if (count < 9) p.nanos = p.nanos * 10 + static_cast<std::uint32_t>(digit);
      ++count;
    }
    if (count == 0) return std::nullopt;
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
    p.offset_seconds = (hours * 3600 + minutes * 60) * (zone == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  if (!s.at_end()) return std::nullopt;
  return p;
}

std::int64_t unix_seconds_of(const Rfc3339Parts& p) {
  return days_of(p.year, p.month, p.day) * 86400 + p.hour * 3600 + p.minute * 60 + p.second -
         p.offset_seconds;
}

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
  if (a.instant || b.instant) return a.instant.has_value();
  return a.text > b.text;
}

}  // namespace quarrow::automation
