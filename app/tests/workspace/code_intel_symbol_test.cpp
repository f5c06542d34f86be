/*
 * Checks which symbol a cursor position yields, for script code and for YAML. Both tests are
 * tables of texts, positions and expected results, which check_symbols feeds to symbol_at_position
 * row by row. Script rows expect a bare word plus a flag telling whether an opening parenthesis
 * follows it; YAML rows expect the dotted path of keys that leads to the cursor. Rows share no
 * state, so one can be added or moved without touching the others.
 */
#include "workspace/internal/code_intel_symbol.hpp"

#include <gtest/gtest.h>

namespace quarrow::workspace {
namespace {

// Line and character count from zero, and character counts code points rather than bytes. When
// name is null, is_call is not compared.
struct SymbolCase {
  const char* label;
  const char* text;
  std::uint32_t line;
  std::uint32_t character;
  const char* name;  // nullptr: no symbol
  bool is_call;
};

void check_symbols(const std::vector<SymbolCase>& cases, CodeLanguage language) {
  for (const auto& c : cases) {
    const auto symbol = symbol_at_position(c.text, c.line, c.character, language);
    if (!c.name) {
      // The streamed text is evaluated only when the expectation fails, which is exactly when
      // symbol holds a name to print.
      EXPECT_FALSE(symbol.has_value()) << c.label << ": got " << symbol->name;
      continue;
    }
    // ASSERT_TRUE returns from this helper on failure, so later rows of the table are not run
    // after a missing symbol, and *symbol below is never read while empty.
    ASSERT_TRUE(symbol.has_value()) << c.label;
    EXPECT_EQ(*symbol, (CodeIntelSymbol{c.name, c.is_call})) << c.label;
  }
}

// A cursor right behind a word still belongs to it: in "name = 1" column 4 is the blank after the
// word and gives name, while column 5 is the = with a blank before it and gives nothing. A column
// past the end falls back to the line's end.
TEST(SymbolAtPosition, Identifiers) {
  check_symbols(
      {
          {"cursor on the ( after a name", "foo(bar)", 0, 3, "foo", true},
          {"argument before )", "foo(bar)", 0, 5, "bar", false},
          {"space before (", "foo (x)", 0, 1, "foo", true},
          {"after a dot", "a.b", 0, 2, "b", true},
          {"before a dot", "a.b", 0, 0, "a", false},
          {"white space before the dot", "obj . run", 0, 7, "run", true},
          {"no-break space before (", "f\u00A0(1)", 0, 0, "f", true},
          {"beyond the line's end", "x = value", 0, 100, "value", false},
          {"space after a name", "name = 1", 0, 4, "name", false},
          {"on the =", "name = 1", 0, 5, nullptr, false},
          {"non-ASCII letter ends the word", "abc\u00E9", 0, 3, "abc", false},
          {"non-ASCII letter alone", "\u00E9", 0, 0, nullptr, false},
          {"dollar name", "$scope.x", 0, 0, "$scope", false},
          {"digits", "123 + 4", 0, 1, "123", false},
          {"underscore", "_a_b_", 0, 4, "_a_b_", false},
          {"\u00E9 counts one character", "\u00E9 foo", 0, 2, "foo", false},
          {"emoji counts one character", "\U0001F600foo", 0, 1, "foo", false},
          {"second line", "one\ntwo(", 1, 1, "two", true},
          {"CR stays a non-identifier character", "foo\r\nbar(\r\n", 0, 10, "foo", false},
          {"CR lines", "foo\r\nbar(\r\n", 1, 3, "bar", true},
          {"LF lines", "foo\nbar(\n", 1, 3, "bar", true},
          {"empty text", "", 0, 0, nullptr, false},
          {"empty line", "a\n\nb", 1, 0, nullptr, false},
          {"line past the end", "a\nb", 5, 0, nullptr, false},
          {"first column, no identifier", " x", 0, 0, nullptr, false},
      },
      CodeLanguage::ts_js);
}

// A key becomes a parent only if its value is empty, a comment or a block marker. Under "a: 1" the
// deeper b is reported as root.b, under "a: |" as root.a.b.
TEST(SymbolAtPosition, YamlOutline) {
  // In the third line url fills columns 4 to 6. Columns 4 and 7 find it, the latter being the
  // colon right behind it; columns 3 and 8 find nothing.
  const char* spring = "spring:\n  datasource:\n    url: jdbc:x\n";
  check_symbols(
      {
          {"url from its first column", spring, 2, 4, "spring.datasource.url", false},
          {"url at its end column", spring, 2, 7, "spring.datasource.url", false},
          {"after the key", spring, 2, 8, nullptr, false},
          {"before the key", spring, 2, 3, nullptr, false},
          {"a top key", spring, 0, 0, "spring", false},
          {"inline value is no parent", "root:\n  a: 1\n    b: 2\n", 2, 4, "root.b", false},
          {"| makes a parent", "root:\n  a: |\n    b: 2\n", 2, 4, "root.a.b", false},
          {"> makes a parent", "root:\n  a: >\n    b: 2\n", 2, 4, "root.a.b", false},
          {"a comment value makes a parent", "a: # note\n  b: 1\n", 1, 2, "a.b", false},
          {"list item key", "items:\n  - name: x\n", 1, 4, "items.name", false},
          {"list item dash", "items:\n  - name: x\n", 1, 2, nullptr, false},
          {"list item comment", "items:\n  - # c: x\n  b: 1\n", 1, 4, nullptr, false},
          {"quoted key", "'quoted': 1\n", 0, 1, "quoted", false},
          {"opening quote", "'quoted': 1\n", 0, 0, nullptr, false},
          {"double quotes", "top:\n  \"in\": 1\n", 1, 3, "top.in", false},
          {"key with a space is skipped", "parent:\n  bad key: 1\n  good: 2\n", 1, 2, nullptr, false},
          {"skipped key leaves the parents", "parent:\n  bad key:\n    good: 2\n", 2, 4, "parent.good",
           false},
          {"key with a slash", "a/b: 1\n", 0, 0, nullptr, false},
          {"blank and comment lines count", "# c\n\nkey: 1\n", 2, 1, "key", false},
          {"tab is no indentation", "root:\n\tchild: 1\n", 1, 1, "child", false},
          {"CR line ends", "spring:\r\n  url: x\r\n", 1, 2, "spring.url", false},
          {"dashes, dots and digits", "a-b.c_1: x\n", 0, 3, "a-b.c_1", false},
          {"no colon", "just text\n", 0, 0, nullptr, false},
          {"sibling after a deeper key", "a:\n  b:\n    c: 1\n  d: 2\n", 3, 2, "a.d", false},
      },
      CodeLanguage::yaml);
}

}  // namespace
}  // namespace quarrow::workspace
