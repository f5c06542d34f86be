/*
 * Turns a symbol name into regular expressions for type definitions, function definitions and
 * references, chosen by language, and collects the matches in one list per kind. find_code_symbol
 * does the work: it wraps the escaped symbol in the pieces the language gives, compiles the
 * results, runs them all in one scan over the candidates and moves each pass's locations to the
 * list of the finder it came from. The three single finders are calls of it with one flag set. For
 * Java function definitions is_java_declaration filters the matches, because the pattern alone
 * fits calls as well.
 */
#include "workspace/internal/code_intel_finders.hpp"

#include <cstring>
#include <optional>

#include "workspace/code_intel_text.hpp"
#include "workspace/internal/code_intel_pattern.hpp"
#include "workspace/internal/code_intel_scan.hpp"

namespace quarrow::workspace {
namespace {

// The fixed texts around the escaped symbol; group 1 is the symbol.
struct PatternPieces {
  std::string_view open;
  std::string_view close;
};

constexpr PatternPieces kWord{R"(\b()", R"()\b)"};
// Allows white space between name and parenthesis, so both "size(" and "size (" match. There is no
// "\b" after the name because the "(" already ends it.
constexpr PatternPieces kCall{R"(\b()", R"()\s*\()"};

std::vector<PatternPieces> type_definition_pieces(CodeLanguage language) {
  switch (language) {
    case CodeLanguage::java:
      // Not tied to the start of a line, so modifiers may come first: "public final class Foo"
      // gives Foo.
      return {{R"(\b(?:class|interface|enum|record)\s+()", R"()\b)"}};
    case CodeLanguage::python:
      return {{R"((?m)^[ \t]*class[ \t]+()", R"()\b)"}};
    case CodeLanguage::ts_js:
      // The optional prefixes are tried in this fixed order, so "export default abstract class
      // Foo" gives Foo.
      return {
          {R"((?m)^[ \t]*(?:export[ \t]+(?:default[ \t]+)?)?(?:abstract[ \t]+)?(?:class|interface|type|enum)[ \t]+()",
           R"()\b)"}};
    case CodeLanguage::go:
      return {{R"((?m)^[ \t]*type[ \t]+()", R"()\b)"}};
    case CodeLanguage::yaml:
      break;
  }
  return {};
}

std::vector<PatternPieces> function_definition_pieces(CodeLanguage language) {
  switch (language) {
    case CodeLanguage::java:
      return {kCall};  // each match still has to pass is_java_declaration
    case CodeLanguage::python:
      return {{R"((?m)^[ \t]*(?:async[ \t]+)?def[ \t]+()", R"()\b)"}};
    case CodeLanguage::ts_js:
      // Three forms of function: the "function" statement, a variable set to a function or to
      // something opening with "(", and a method with its body. "const run = async (" matches the
      // second, "const total = 3" none. "async load(id): Promise<X> {" matches the third, which
      // needs the parameters and the "{" after them, so a plain call "load(id);" is left out.
      return {
          {R"((?m)^[ \t]*(?:export[ \t]+(?:default[ \t]+)?)?(?:async[ \t]+)?function(?:\s*\*)?[ \t]+()",
           R"()\b)"},
          {R"((?m)^[ \t]*(?:export[ \t]+)?(?:const|let|var)[ \t]+()",
           R"()[ \t]*=[ \t]*(?:async[ \t]+)?(?:function\b|\())"},
          {R"((?m)^[ \t]*(?:public|private|protected|static|readonly|async|get|set)?[ \t]*()",
           R"()[ \t]*\([^;\n]*\)[ \t]*(?::[^{=\n]+)?\{)"},
      };
    case CodeLanguage::go:
      // The optional group steps over a receiver: "func (s *Server) Start(" gives Start, just as
      // "func Start(" does.
      return {{R"((?m)^[ \t]*func[ \t]+(?:\([^)]*\)[ \t]*)?()", R"()\b)"}};
    case CodeLanguage::yaml:
      break;
  }
  return {};
}

std::vector<PatternPieces> reference_pieces(CodeLanguage language, bool is_call) {
  if (language == CodeLanguage::yaml) return {};
  // Python finds every whole word, whatever the call flag says.
  return {is_call && language != CodeLanguage::python ? kCall : kWord};
}

// Gives the size of the character through `bytes` whatever the answer, so that a caller's loop can
// step over whole characters.
bool is_white_space_at(std::string_view text, std::size_t i, std::size_t& bytes) {
  const Scalar s = scalar_at(text, i);
  bytes = s.bytes;
  return is_unicode_white_space(s.value);
}

}  // namespace

bool is_java_declaration(std::string_view text, std::size_t name_offset) {
  // Searches backwards in the bytes before the name only. On the first line there is no newline
  // and the line starts at 0.
  const void* newline = name_offset == 0 ? nullptr : ::memrchr(text.data(), '\n', name_offset);
  const std::size_t line_start =
      newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - text.data()) + 1 : 0;
  if (name_offset == line_start) return false;
  const std::string_view before = trim_white_space_end(text.substr(line_start, name_offset - line_start));
  // Only indentation: a statement that is a bare call.
  if (before.empty()) return false;
  // A call through an object.
  if (before.back() == '.') return false;
  // Walks forward by whole characters, since white space may take several bytes in UTF-8. After
  // the loop word_start lies just past the last white space: for "  public int" it is 9, which
  // leaves "int". The end was trimmed above, so the word is not empty.
  std::size_t word_start = 0;
  for (std::size_t i = 0, bytes = 0; i < before.size(); i += bytes)
    if (is_white_space_at(before, i, bytes)) word_start = i + bytes;
  // The trimming takes off what is left of a generic type split at a space: before the name in
  // "Map<String, Foo> get(" the last word is "Foo>", which becomes "Foo".
  std::string_view word = before.substr(word_start);
  static constexpr std::string_view kTrimmed = ",<>?";
  while (!word.empty() && kTrimmed.find(word.front()) != std::string_view::npos) word.remove_prefix(1);
  while (!word.empty() && kTrimmed.find(word.back()) != std::string_view::npos) word.remove_suffix(1);
  for (const std::string_view keyword :
       {"if", "for", "new", "case", "while", "catch", "throw", "switch", "return", "import", "package"})
    if (word == keyword) return false;
  return true;
}

CodeSymbolFindings find_code_symbol(std::string_view root, CodeLanguage language, std::string_view symbol,
                                    bool is_call, const CodeCandidates& candidates, CodeFinderChoice which) {
  // Only the patterns take the escaped form. The scan searches the raw file text for the symbol
  // and so gets it unescaped.
  const std::string escaped = escape_code_pattern_text(symbol);
  // Counted in Unicode characters, not bytes.
  const std::uint32_t length = scalar_count(symbol);

  // Each finder's patterns, compiled once for this call; a refused one
  // finds nothing.
  struct Planned {
    std::vector<PatternPieces> pieces;
    // Set for the function finder alone, the second entry below; the other two keep the default.
    bool java_declarations = false;
  };
  // The order of the three entries is the finder's index, and `lists` below must keep the same
  // order.
  const Planned planned[3] = {
      {which.type_definitions ? type_definition_pieces(language) : std::vector<PatternPieces>{}},
      {which.function_definitions ? function_definition_pieces(language) : std::vector<PatternPieces>{},
       language == CodeLanguage::java},
      {which.references ? reference_pieces(language, is_call) : std::vector<PatternPieces>{}},
  };
  std::vector<std::optional<CodePattern>> patterns;
  std::vector<CodeScanPass> passes;
  std::vector<std::size_t> finder_of_pass;
  for (std::size_t f = 0; f < 3; ++f) {
    for (const auto& p : planned[f].pieces) {
      // A pattern that fails to compile keeps its place as an empty optional, so one index fits
      // `patterns`, `finder_of_pass`, `passes` and `found` alike.
      patterns.push_back(CodePattern::compile(std::string(p.open) + escaped + std::string(p.close)));
      finder_of_pass.push_back(f);
    }
  }
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    // The pass points into `patterns`, so that vector must be filled before this loop and must not
    // grow until the scan is over.
    CodeScanPass pass{patterns[i] ? &*patterns[i] : nullptr, length, {}};
    if (planned[finder_of_pass[i]].java_declarations) pass.accept = is_java_declaration;
    passes.push_back(std::move(pass));
  }

  // Every pattern holds the symbol as a literal group, so a file without the
  // symbol's text cannot match any of them.
  auto found = scan_files_for_patterns(root, candidates, passes, symbol);
  CodeSymbolFindings out;
  std::vector<CodeIntelLocation>* lists[3] = {&out.type_definitions, &out.function_definitions,
                                              &out.references};
  // A finder with several patterns gets their results one after the other: its list is ordered by
  // pattern first, then by candidate. The three TS/JS function patterns are therefore not merged
  // by file.
  for (std::size_t i = 0; i < found.size(); ++i) {
    auto& list = *lists[finder_of_pass[i]];
    for (auto& l : found[i]) list.push_back(std::move(l));
  }
  return out;
}

std::vector<CodeIntelLocation> find_type_definitions(std::string_view root, CodeLanguage language,
                                                     std::string_view symbol,
                                                     const CodeCandidates& candidates) {
  // Flags left out of the braces stay false, so the other finders give no patterns and cost
  // nothing in the scan.
  return find_code_symbol(root, language, symbol, false, candidates, {.type_definitions = true})
      .type_definitions;
}

std::vector<CodeIntelLocation> find_function_definitions(std::string_view root, CodeLanguage language,
                                                         std::string_view symbol,
                                                         const CodeCandidates& candidates) {
  return find_code_symbol(root, language, symbol, false, candidates, {.function_definitions = true})
      .function_definitions;
}

std::vector<CodeIntelLocation> find_symbol_references(std::string_view root, CodeLanguage language,
                                                      std::string_view symbol, bool is_call,
                                                      const CodeCandidates& candidates) {
  // Here alone `is_call` matters; the definition finders pass false because their pieces do not
  // depend on it.
  return find_code_symbol(root, language, symbol, is_call, candidates, {.references = true}).references;
}

}  // namespace quarrow::workspace
