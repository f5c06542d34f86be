#pragma once
// The regular expressions of the workspace searches and globs: PCRE2 with
// Unicode ("\b", classes and case folding follow Unicode), machine-compiled
// where the platform allows, with match limits so a pattern that backtracks
// without end fails instead of holding the call. A compiled expression may be
// shared by threads; each thread matches with its own SearchMatcher.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace quarrow::workspace {

struct SearchSpan {
  std::size_t start = 0;
  std::size_t end = 0;
};

class SearchRegex {
 public:
  // Fails with the engine's message for a pattern it refuses.
  static Expected<SearchRegex> compile(std::string_view pattern, bool caseless);

 private:
  friend class SearchMatcher;
  struct Code;
  explicit SearchRegex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  std::shared_ptr<const Code> code_;
};

class SearchMatcher {
 public:
  explicit SearchMatcher(const SearchRegex& regex);
  ~SearchMatcher();
  SearchMatcher(const SearchMatcher&) = delete;
  SearchMatcher& operator=(const SearchMatcher&) = delete;

  // The first match in `subject` starting at or after `from`; none when there
  // is none. `subject` must be valid UTF-8. Fails with the engine's message
  // when it gives up (its match or depth limit).
  Expected<std::optional<SearchSpan>> find(std::string_view subject, std::size_t from);

  // Whether the expression matches `subject`; a give-up counts as no match.
  bool matches(std::string_view subject);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// True when every match the expression has inside one line is also a match at
// the same place when the whole text around the line is the subject: the
// expression has no anchors, lookaround, atomic or possessive parts, verbs or
// callouts (which could see past the line's ends). Then a search of the whole
// text finds every line worth matching on its own. Conservative: false for
// anything it does not know.
bool matches_alike_in_whole_text(std::string_view pattern);

// `text` with a "\" before every ASCII character other than a letter, a digit
// or "_", so each character stands for itself.
std::string escape_search_literal(std::string_view text);

}  // namespace quarrow::workspace
