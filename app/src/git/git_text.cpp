/*
 * Cuts text into numbers, fields and words without ever reporting an error: a number that cannot
 * be read becomes 0. The two field splitters return views into the caller's text, which must
 * outlive them, while the word splitter returns copies.
 */
#include "git/git_text.hpp"

#include <algorithm>

#include "git/git_runner.hpp"

namespace quarrow::git {

namespace {

template <class Int>
Int number_or_zero(std::string_view text) {
  // The trimmed copy needs a name of its own, since the views below point into it.
  const std::string t = trim_text(text);
  std::string_view digits = t;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+') return 0;
  Int value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Parsing must reach the end: "12ab" stops at "a" and gives 0, not 12.
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

}  // namespace

std::int64_t signed_or_zero(std::string_view text) { return number_or_zero<std::int64_t>(text); }

template <class Unsigned>
Unsigned unsigned_or_zero(std::string_view text) {
  return number_or_zero<Unsigned>(text);
}

template std::uint32_t unsigned_or_zero<std::uint32_t>(std::string_view);
template std::uint64_t unsigned_or_zero<std::uint64_t>(std::string_view);

std::vector<std::string_view> split_fields(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t at = text.find(separator);
    fields.push_back(text.substr(0, at));
    // The test comes after the push, so "a," gives "a" and then an empty piece.
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return fields;
}

std::vector<std::string_view> terminated_fields(std::string_view text, char terminator) {
  std::vector<std::string_view> fields;
  // Stopping on empty text is what sets this apart from split_fields: "a," gives just "a".
  while (!text.empty()) {
    const std::size_t at = text.find(terminator);
    fields.push_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return fields;
}

std::string literal_pathspec(const std::string& path) { return ":(top,literal)" + path; }

std::vector<std::string> whitespace_words(std::string_view text) {
  std::vector<std::string> words;
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  while (!text.empty()) {
    const std::size_t start = text.find_first_not_of(kBlank);
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    const std::size_t stop = text.find_first_of(kBlank);
    words.emplace_back(text.substr(0, stop));
    // The blank itself stays in the text, and the next round's search skips it.
    text.remove_prefix(stop == std::string_view::npos ? text.size() : stop);
  }
  return words;
}

}  // namespace quarrow::git
