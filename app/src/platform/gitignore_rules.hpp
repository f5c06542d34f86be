#pragma once
// The patterns of one ignore file (.gitignore, .ignore, info/exclude, the
// global excludes) in git's syntax, and git's wildcard matching. A path is
// matched relative to the folder the patterns belong to.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarrow {

enum class IgnoreMatch : std::uint8_t { none, ignore, keep };

// git's wildmatch with slashes significant: "*", "?" and bracket sets never
// match "/", while "**/" at the start, "/**/" inside and "/**" at the end span
// folders. The text is matched whole.
bool gitignore_wildmatch(std::string_view pattern, std::string_view text);

class IgnoreRules {
 public:
  IgnoreRules() = default;
  // Reads the text of an ignore file; lines that hold no pattern are dropped.
  static IgnoreRules parse(std::string_view text);

  bool empty() const { return patterns_.empty(); }

  // What the last pattern matching `path` says (`path` relative to the
  // patterns' folder, "/"-joined; `name` its last part).
  IgnoreMatch match(std::string_view path, std::string_view name, bool is_dir) const;

 private:
  enum class Form : std::uint8_t { literal, suffix, glob };
  struct Pattern {
    std::string text;    // without "!", the trailing "/" and, when anchored, the leading "/"
    std::size_t prefix;  // bytes before the first wildcard character
    Form form;
    bool negated;
    bool dir_only;
    bool name_only;  // no inner "/": matched against the last part alone
  };
  static bool matches(const Pattern& p, std::string_view path, std::string_view name);

  std::vector<Pattern> patterns_;
};

}  // namespace quarrow
