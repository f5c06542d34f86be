#pragma once
// The time texts of the records: local clock texts, RFC 3339 local with offset,
// RFC 3339 UTC, and backup stamps.

#include <chrono>
#include <cstdint>
#include <string>

namespace quarrow {

using SystemTime = std::chrono::system_clock::time_point;

// strftime of local time, e.g. "%Y-%m-%d %H:%M:%S", "%H:%M", "%Y%m%d-%H%M%S".
std::string format_local(SystemTime t, const char* pattern);
std::string now_local(const char* pattern);
// "2026-12-15T19:24:17.123456+01:00"
std::string rfc3339_local(SystemTime t);
std::string now_rfc3339_local();
// "2026-12-15T18:24:17.123456Z"
std::string rfc3339_utc(SystemTime t);
std::string now_rfc3339_utc();
std::int64_t unix_millis(SystemTime t);
std::int64_t now_unix_millis();

}  // namespace quarrow
