#pragma once
// Shared by the automation tests: a scoped local time zone and instants written
// as RFC 3339 text.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "automation/time_stamps.hpp"
#include "support/scoped_env.hpp"

namespace quarrow_test {

// Sets TZ for the scope; the C library reads it again on both ends.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone) : env_("TZ", zone) { ::tzset(); }

 private:
  // Members end in reverse order: TZ is restored first, then read again.
  struct Reread {
    ~Reread() { ::tzset(); }
  } reread_;
  ScopedEnv env_;
};

// One word through one normaliser.
struct WordCase {
  std::string (*normalize)(std::string_view);
  const char* in;
  const char* out;
};

inline void check_words(const std::vector<WordCase>& cases) {
  for (const WordCase& c : cases) EXPECT_EQ(c.normalize(c.in), c.out) << "[" << c.in << "]";
}

inline quarrow::SystemTime at(const std::string& text) {
  auto t = quarrow::automation::read_time_stamp(text);
  EXPECT_TRUE(t.has_value()) << text;
  return t.value_or(quarrow::SystemTime{});
}

}  // namespace quarrow_test
