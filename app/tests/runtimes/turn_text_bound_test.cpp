#include "runtimes/internal/turn_text_bound.hpp"

#include <gtest/gtest.h>

#include "process/utf8_text.hpp"

namespace quarrow::runtimes {
namespace {

// A reply streamed past its bound: kept whole up to it, cut once with the
// marker where a line ends near the bound, else on a character boundary,
// and nothing added or sent after that.
TEST(TurnTextBound, AppendsUpToTheBoundThenCutsOnce) {
  constexpr std::size_t kLimit = 10;
  const std::string marker = "\n\n[回复在 0 MB 处截断：命令行接口写出的内容超过了保留的上限。]";
  struct Case {
    std::vector<std::string> pieces;
    std::vector<std::string> added;  // what each append gives
  } cases[] = {
      {{"12345", "67890"}, {"12345", "67890"}},
      {{"12345", "678901", "more"}, {"12345", "67890" + marker, ""}},
      {{"123456789", "\xC3\xA9", "x"}, {"123456789", marker, ""}},  // the character does not fit whole
      {{"12345678", "\xC3\xA9z"}, {"12345678", "\xC3\xA9" + marker}},
      {{"1234", "56\n78901"}, {"1234", "56\n" + marker}},      // at the line end near the bound
      {{"1", "2\n3456789012"}, {"1", "2\n3456789" + marker}},  // one too far back is not gone to
  };
  for (const auto& c : cases) {
    std::string text;
    std::vector<std::string> added;
    for (const auto& piece : c.pieces) added.push_back(append_within_bound(text, piece, kLimit));
    EXPECT_EQ(added, c.added) << c.pieces[1];
    std::string joined;
    for (const auto& a : added) joined += a;
    EXPECT_EQ(text, joined) << "what is sent is what is kept";
    EXPECT_TRUE(process::is_valid_utf8(text));
  }
  EXPECT_EQ(within_bound("12345", kLimit), "12345");
  EXPECT_EQ(within_bound("123456789\xC3\xA9", kLimit), "123456789" + marker);
  EXPECT_EQ(within_bound("123456\n7890x", kLimit), "123456\n" + marker);
}

}  // namespace
}  // namespace quarrow::runtimes
