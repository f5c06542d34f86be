#pragma once
// The regular expressions of code intelligence: Unicode-aware ("\b" and "\s"
// follow Unicode, "\n" is the only line end for "(?m)^"), case-sensitive,
// leftmost-first, compiled once and machine-compiled where the platform
// allows. A compiled pattern may be shared by threads.

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quarrow::workspace {

// `text` with a "\" before each of \ . + * ? ( ) | [ ] { } ^ $ # & - ~, so
// that every character of it matches itself.
std::string escape_code_pattern_text(std::string_view text);

inline constexpr std::size_t kNoOffset = static_cast<std::size_t>(-1);

// Byte offsets of one match: the whole match and the first groups; a group
// that took no part holds kNoOffset.
struct CodeMatch {
  struct Span {
    std::size_t start = kNoOffset;
    std::size_t end = kNoOffset;
    std::size_t size() const { return end - start; }
  };
  std::array<Span, 3> groups;  // [0] is the whole match

  const Span& whole() const { return groups[0]; }
  const Span& group(std::size_t i) const { return groups[i]; }
};

class CodePattern {
 public:
  // None when the engine refuses the pattern (a symbol too long for its
  // limits, or a malformed text).
  static std::optional<CodePattern> compile(std::string_view pattern);

  // Every non-overlapping match of `text`, left to right. `text` must be
  // valid UTF-8 (every candidate read is checked). A match the engine gives
  // up on (its backtracking limits) ends the matches of this text.
  void for_each_match(std::string_view text, const std::function<void(const CodeMatch&)>& on_match) const;

  // The first match in `text`, as if `text` were the whole subject.
  std::optional<CodeMatch> find(std::string_view text) const;

 private:
  struct Code;
  explicit CodePattern(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  std::shared_ptr<const Code> code_;
};

}  // namespace quarrow::workspace
