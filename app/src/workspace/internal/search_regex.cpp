/*
 * Wraps PCRE2 in a compiled expression that can be shared and a matcher that holds what one match
 * changes. Compiling yields reference-counted code; a matcher takes a share of it, so it may
 * outlive the regex it was built from, and adds its own result block, limits and, if needed,
 * stack. Two text helpers stand beside them: one judges whether a pattern may be run over whole
 * text, the other quotes literal text.
 */
#include "workspace/internal/search_regex.hpp"

#include <pcre2.h>

#include <cstdint>
#include <new>

namespace quarrow::workspace {

namespace {

// Bounds one match attempt: far above what a line of a text file needs, low
// enough that exponential backtracking gives up within a fraction of a second.
constexpr std::uint32_t kMatchLimit = 10'000'000;
// Bounds the interpreter's nested backtracking, and with it its memory; machine-compiled matching
// does not use this limit.
constexpr std::uint32_t kDepthLimit = 100'000;
constexpr std::size_t kJitStackMax = 4 * 1024 * 1024;

std::string engine_message(int code) {
  PCRE2_UCHAR buffer[256];
  const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  return n < 0 ? "error " + std::to_string(code) : std::string(reinterpret_cast<char*>(buffer), n);
}

}  // namespace

struct SearchRegex::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

Expected<SearchRegex> SearchRegex::compile(std::string_view pattern, bool caseless) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // Offsets still count bytes, not characters, in UTF mode.
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP;
  if (caseless) options |= PCRE2_CASELESS;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                   &error, &offset, nullptr);
  if (!code) return Error{engine_message(error) + " at offset " + std::to_string(offset)};
  auto owned = std::make_shared<Code>();
  owned->code = code;
  // Without machine compilation the interpreter matches the same, only slower.
  (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return SearchRegex(std::move(owned));
}

struct SearchMatcher::State {
  std::shared_ptr<const SearchRegex::Code> code;
  pcre2_match_data* data = nullptr;
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* stack = nullptr;
  // PCRE2's free functions accept null, so a half-built state is released properly when the
  // constructor throws.
  ~State() {
    pcre2_jit_stack_free(stack);
    pcre2_match_context_free(context);
    pcre2_match_data_free(data);
  }
};

SearchMatcher::SearchMatcher(const SearchRegex& regex) : state_(std::make_unique<State>()) {
  state_->code = regex.code_;
  // One pair holds the whole match only. A pattern with groups, such as "(a)b", then returns 0
  // rather than a count, which is why find() treats only negative codes as failures.
  state_->data = pcre2_match_data_create(1, nullptr);
  state_->context = pcre2_match_context_create(nullptr);
  if (!state_->data || !state_->context) throw std::bad_alloc();
  pcre2_set_match_limit(state_->context, kMatchLimit);
  pcre2_set_depth_limit(state_->context, kDepthLimit);
}

// Defined here because State is incomplete in the header.
SearchMatcher::~SearchMatcher() = default;

Expected<std::optional<SearchSpan>> SearchMatcher::find(std::string_view subject, std::size_t from) {
  const auto run = [&] {
    // The whole subject is passed with a start offset, not a cut one, so "\b" and lookbehind see
    // the text before `from` and the spans count from the subject's start. The engine's UTF-8
    // check is off, so the caller must keep the header's condition.
    return pcre2_match(state_->code->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from,
                       PCRE2_NO_UTF_CHECK, state_->data, state_->context);
  };
  int rc = run();
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT && !state_->stack) {
    // The machine-compiled form starts on a small stack; a match that needs
    // more runs again on a larger one of this matcher's own.
    state_->stack = pcre2_jit_stack_create(64 * 1024, kJitStackMax, nullptr);
    if (state_->stack) {
      // The stack stays assigned to the context, so later calls start with it and the retry
      // happens at most once per matcher.
      pcre2_jit_stack_assign(state_->context, nullptr, state_->stack);
      rc = run();
    }
  }
  if (rc == PCRE2_ERROR_NOMATCH) return std::optional<SearchSpan>();
  if (rc < 0) return Error{engine_message(rc)};
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(state_->data);
  // A \K in a lookahead can end a match before its start; treat it as empty.
  return std::optional<SearchSpan>(SearchSpan{ov[0], ov[1] < ov[0] ? ov[0] : ov[1]});
}

bool SearchMatcher::matches(std::string_view subject) {
  auto found = find(subject, 0);
  return found && found->has_value();
}

// Scans the pattern once, left to right, and stops at the first construct it refuses: "foo\d+" and
// "[^$]x" pass, "^foo" does not.
bool matches_alike_in_whole_text(std::string_view p) {
  static constexpr std::string_view kContextEscapes = "AzZGKQEX";
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '\\') {
      if (i + 1 >= p.size() || kContextEscapes.find(p[i + 1]) != std::string_view::npos) return false;
      // Steps over the escaped character, so "\$" is not taken for an anchor.
      ++i;
    } else if (c == '[') {
      // A class matches one character whatever surrounds it; skip to its end.
      std::size_t j = i + 1;
      if (j < p.size() && p[j] == '^') ++j;
      // A "]" right after the opening is a member, so "[]a]" ends at its second "]".
      if (j < p.size() && p[j] == ']') ++j;
      for (; j < p.size() && p[j] != ']'; ++j) {
        if (p[j] == '\\') {
          ++j;
        } else if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
          const std::size_t close = p.find(":]", j + 2);
          if (close == std::string_view::npos) return false;
          // Lands on the "]" of ":]", so in "[[:digit:]x]" the class goes on to the last bracket.
          j = close + 1;
        }
      }
      if (j >= p.size()) return false;
      i = j;
    } else if (c == '^' || c == '$') {
      return false;
    } else if (c == '(') {
      if (i + 1 < p.size() && p[i + 1] == '*') return false;
      if (i + 1 < p.size() && p[i + 1] == '?') {
        const std::string_view rest = p.substr(i + 2);
        if (rest.empty()) return false;
        const char k = rest[0];
        if (k == '=' || k == '!' || k == '>' || k == '(' || k == 'C' || k == '#') return false;
        // Only lookbehind is refused; a named group "(?<n>" goes on.
        if (k == '<' && rest.size() > 1 && (rest[1] == '=' || rest[1] == '!')) return false;
        // "(?ix)" is refused, while "(?i:x)" passes because its ":" comes before the "x". A group
        // name containing "x" is refused too, which errs on the cautious side.
        if (rest.find('x') < rest.find_first_of(":)")) return false;  // extended mode changes the reading
      }
    } else if ((c == '*' || c == '+' || c == '?' || c == '}') && i + 1 < p.size() && p[i + 1] == '+') {
      return false;
    }
  }
  return true;
}

std::string escape_search_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up stay bare, as a backslash between them would split a UTF-8 character.
    // Letters and digits do too, since "\d" or "\1" would gain a meaning: "a_b.c" becomes
    // "a_b\.c".
    const bool plain =
        u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || c == '_';
    if (!plain) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace quarrow::workspace
