#pragma once
// Checks that need a user who cannot read a folder: as root every folder
// reads, so there the check runs as "nobody" in a child of the test.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace quarrow_test {

// `check` gives what it saw; the test fails unless that is `expected`.
inline void expect_as_nobody(const std::function<std::string()>& check, const std::string& expected) {
  if (::geteuid() != 0) {
    EXPECT_EQ(check(), expected);
    return;
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string got = "setuid failed";
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) got = check();
        std::fprintf(stderr, "%s\n", got.c_str());
        std::_Exit(got == expected ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "")
      << "expected: " << expected;
}

}  // namespace quarrow_test
