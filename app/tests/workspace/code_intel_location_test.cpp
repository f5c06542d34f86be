/*
 * Tests the helpers that turn a byte offset in a file into a location, drop repeated locations,
 * sort the rest around the requested file and read a candidate file. The building, deduplicating
 * and sorting tests pass text and made-up paths under roots such as /w; only the reading test
 * writes files. Sorting leaves repeats in, so removing them is a separate step with its own test.
 */
#include "workspace/code_intel_location.hpp"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/path_text.hpp"
#include "support/temp_dir.hpp"

namespace quarrow::workspace {
namespace {

using quarrow_test::TempDir;

CodeIntelLocation at(std::string path, std::uint32_t line, std::uint32_t character) {
  return {"file:///w/" + path, path, {{line, character}, {line, character + 1}}};
}

TEST(CodeIntelLocation, PositionsCountScalarValuesAndLineFeeds) {
  struct Case {
    const char* label;
    std::string text;
    std::string name;
    CodeIntelPosition start;
  };
  // The offset passed in counts bytes, the result counts characters: in "é Foo" the name is at
  // byte 3 but character 2. The emoji takes four bytes and counts one, where UTF-16 units would
  // put Foo at 3. Only a line feed starts a new line; a carriage return belongs to the line it
  // stands in.
  const std::vector<Case> cases = {
      {"start of the file", "Foo bar", "Foo", {0, 0}},
      {"\u00E9 counts one", "\u00E9 Foo", "Foo", {0, 2}},
      {"emoji counts one", "x\U0001F600Foo", "Foo", {0, 2}},
      {"line feeds", "a\nbb\n  Foo", "Foo", {2, 2}},
      {"CR never adds to a column", "a\r\nb\r\n Foo\r\n", "Foo", {2, 1}},
      {"a lone CR is a character", "a\rFoo", "Foo", {0, 2}},
  };
  for (const auto& c : cases) {
    const auto l = build_code_intel_location("/w", "/w/src/a.ts", c.text, c.text.find(c.name), 3);
    ASSERT_TRUE(l.has_value()) << c.label;
    EXPECT_EQ(l->range.start, c.start) << c.label;
    EXPECT_EQ(l->range.end, (CodeIntelPosition{c.start.line, c.start.character + 3})) << c.label;
  }
}

TEST(CodeIntelLocation, PathAndUri) {
  struct Case {
    const char* root;
    const char* file;
    std::optional<std::string> path;
    std::string uri;
  };
  // The path is relative to the root and normalized, so /home/u/w//src/./b.py gives src/b.py,
  // while the uri keeps the spelling of the file and escapes no space, # or %. /w/src/../../x.ts
  // normalizes to /x.ts, which is outside the root and gives no location.
  const std::vector<Case> cases = {
      {"/home/u/w", "/home/u/w/a.go", "a.go", "file:///home/u/w/a.go"},
      {"/home/u/w", "/home/u/w/src/main/Foo.java", "src/main/Foo.java", "file:///home/u/w/src/main/Foo.java"},
      {"/home/u/w/", "/home/u/w//src/./b.py", "src/b.py", "file:///home/u/w//src/./b.py"},
      {"/w", "/w/my dir/#1 100%/\u00E9.ts", "my dir/#1 100%/\u00E9.ts", "file:///w/my dir/#1 100%/\u00E9.ts"},
      {"/w", "/w/bad\xFF.ts", path_for_page("bad\xFF.ts"), "file:///w/bad\uFFFD.ts"},
      {"/w", "/work/x.ts", std::nullopt, ""},  // a text prefix is no path prefix
      {"/w/sub", "/w/x.ts", std::nullopt, ""},
      {"/w", "/w/src/../../x.ts", std::nullopt, ""},
      {"w", "w/rel.ts", "rel.ts", "file:///w/rel.ts"},
      // A backslash is part of a POSIX file name, not a separator.
      {"/w", "/w/a\\b.ts", "a\\b.ts", "file:///w/a\\b.ts"},
  };
  for (const auto& c : cases) {
    const auto l = build_code_intel_location(c.root, c.file, "x", 0, 1);
    ASSERT_EQ(l.has_value(), c.path.has_value()) << c.file;
    if (!l) continue;
    EXPECT_EQ(l->path, *c.path) << c.file;
    EXPECT_EQ(l->uri, c.uri) << c.file;
  }
}

TEST(CodeIntelLocation, WrittenWithMembersInNameOrder) {
  const auto l = build_code_intel_location("/w", "/w/a.ts", "ab\n Foo", 4, 3);
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(records::to_json_compact(*l),
            R"({"path":"a.ts","range":{"end":{"character":4,"line":1},"start":{"character":1,"line":1}},)"
            R"("uri":"file:///w/a.ts"})");
}

TEST(CodeIntelLocation, RepeatsKeepTheFirst) {
  auto first = at("a.ts", 1, 2);
  auto same_place = at("a.ts", 1, 2);
  // Path and start alone identify a place: this entry differs in end and uri and is still dropped.
  // The survivors keep the order in which they first appeared.
  same_place.range.end.character = 9;
  same_place.uri = "other";
  const auto kept =
      dedupe_code_intel_locations({first, at("b.ts", 1, 2), same_place, at("a.ts", 1, 3), first});
  EXPECT_EQ(kept, (std::vector<CodeIntelLocation>{first, at("b.ts", 1, 2), at("a.ts", 1, 3)}));
  EXPECT_TRUE(dedupe_code_intel_locations({}).empty());
}

TEST(CodeIntelLocation, OrderRules) {
  struct Case {
    const char* label;
    const char* requested;
    CodeLanguage language;
    const char* symbol;
    bool is_call;
    std::vector<CodeIntelLocation> input;
    std::vector<CodeIntelLocation> expected;
  };
  // The requested file leads. A file in the requested folder, or one named after the symbol when a
  // Java request is not a call, goes ahead of the rest. Ties fall to path, then line, then
  // character; "a/x.go" precedes "ab/x.go" because / sorts before b. The requested path is
  // compared as text, so /w/src/a.ts does not match src/a.ts.
  const std::vector<Case> cases = {
      {"requested file first, then same folder, then by path",
       "src/app/main.ts",
       CodeLanguage::ts_js,
       "run",
       false,
       {at("lib/a.ts", 0, 0), at("src/app/x.ts", 0, 0), at("src/app/main.ts", 5, 0), at("a.ts", 0, 0)},
       {at("src/app/main.ts", 5, 0), at("src/app/x.ts", 0, 0), at("a.ts", 0, 0), at("lib/a.ts", 0, 0)}},
      {"same folder is a text prefix: src/application counts",
       "src/app/main.ts",
       CodeLanguage::ts_js,
       "run",
       false,
       {at("src/b.ts", 0, 0), at("src/application/x.ts", 0, 0), at("src/app/x.ts", 0, 0)},
       {at("src/app/x.ts", 0, 0), at("src/application/x.ts", 0, 0), at("src/b.ts", 0, 0)}},
      {"Java type: Order.java before others, requested file still first",
       "src/Shop.java",
       CodeLanguage::java,
       "Order",
       false,
       {at("a/Other.java", 0, 0), at("z/Order.java", 3, 0), at("src/Shop.java", 9, 0),
        at("b/Order.java", 1, 0)},
       {at("src/Shop.java", 9, 0), at("b/Order.java", 1, 0), at("z/Order.java", 3, 0),
        at("a/Other.java", 0, 0)}},
      {"with the call flag Order.java has no preference",
       "Shop.java",
       CodeLanguage::java,
       "Order",
       true,
       {at("z/Order.java", 0, 0), at("a/Other.java", 0, 0)},
       {at("a/Other.java", 0, 0), at("z/Order.java", 0, 0)}},
      {"a Python request has no preferred name",
       "Shop.py",
       CodeLanguage::python,
       "Order",
       false,
       {at("z/Order.java", 0, 0), at("a/Other.java", 0, 0)},
       {at("a/Other.java", 0, 0), at("z/Order.java", 0, 0)}},
      {"preferred name compares case",
       "Shop.java",
       CodeLanguage::java,
       "Order",
       false,
       {at("z/Order.java", 0, 0), at("a/order.java", 0, 0)},
       {at("z/Order.java", 0, 0), at("a/order.java", 0, 0)}},
      {"one part: no folder rule; a prefix path goes first; lines then characters",
       "Foo.java",
       CodeLanguage::go,
       "f",
       false,
       {at("ab/x.go", 0, 0), at("a/x.go", 2, 7), at("a/x.go", 2, 3), at("a/x.go", 1, 9), at("a", 0, 0)},
       {at("a", 0, 0), at("a/x.go", 1, 9), at("a/x.go", 2, 3), at("a/x.go", 2, 7), at("ab/x.go", 0, 0)}},
      {"an absolute request matches no rule",
       "/w/src/a.ts",
       CodeLanguage::ts_js,
       "f",
       false,
       {at("w/src/b.ts", 0, 0), at("src/a.ts", 0, 0)},
       {at("src/a.ts", 0, 0), at("w/src/b.ts", 0, 0)}},
  };
  for (const auto& c : cases) {
    auto list = c.input;
    sort_code_intel_locations(list, c.requested, c.language, c.symbol, c.is_call);
    EXPECT_EQ(list, c.expected) << c.label;
  }
}

TEST(CodeIntelLocation, SortIsStableOverLongLists) {
  // Equal under every rule only when repeats were left in: their order stays.
  std::vector<CodeIntelLocation> list;
  // Files repeat every 7 steps and lines every 3, so entries 21 apart, such as 0, 21 and 42, share
  // path and start. The uri holds the insertion index to tell them apart. The length matters
  // because sort routines often use a stable insertion sort on short lists, which would hide an
  // unstable one.
  for (int i = 0; i < 60; ++i) {
    auto l = at("f" + std::to_string(i % 7) + ".ts", static_cast<std::uint32_t>(i % 3), 0);
    l.uri = std::to_string(i);
    list.push_back(l);
  }
  sort_code_intel_locations(list, "f3.ts", CodeLanguage::ts_js, "x", false);
  for (std::size_t i = 1; i < list.size(); ++i) {
    const auto& a = list[i - 1];
    const auto& b = list[i];
    // The arguments are swapped: no entry may rank before its left neighbour. Equal entries pass,
    // and their insertion indexes must then rise.
    EXPECT_FALSE(
        order_code_intel_locations(code_intel_order("f3.ts", CodeLanguage::ts_js, "x", false), b, a));
    if (a.path == b.path && a.range.start == b.range.start) {
      EXPECT_LT(std::stoi(a.uri), std::stoi(b.uri));
    }
  }
  EXPECT_EQ(list.front().path, "f3.ts");
}

TEST(CodeIntelLocation, CandidateReads) {
  TempDir tmp;
  // The root sits one level below the temporary folder, so that outside.go can lie beside it and
  // be reached through "..".
  const std::string root = tmp.file("root");
  std::filesystem::create_directories(root + "/dir.go");
  // The limit is inclusive: a file of exactly this size is read, one byte more is skipped.
  quarrow_test::write_file(root + "/limit.go", std::string(kCodeIntelMaxFileBytes, 'a'));
  quarrow_test::write_file(root + "/over.go", std::string(kCodeIntelMaxFileBytes + 1, 'a'));
  quarrow_test::write_file(root + "/small.go", "package x\n\u00E9\n");
  quarrow_test::write_file(root + "/latin1.go", "caf\xE9");
  quarrow_test::write_file(root + "/empty.go", "");
  quarrow_test::write_file(tmp.file("outside.go"), "package y");
  // The target is a readable file inside the root, so only being a link can rule link.go out.
  std::filesystem::create_symlink(root + "/small.go", root + "/link.go");
  ::mkfifo((root + "/fifo.go").c_str(), 0600);

  const auto limit = read_code_file_if_small(root, root + "/limit.go");
  ASSERT_TRUE(limit.has_value());
  EXPECT_EQ(limit->text.size(), kCodeIntelMaxFileBytes);
  const auto small = read_code_file_if_small(root, root + "/small.go");
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(small->path, root + "/small.go");
  EXPECT_EQ(small->text, "package x\n\u00E9\n");
  ASSERT_TRUE(read_code_file_if_small(root, root + "/empty.go").has_value());
  // A plain blocking open of the FIFO would wait for a writer, so the reader has to turn it down
  // without hanging the test.
  for (const char* skipped : {"/over.go", "/latin1.go", "/dir.go", "/link.go", "/fifo.go", "/missing.go"})
    EXPECT_FALSE(read_code_file_if_small(root, root + skipped).has_value()) << skipped;
  EXPECT_FALSE(read_code_file_if_small(root, tmp.file("outside.go")).has_value());
  EXPECT_FALSE(read_code_file_if_small(root, root + "/../outside.go").has_value());
}

}  // namespace
}  // namespace quarrow::workspace
