// Long strings of a JSON text cut where a line ends, the rest of the text
// kept: what a reader of an event too long to hold still learns from it.

#include "records/text_cut.hpp"

#include <gtest/gtest.h>

#include "platform/utf8_text.hpp"
#include "records/record_kit.hpp"

namespace {

namespace qr = quarrow::records;
using qr::Json;

// The text fed whole and in pieces of every size up to 7: one result.
std::string cut(std::string_view text, std::size_t max_string, std::size_t max_bytes = 1 << 20) {
  qr::JsonStringCutter whole(max_string, max_bytes);
  whole.feed(text);
  for (std::size_t piece = 1; piece <= 7; ++piece) {
    qr::JsonStringCutter pieces(max_string, max_bytes);
    for (std::size_t at = 0; at < text.size(); at += piece) pieces.feed(text.substr(at, piece));
    EXPECT_EQ(pieces.text(), whole.text()) << "in pieces of " << piece;
  }
  return whole.text();
}

TEST(JsonStringCutter, LongStringsAreCutWhereALineEndsAndTheRestStays) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t max_string;
    // The strings of the result, by key.
    std::string content;
    std::string path;
  } cases[] = {
      {"short strings stay", R"({"content":"a\nb","file_path":"/w/x"})", 16, "a\nb", "/w/x"},
      {"back to the last line end", R"({"content":"one\ntwo\nthree\nfour","file_path":"/w/x"})", 12,
       "one\ntwo\n" + qr::cut_note(8, 10), "/w/x"},
      {"no line end: at a character, the note on a line of its own",
       R"({"content":"abcdefghijklmnop","file_path":"/w/x"})", 6, "abcdef\n" + qr::cut_note(6, 10), "/w/x"},
      {"a line end too early is not gone back to", R"({"content":"a\nbcdefghijklmnop"})", 10,
       "a\nbcdefgh\n" + qr::cut_note(9, 8), ""},
      {"never inside an escape or a character", R"({"content":"\u00e9\u00e9\u00e9é\"\\xyz"})", 14,
       "ééé\n" + qr::cut_note(3, 6), ""},
      {"keys and nesting stay", R"({"input":{"content":"xxxxxxxxxxxxxxxx","n":[1,2]},"file_path":"/w/x"})", 4,
       "", "/w/x"},
  };
  for (const auto& c : cases) {
    const std::string out = cut(c.text, c.max_string);
    auto parsed = qr::parse_json_text(out);
    ASSERT_TRUE(parsed.ok()) << c.what << ": " << out;
    EXPECT_TRUE(quarrow::is_valid_utf8(out)) << c.what;
    if (!c.content.empty()) EXPECT_EQ((*parsed)["content"], c.content) << c.what;
    if (!c.path.empty()) EXPECT_EQ((*parsed)["file_path"], c.path) << c.what;
  }
  const std::string nested = cut(R"({"input":{"content":"xxxxxxxxxxxxxxxx","n":[1,2]}})", 4);
  EXPECT_EQ((*qr::parse_json_text(nested))["input"]["n"], Json({1, 2}));
}

TEST(JsonStringCutter, SaysWhetherItCutAndDropsATextPastItsWholeBound) {
  qr::JsonStringCutter small(8, 64);
  small.feed(R"({"a":"short"})");
  EXPECT_FALSE(small.cut());
  qr::JsonStringCutter big(8, 64);
  big.feed(R"({"a":"far longer than eight"})");
  EXPECT_TRUE(big.cut());
  EXPECT_FALSE(big.overflowed());
  // Structure itself past the bound: no JSON is made of it.
  qr::JsonStringCutter numbers(8, 64);
  numbers.feed("[" + std::string(100, '1') + "]");
  EXPECT_TRUE(numbers.overflowed());
  EXPECT_LE(numbers.text().size(), 64u);
}

}  // namespace
