#pragma once
// Rows of names that are not UTF-8, as a listing shows them: each with U+FFFD
// in place of its bad bytes, and each told apart by what acting on the row
// gives (its content), so a test can go on to act on each by its own file.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace quarrow_test {

// The files "a\xff.txt" and "a\xfe.txt", which the page shows alike.
inline constexpr const char* kNamesShownAlike[] = {"a\xff.txt", "a\xfe.txt"};

// Each listed path by the content `read` gives for it; every path must show
// U+FFFD, and two paths of one content fail the test (one file acted on twice).
template <class Paths>
std::map<std::string, std::string> rows_by_content(
    const Paths& paths, const std::function<std::string(const std::string&)>& read) {
  std::map<std::string, std::string> path_of;
  std::size_t rows = 0;
  for (const std::string& path : paths) {
    ++rows;
    EXPECT_NE(path.find("\uFFFD"), std::string::npos) << path << ": shown with U+FFFD";
    path_of[read(path)] = path;
  }
  EXPECT_EQ(path_of.size(), rows) << "each row is read as its own file";
  return path_of;
}

}  // namespace quarrow_test
