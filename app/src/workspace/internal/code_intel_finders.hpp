#pragma once
// The finders of definitions and references in Java, Python, TS/JS and Go:
// patterns built around the escaped symbol and run over the whole text of
// every candidate. Nothing is parsed, so comments and strings count too.
// YAML has no patterns here: its finders are the configuration-property
// links. The finders never fail; what cannot be read or compiled adds nothing.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/code_intel_records.hpp"

namespace quarrow::workspace {

using CodeCandidates = std::vector<std::string>;  // full paths, in walk order

std::vector<CodeIntelLocation> find_type_definitions(std::string_view root, CodeLanguage language,
                                                     std::string_view symbol,
                                                     const CodeCandidates& candidates);

std::vector<CodeIntelLocation> find_function_definitions(std::string_view root, CodeLanguage language,
                                                         std::string_view symbol,
                                                         const CodeCandidates& candidates);

// Every whole-word occurrence; with the call flag (Python aside) only those
// followed by "(". Definitions are among them.
std::vector<CodeIntelLocation> find_symbol_references(std::string_view root, CodeLanguage language,
                                                      std::string_view symbol, bool is_call,
                                                      const CodeCandidates& candidates);

// What the three finders give, from one read of each candidate. Each list is
// the one its finder alone gives, in the same order.
struct CodeSymbolFindings {
  std::vector<CodeIntelLocation> type_definitions;
  std::vector<CodeIntelLocation> function_definitions;
  std::vector<CodeIntelLocation> references;
};

struct CodeFinderChoice {
  bool type_definitions = false;
  bool function_definitions = false;
  bool references = false;
};

CodeSymbolFindings find_code_symbol(std::string_view root, CodeLanguage language, std::string_view symbol,
                                    bool is_call, const CodeCandidates& candidates, CodeFinderChoice which);

// Java's test for a name followed by "(" at byte `name_offset` of `text`: a
// declaration has something before the name on its line that is neither a
// "." at its end nor, as its last word, a statement keyword.
bool is_java_declaration(std::string_view text, std::size_t name_offset);

}  // namespace quarrow::workspace
