/*
 * Checks that path_for_page turns the bytes of a name into valid UTF-8 and that path_from_page
 * gives the same bytes back. Chosen names cover the awkward forms, and random bytes widen the
 * search.
 */
#include "platform/path_text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "platform/utf8_text.hpp"

namespace quarrow {
namespace {

TEST(PathText, EveryNameComesBackAsItsBytes) {
  // Names a file system can hold: valid UTF-8, lone and cut sequences, the
  // encoded surrogate, a U+FFFD of the name's own (with and without a tag
  // character after it) and the separators.
  const std::string cases[] = {"",
                               "plain/a b.txt",
                               "back\\slash.txt",
                               "a\xff.txt",
                               "a\xfe.txt",
                               "caf\xc3",
                               "\xed\xa0\x80",
                               "own\uFFFD.txt",
                               "own\uFFFD\U000E007F.txt",
                               "\U000E0041 tag alone",
                               "\xf3\xa0\x81\xbf\xff"};
  std::set<std::string> shown;
  for (const std::string& name : cases) {
    const std::string text = path_for_page(name);
    EXPECT_TRUE(is_valid_utf8(text)) << name;
    EXPECT_EQ(path_from_page(text), name) << name;
    shown.insert(text);
  }
  // A set keeps equal texts once, so two names sharing a text would make it smaller than the case
  // list.
  EXPECT_EQ(shown.size(), std::size(cases)) << "two names never share a text";
  EXPECT_EQ(path_for_page("plain/a b.txt"), "plain/a b.txt");
  // U+FFFD takes three bytes in UTF-8, so with the "a" it fills the first 4.
  EXPECT_EQ(path_for_page("a\xff.txt").substr(0, 4), "a\uFFFD");

  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 2000; ++round) {
    // Lengths run from 0 to 23 and start over, so round 24 is empty again.
    std::string name(static_cast<std::size_t>(round % 24), '\0');
    for (char& c : name) c = static_cast<char>(byte(random));
    const std::string text = path_for_page(name);
    ASSERT_TRUE(is_valid_utf8(text));
    ASSERT_EQ(path_from_page(text), name);
  }
}

// A U+FFFD followed by the end, a plain character or another U+FFFD stands for itself.
TEST(PathText, TextTheUserTypedIsTakenAsItIs) {
  for (const std::string typed : {"new \uFFFD.txt", "a\uFFFD", "\uFFFD\uFFFD", "x\\y"})
    EXPECT_EQ(path_from_page(typed), typed);
}

}  // namespace
}  // namespace quarrow
