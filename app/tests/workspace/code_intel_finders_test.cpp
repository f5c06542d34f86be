/*
 * Checks the text searches that find where a symbol is defined as a type or function and where it
 * is referenced, language by language. Tables of small sources go through a shared helper, which
 * writes each to a workspace of its own, runs the chosen finder and compares zero-based positions.
 * Many rows pin the limits of matching by pattern, such as a hit inside a comment. The later tests
 * call the finders directly for symbols with special characters, patterns the engine refuses,
 * files that are skipped, and the order of results over many files.
 */
#include "workspace/internal/code_intel_finders.hpp"

#include <algorithm>

#include "code_intel_fixture.hpp"
#include "workspace/internal/code_intel_pattern.hpp"
#include "workspace/internal/code_intel_scan.hpp"

namespace quarrow::workspace {
namespace {

using quarrow_test::CodeWorkspace;
using quarrow_test::Keys;

enum class Finder { types, functions, references };

// The two defaulted fields stand last so that a table row can leave them out. `is_call` is read by
// the reference search alone.
struct FinderCase {
  const char* label;
  Finder finder;
  std::string text;
  Keys found;  // "line:character" in the one file
  bool is_call = false;
  std::string symbol = "foo";
};

// There is no default label, so a language added to the enum can draw a compiler warning here.
// Until it gets a case, its test file would be named "f." with no extension.
std::string extension(CodeLanguage language) {
  switch (language) {
    case CodeLanguage::java:
      return "java";
    case CodeLanguage::python:
      return "py";
    case CodeLanguage::ts_js:
      return "ts";
    case CodeLanguage::go:
      return "go";
    case CodeLanguage::yaml:
      return "yaml";
  }
  return {};
}

void check_finders(CodeLanguage language, const std::vector<FinderCase>& cases) {
  for (const auto& c : cases) {
    // A new workspace for each row, so that no row can find the symbol in the file of an earlier
    // one.
    CodeWorkspace w;
    const std::vector<std::string> files = {w.add("f." + extension(language), c.text)};
    std::vector<CodeIntelLocation> found;
    switch (c.finder) {
      case Finder::types:
        found = find_type_definitions(w.root(), language, c.symbol, files);
        break;
      case Finder::functions:
        found = find_function_definitions(w.root(), language, c.symbol, files);
        break;
      case Finder::references:
        found = find_symbol_references(w.root(), language, c.symbol, c.is_call, files);
        break;
    }
    Keys at;
    for (const auto& l : found) {
      at.push_back(std::to_string(l.range.start.line) + ":" + std::to_string(l.range.start.character));
      // The range has to cover the name alone. A finder that returned its whole match, with the
      // keyword or the parenthesis, would fail here even if it began at the right place.
      EXPECT_EQ(l.range.end.character - l.range.start.character, c.symbol.size()) << c.label;
    }
    EXPECT_EQ(at, c.found) << c.label;
  }
}

// An underscore counts as part of a word, so in "foo_x = xfoo + foo" only the last name, at column
// 15, is a reference. With the call flag set, "y = foo" is still reported, unlike in the other
// languages tested with it here.
TEST(CodeFinders, Python) {
  check_finders(
      CodeLanguage::python,
      {
          {"def line", Finder::functions, "def foo():\n  pass\n", {"0:4"}},
          {"indented async def", Finder::functions, "class A:\n    async def foo(self):\n", {"1:14"}},
          {"a call on the right is no definition", Finder::functions, "x = foo()\n", {}},
          {"a longer name is not the symbol", Finder::functions, "def foobar():\n", {}},
          {"class line", Finder::types, "class foo:\n", {"0:6"}},
          {"class with a base list", Finder::types, "  class foo(Base, Other):\n", {"0:8"}},
          {"call flag ignored", Finder::references, "y = foo\nfoo()\n", {"0:4", "1:0"}, true},
          {"whole words only", Finder::references, "foo_x = xfoo + foo\n", {"0:15"}},
      });
}

// The type keyword and the name must share a line, which is why a name inside a grouped block is
// missed. For calls, a qualifier in front and a blank before the parenthesis are both accepted, so
// "y.foo ()" gives 2:2.
TEST(CodeFinders, Go) {
  check_finders(
      CodeLanguage::go,
      {
          {"func", Finder::functions, "func foo() {}\n", {"0:5"}},
          {"func with a receiver", Finder::functions, "func (s *Server) foo(x int) error {\n", {"0:17"}},
          {"a call is no definition", Finder::functions, "\tfoo(1)\n", {}},
          {"type line", Finder::types, "type foo struct{}\n", {"0:5"}},
          {"grouped type block is not found", Finder::types, "type (\n\tfoo int\n\tbar string\n)\n", {}},
          {"call flag keeps calls", Finder::references, "foo(1)\nx := foo\ny.foo ()\n", {"0:0", "2:2"}, true},
      });
}

// A method is told from a call by the opening brace after its header, and by where the name
// stands: "if (foo(x)) {" ends in a brace too but does not begin with the name. Of the three
// generator spellings, the two with a blank between star and name are found. The call flag looks
// past a line break, so foo above "(3)" counts as a call.
TEST(CodeFinders, TypeScriptAndJavaScript) {
  check_finders(
      CodeLanguage::ts_js,
      {
          {"export default abstract class",
           Finder::types,
           "export default abstract class foo {}\n",
           {"0:30"}},
          {"export interface", Finder::types, "export interface foo {\n}\n", {"0:17"}},
          {"type alias and enum", Finder::types, "type foo = string;\n  enum foo {}\n", {"0:5", "1:7"}},
          {"a class word mid-line is no type", Finder::types, "new class foo {}\n", {}},
          {"function declaration", Finder::functions, "export async function foo() {}\n", {"0:22"}},
          {"generator",
           Finder::functions,
           "function* foo() {}\nexport default function * foo() {}\nfunction *foo() {}\n",
           {"0:10", "1:26"}},
          {"const holding an async arrow", Finder::functions, "const foo = async (a) => a;\n", {"0:6"}},
          {"let holding a function expression", Finder::functions, "let foo = function () {};\n", {"0:4"}},
          {"const holding a value", Finder::functions, "const foo = 1;\n", {}},
          {"method with return type and brace",
           Finder::functions,
           "class A {\n  async foo(a: string): Promise<void> {\n",
           {"1:8"}},
          {"method without the brace",
           Finder::functions,
           "class A {\n  async foo(a: string): Promise<void>\n",
           {}},
          {"bare call statement", Finder::functions, "foo(1);\nif (foo(x)) {\n", {}},
          {"call flag", Finder::references, "foo(1); foo (2); foo;\nfoo\n(3)\n", {"0:0", "0:8", "1:0"}, true},
          {"two on one line", Finder::references, "foo(foo);\n", {"0:0", "0:4"}},
      });
}

// Java has no function keyword, so these rows show what may stand before a name and its
// parenthesis. Nothing but blanks, return, new or a dot rules it out, and the dot does so even
// from the line above. What is left counts, including the call in "int x = foo(2)". Type keywords
// and names may stand on separate lines.
TEST(CodeFinders, Java) {
  check_finders(
      CodeLanguage::java,
      {
          {"method header", Finder::functions, "  public static void foo(int a) {\n", {"0:21"}},
          {"bare call", Finder::functions, "    foo(1);\n", {}},
          {"call at the line start", Finder::functions, "foo(1);\n", {}},
          {"after return", Finder::functions, "  return foo(1);\n", {}},
          {"after new", Finder::functions, "  x = new foo();\n", {}},
          {"after a dot", Finder::functions, "  obj.foo(1);\n  obj.\n  foo(2);\n  obj. foo(3);\n", {}},
          {"generic return type", Finder::functions, "  public List<String> foo() {\n", {"0:22"}},
          {"keyword behind angle brackets", Finder::functions, "  <return> foo();\n", {}},
          {"assignment counts", Finder::functions, "  int x = foo(2);\n", {"0:10"}},
          {"blank before the parenthesis", Finder::functions, "  void foo\n  (int a) {\n", {"0:7"}},
          {"type in a comment", Finder::types, "// a class foo here\n", {"0:11"}},
          {"keyword and name on two lines", Finder::types, "public enum\n  foo {\n", {"1:2"}},
          {"record and interface",
           Finder::types,
           "record foo(int a) {}\ninterface foo {}\n",
           {"0:7", "1:10"}},
          {"call flag: with or without blanks, not before ;",
           Finder::references,
           "foo(1);\nfoo  (2);\nfoo;\n",
           {"0:0", "1:0"},
           true},
      });
}

TEST(CodeFinders, SymbolIsMatchedLiterally) {
  // Every character the engine treats specially stands for itself.
  const std::string symbol = R"(a.b+c*d?e(f)g|h[i]j{k}l^m$n#o&p-q~r\s)";
  CodeWorkspace w;
  const std::vector<std::string> files = {w.add("f.py", "x = " + symbol + "\nx = aXb+c*d?e(f)g\n")};
  // Only the full symbol after "x = " may match, at column 4. The second line has an X where the
  // symbol has its first dot and lacks everything from the bar on.
  EXPECT_EQ(quarrow_test::keys(find_symbol_references(w.root(), CodeLanguage::python, symbol, false, files)),
            Keys({"f.py:0:4"}));
  EXPECT_EQ(escape_code_pattern_text("a-b.c"), R"(a\-b\.c)");
}

TEST(CodeFinders, RefusedPatternFindsNothing) {
  // Long enough for the engine to refuse a pattern that contains it. The assertion below makes
  // sure of that first, since otherwise the empty results would prove nothing about refusal.
  const std::string symbol(100'000, 'a');
  ASSERT_FALSE(CodePattern::compile(R"(\b()" + symbol + R"()\s*\()").has_value());
  CodeWorkspace w;
  // The file does hold the symbol as a call and behind an assignment, forms that the Java finders
  // report for a short name. Empty results therefore come from the refused pattern, not from a
  // text without matches.
  const std::vector<std::string> files = {w.add("f.java", symbol + "(1);\nint x = " + symbol + "(2);\n")};
  for (const auto language : {CodeLanguage::java, CodeLanguage::go}) {
    EXPECT_TRUE(find_symbol_references(w.root(), language, symbol, true, files).empty());
    EXPECT_TRUE(find_function_definitions(w.root(), language, symbol, files).empty());
  }
}

// All four files begin with the same definition, so each one missing from the result was skipped
// for its own reason: one byte too many, a place outside the root, or bytes that are not valid
// UTF-8.
TEST(CodeFinders, FilesOverTheSizeLimitAreNotSearched) {
  CodeWorkspace w;
  const std::string head = "def foo():\n";
  // The head is 11 bytes, and the filler brings the file to exactly the limit, which is still
  // searched. The next file is one byte longer.
  const auto at_limit = w.add("at.py", head + std::string(kCodeIntelMaxFileBytes - head.size(), '#'));
  const auto over = w.add("over.py", head + std::string(kCodeIntelMaxFileBytes - head.size() + 1, '#'));
  const auto outside = w.add("../outside.py", head);
  const auto latin1 = w.add("latin1.py", head + "\xE9\n");
  // The oversized file is listed first, so this also shows that a skipped file does not end the
  // search of those after it.
  EXPECT_EQ(quarrow_test::keys(find_function_definitions(w.root(), CodeLanguage::python, "foo",
                                                         {over, at_limit, outside, latin1})),
            Keys({"at.py:0:4"}));
  // This file lies beside the workspace root and not below it, so the test removes it itself. The
  // check above is an EXPECT, so the removal is reached even when it fails.
  std::filesystem::remove(outside);
}

TEST(CodeFinders, ManyFilesComeBackInCandidateOrder) {
  // The files are read on several threads; the answer keeps the list's order.
  CodeWorkspace w;
  std::vector<std::string> files;
  Keys expected;
  // The test comes before the decrement, so the body sees 399 down to 0. The list is thus in
  // neither alphabetical nor rising order, and sorted results would not pass.
  for (int i = 400; i-- > 0;) {
    const std::string name = "f" + std::to_string(i) + ".go";
    files.push_back(
        w.add(name, std::string(static_cast<std::size_t>(i % 7), '\n') + "func foo() {}\nfoo()\n"));
    expected.push_back(name + ":" + std::to_string(i % 7) + ":5");
  }
  // Multi-line mode lets ^ match after the leading blank lines. The group marks the name, which is
  // why the column is 5 and not 0.
  const auto pattern = CodePattern::compile(R"((?m)^func[ \t]+(foo)\b)");
  ASSERT_TRUE(pattern.has_value());
  EXPECT_EQ(quarrow_test::keys(scan_file_for_pattern(w.root(), files, *pattern, 3)), expected);

  // One call asks for all three kinds at once, and the function definitions must come back in the
  // same order as from the single-pattern scan.
  const auto found =
      find_code_symbol(w.root(), CodeLanguage::go, "foo", false, files,
                       {.type_definitions = true, .function_definitions = true, .references = true});
  EXPECT_TRUE(found.type_definitions.empty());
  EXPECT_EQ(quarrow_test::keys(found.function_definitions), expected);
  // Two per file over 400 files: with the call flag off, the name in the definition counts as a
  // reference as well as the call below it.
  EXPECT_EQ(found.references.size(), 800u);
}

}  // namespace
}  // namespace quarrow::workspace
