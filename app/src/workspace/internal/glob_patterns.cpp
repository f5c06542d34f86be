/*
 * Splits a filter text into globs, rewrites each as an anchored regular expression, compiles it,
 * and tests relative paths against the resulting lists. The first failure at any step travels up
 * as the error of the whole list. Matching only reads the lists.
 */
#include "workspace/internal/glob_patterns.hpp"

#include <algorithm>

#include "records/record_helpers.hpp"

namespace quarrow::workspace {

Expected<std::string> glob_expression(std::string_view glob) {
  std::string text(glob);
  std::replace(text.begin(), text.end(), '\\', '/');
  text = records::trim_unicode_whitespace(text);
  const std::size_t begin = text.find_first_not_of('/');
  if (begin == std::string::npos) return Error{"Glob pattern cannot be empty."};
  text = text.substr(begin, text.find_last_not_of('/') - begin + 1);
  static constexpr std::string_view kSpecial = "$()+.[\\]^{|}";
  std::string expression = "^";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '*') {
      // A run of stars with two in it crosses folders, and is one ".*": a
      // ".*" for each pair would make a path that fails try every way of
      // sharing itself among them before the match gives up.
      const std::size_t run = std::min(text.find_first_not_of('*', i), text.size()) - i;
      expression += run > 1 ? ".*" : "[^/]*";
      // The loop's own ++i takes the last star of the run.
      i += run - 1;
    } else if (c == '?') {
      expression += "[^/]";
    } else {
      if (kSpecial.find(c) != std::string_view::npos) expression += '\\';
      expression += c;
    }
  }
  expression += '$';
  return expression;
}

Expected<SearchRegex> compile_glob_pattern(std::string_view glob) {
  auto expression = glob_expression(glob);
  if (!expression) return Error{expression.error()};
  auto regex = SearchRegex::compile(*expression, false);
  // The engine's offset counts bytes of the expression, where "^" and added backslashes shift it
  // from the glob's own.
  if (!regex) return Error{"Invalid glob pattern `" + std::string(glob) + "`: " + regex.error()};
  return regex;
}

Expected<GlobList> compile_glob_list(const std::optional<std::string>& pattern_text) {
  GlobList globs;
  if (!pattern_text) return globs;
  const std::string_view text = *pattern_text;
  std::size_t begin = 0;
  // "<=" lets an empty text or a trailing separator yield one last blank piece; begin then passes
  // the size and the loop ends.
  while (begin <= text.size()) {
    std::size_t end = text.find_first_of(",\n", begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string piece = records::trim_unicode_whitespace(text.substr(begin, end - begin));
    begin = end + 1;
    if (piece.empty()) continue;
    auto glob = compile_glob_pattern(piece);
    // A piece of slashes alone is not blank, so it fails the list here.
    if (!glob) return Error{glob.error()};
    globs.push_back(std::move(*glob));
  }
  return globs;
}

bool matches_any_glob(std::string_view relative_path, const GlobList& globs) {
  for (const auto& glob : globs) {
    SearchMatcher matcher(glob);
    if (matcher.matches(relative_path)) return true;
  }
  return false;
}

bool glob_filters_pass(std::string_view relative_path, const GlobList& include, const GlobList& exclude) {
  // An empty include list must be tested apart, since matching against no globs is false.
  // Exclusion wins over inclusion.
  if (!include.empty() && !matches_any_glob(relative_path, include)) return false;
  return exclude.empty() || !matches_any_glob(relative_path, exclude);
}

}  // namespace quarrow::workspace
