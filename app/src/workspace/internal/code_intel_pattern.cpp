/*
 * Wraps PCRE2 behind a small value type that compiles a pattern once and then reports matches as
 * byte offsets. Compiling gives a shared, read-only code object, and each search makes its own
 * match data, so copies of a pattern share the code but no search state. Both search methods go
 * through match_at, which runs the engine and copies the offsets out before the next search
 * overwrites them.
 */
#include "workspace/internal/code_intel_pattern.hpp"

#include <pcre2.h>

#include <algorithm>

namespace quarrow::workspace {

std::string escape_code_pattern_text(std::string_view text) {
  static constexpr std::string_view kSpecial = "\\.+*?()|[]{}^$#&-~";
  std::string out;
  // Room for the worst case, in which every character gets a backslash.
  out.reserve(text.size() * 2);
  for (const char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// Owns the compiled code and frees it when the last CodePattern sharing it is gone.
struct CodePattern::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

namespace {

struct MatchData {
  // Sized from the pattern, so there is room for each of its groups. The allocation can fail,
  // hence the callers' null checks on `data`.
  explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(data); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  pcre2_match_data* data;
};

// One match at or after `from`; false when there is none (or the engine gave
// up). The machine-compiled form has a small fixed stack: a match that needs
// more is tried again by the interpreter, which grows its own.
bool match_at(const pcre2_code* code, std::string_view text, std::size_t from, MatchData& md,
              CodeMatch& out) {
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  // The whole text is passed with a start offset, not a shortened view, so "\b" and "^" at `from`
  // still see the character before it. The UTF-8 check is skipped, which makes valid text a
  // precondition.
  int rc = pcre2_match(code, subject, text.size(), from, PCRE2_NO_UTF_CHECK, md.data, nullptr);
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
    rc = pcre2_match(code, subject, text.size(), from, PCRE2_NO_UTF_CHECK | PCRE2_NO_JIT, md.data, nullptr);
  if (rc <= 0) return false;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.data);
  // The return code is one more than the highest group that took part. Groups past the third are
  // dropped.
  const auto pairs = std::min<std::size_t>(static_cast<std::size_t>(rc), out.groups.size());
  out = CodeMatch{};
  for (std::size_t i = 0; i < pairs; ++i) {
    if (ov[2 * i] == PCRE2_UNSET) continue;
    out.groups[i] = {ov[2 * i], ov[2 * i + 1]};
  }
  return true;
}

// Reads the length from the lead byte, so `i` must be at the start of a character: 0xC3 gives 2,
// 0xE2 gives 3.
std::size_t utf8_length_at(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  return b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}

}  // namespace

std::optional<CodePattern> CodePattern::compile(std::string_view pattern) {
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  if (!context) return std::nullopt;
  // Set explicitly, because PCRE2's default line end depends on how the library was built.
  pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP, &error, &error_offset, context);
  pcre2_compile_context_free(context);
  if (!code) return std::nullopt;
  auto owned = std::make_shared<Code>();
  owned->code = code;
  // Without machine compilation the interpreter matches the same, only slower.
  (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return CodePattern(std::move(owned));
}

void CodePattern::for_each_match(std::string_view text,
                                 const std::function<void(const CodeMatch&)>& on_match) const {
  MatchData md(code_->code);
  if (!md.data) return;
  CodeMatch m;
  std::size_t from = 0;
  // An empty match at the end of the text sets `from` to size + 1, which ends the loop. An empty
  // pattern on "ab" thus matches at 0, 1 and 2 and then stops.
  while (from <= text.size() && match_at(code_->code, text, from, md, m)) {
    on_match(m);
    // After an empty match the search moves on by one character.
    from = m.whole().end > m.whole().start ? m.whole().end
           : m.whole().end < text.size()   ? m.whole().end + utf8_length_at(text, m.whole().end)
                                           : text.size() + 1;
  }
}

std::optional<CodeMatch> CodePattern::find(std::string_view text) const {
  MatchData md(code_->code);
  CodeMatch m;
  if (!md.data || !match_at(code_->code, text, 0, md, m)) return std::nullopt;
  return m;
}

}  // namespace quarrow::workspace
