#include "platform/gitignore_rules.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace quarrow {
namespace {

// Outcomes of one matching attempt. The two aborts tell the callers up the
// star chain that no later split of the text can match, which keeps patterns
// with many stars from backtracking without end.
enum Wild { kMatch, kNoMatch, kAbortAll, kAbortToStarStar };

bool glob_special(char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

// The POSIX classes of bracket sets, over ASCII only (as git's own ctype).
std::optional<bool> in_class(std::string_view name, unsigned char c) {
  const bool upper = c >= 'A' && c <= 'Z';
  const bool lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  const bool space = c == ' ' || (c >= '\t' && c <= '\r');
  const bool print = c >= 0x20 && c < 0x7f;
  if (name == "alnum") return upper || lower || digit;
  if (name == "alpha") return upper || lower;
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return c < 0x20 || c == 0x7f;
  if (name == "digit") return digit;
  if (name == "graph") return print && c != ' ';
  if (name == "lower") return lower;
  if (name == "print") return print;
  if (name == "punct") return print && c != ' ' && !upper && !lower && !digit;
  if (name == "space") return space;
  if (name == "upper") return upper;
  if (name == "xdigit") return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  return std::nullopt;
}

struct WildMemo;
Wild wild(WildMemo& m, std::size_t p, std::size_t t);

// Every star retries the rest of the pattern at each later split of the text,
// so a pattern of many "**/" parts (an ignore file is outside input) would
// take exponential time. A call's outcome depends only on where it starts in
// pattern and text, so after a few retries the outcomes are remembered.
struct WildMemo {
  std::string_view pat;
  std::string_view text;
  std::size_t calls = 0;
  std::vector<signed char> seen;  // Wild + 1 per (p, t); 0 = not yet known

  Wild retry(std::size_t p, std::size_t t) {
    if (++calls < 64) return wild(*this, p, t);
    if (seen.empty()) seen.assign((pat.size() + 1) * (text.size() + 1), 0);
    signed char& slot = seen[p * (text.size() + 1) + std::min(t, text.size())];
    if (slot == 0) slot = static_cast<signed char>(wild(*this, p, t) + 1);
    return static_cast<Wild>(slot - 1);
  }
};

Wild wild_match(std::string_view pat, std::size_t p, std::string_view text) {
  WildMemo memo{pat, text};
  return wild(memo, p, 0);
}

// Matches pat[p..] against text[t..]. Past either end a character reads as 0,
// which no file name holds.
Wild wild(WildMemo& m, std::size_t p, std::size_t t) {
  const std::string_view pat = m.pat;
  const std::string_view text = m.text;
  const std::size_t start = p;
  auto pc = [&](std::size_t i) -> unsigned char { return i < pat.size() ? pat[i] : 0; };
  for (; p < pat.size(); ++p, ++t) {
    unsigned char p_ch = pat[p];
    const unsigned char t_ch = t < text.size() ? text[t] : 0;
    if (t >= text.size() && p_ch != '*') return kAbortAll;
    switch (p_ch) {
      case '\\':
        // A trailing backslash leaves 0, which matches nothing.
        p_ch = pc(++p);
        if (t_ch != p_ch) return kNoMatch;
        break;
      case '?':
        if (t_ch == '/') return kNoMatch;
        break;
      case '*': {
        bool match_slash = false;
        if (pc(p + 1) == '*') {
          const bool opens_part = p == start || pat[p - 1] == '/';
          while (pc(p + 1) == '*') ++p;
          const std::size_t after = p + 1;
          const unsigned char a = pc(after);
          if (opens_part && (a == 0 || a == '/' || (a == '\\' && pc(after + 1) == '/'))) {
            // "**/" may also stand for no folder at all.
            if (a == '/' && m.retry(after + 1, t) == kMatch) return kMatch;
            match_slash = true;
          }
        }
        const std::size_t next = p + 1;
        if (next >= pat.size()) {
          if (!match_slash && text.find('/', t) != std::string_view::npos) return kNoMatch;
          return kMatch;
        }
        if (!match_slash && pat[next] == '/') {
          // One star before a slash spans exactly the rest of this part.
          const std::size_t slash = text.find('/', t);
          if (slash == std::string_view::npos) return kNoMatch;
          p = next;
          t = slash;
          break;
        }
        while (t < text.size()) {
          if (!glob_special(pat[next])) {
            // Skip ahead to the next place the literal after the star can start.
            const char want = pat[next];
            while (t < text.size() && (match_slash || text[t] != '/') && text[t] != want) ++t;
            if (t >= text.size() || text[t] != want) return kNoMatch;
          }
          const Wild r = m.retry(next, t);
          if (r != kNoMatch) {
            if (!match_slash || r != kAbortToStarStar) return r;
          } else if (!match_slash && text[t] == '/') {
            return kAbortToStarStar;
          }
          ++t;
        }
        return kAbortAll;
      }
      case '[': {
        p_ch = pc(++p);
        if (p_ch == '^') p_ch = '!';
        const bool negated = p_ch == '!';
        if (negated) p_ch = pc(++p);
        unsigned char prev_ch = 0;
        bool matched = false;
        do {
          if (!p_ch) return kAbortAll;
          if (p_ch == '\\') {
            p_ch = pc(++p);
            if (!p_ch) return kAbortAll;
            if (t_ch == p_ch) matched = true;
          } else if (p_ch == '-' && prev_ch && pc(p + 1) && pc(p + 1) != ']') {
            p_ch = pc(++p);
            if (p_ch == '\\') {
              p_ch = pc(++p);
              if (!p_ch) return kAbortAll;
            }
            if (t_ch <= p_ch && t_ch >= prev_ch) matched = true;
            p_ch = 0;  // a range end never starts another range
          } else if (p_ch == '[' && pc(p + 1) == ':') {
            const std::size_t s = p + 2;
            std::size_t e = s;
            while (e < pat.size() && pat[e] != ']') ++e;
            if (e >= pat.size()) return kAbortAll;
            if (e == s || pat[e - 1] != ':') {
              // No ":]": the "[" is an ordinary member.
              p_ch = '[';
              if (t_ch == p_ch) matched = true;
              continue;
            }
            const auto hit = in_class(pat.substr(s, e - 1 - s), t_ch);
            if (!hit) return kAbortAll;
            if (*hit) matched = true;
            p = e;
            p_ch = 0;
          } else if (t_ch == p_ch) {
            matched = true;
          }
        } while (prev_ch = p_ch, (p_ch = pc(++p)) != ']');
        if (matched == negated || t_ch == '/') return kNoMatch;
        break;
      }
      default:
        if (t_ch != p_ch) return kNoMatch;
    }
  }
  return t < text.size() ? kNoMatch : kMatch;
}

// Trailing spaces go unless a backslash quotes them; a line ending in a lone
// backslash keeps everything (it then matches nothing).
std::string_view trim_trailing_spaces(std::string_view line) {
  std::optional<std::size_t> last_space;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      if (!last_space) last_space = i;
    } else if (line[i] == '\\') {
      if (++i == line.size()) return line;
      last_space.reset();
    } else {
      last_space.reset();
    }
  }
  return last_space ? line.substr(0, *last_space) : line;
}

}  // namespace

bool gitignore_wildmatch(std::string_view pattern, std::string_view text) {
  return wild_match(pattern, 0, text) == kMatch;
}

IgnoreRules IgnoreRules::parse(std::string_view text) {
  IgnoreRules rules;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (line.empty() || line[0] == '#') continue;
    if (line.back() == '\r') line.remove_suffix(1);
    line = trim_trailing_spaces(line);
    Pattern p{};
    if (!line.empty() && line[0] == '!') {
      p.negated = true;
      line.remove_prefix(1);
    }
    if (!line.empty() && line.back() == '/') {
      p.dir_only = true;
      line.remove_suffix(1);
    }
    if (line.empty()) continue;
    p.name_only = line.find('/') == std::string_view::npos;
    if (!p.name_only && line[0] == '/') line.remove_prefix(1);
    p.text = std::string(line);
    p.prefix = 0;
    while (p.prefix < p.text.size() && !glob_special(p.text[p.prefix])) ++p.prefix;
    p.form = Form::glob;
    if (p.prefix == p.text.size()) {
      p.form = Form::literal;
    } else if (p.name_only && p.text[0] == '*') {
      bool plain = true;
      for (std::size_t i = 1; i < p.text.size() && plain; ++i) plain = !glob_special(p.text[i]);
      if (plain) p.form = Form::suffix;
    }
    rules.patterns_.push_back(std::move(p));
  }
  return rules;
}

bool IgnoreRules::matches(const Pattern& p, std::string_view path, std::string_view name) {
  if (p.name_only) {
    switch (p.form) {
      case Form::literal:
        return name == p.text;
      case Form::suffix:
        return name.size() + 1 >= p.text.size() &&
               name.substr(name.size() + 1 - p.text.size()) == std::string_view(p.text).substr(1);
      case Form::glob:
        return gitignore_wildmatch(p.text, name);
    }
  }
  // As git does: the literal head is compared first and the rest is matched on
  // its own, so a "**" right after the head counts as opening a part.
  if (path.size() < p.prefix || path.compare(0, p.prefix, p.text, 0, p.prefix) != 0) return false;
  if (p.form == Form::literal) return path.size() == p.prefix;
  return wild_match(p.text, p.prefix, path.substr(p.prefix)) == kMatch;
}

IgnoreMatch IgnoreRules::match(std::string_view path, std::string_view name, bool is_dir) const {
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    if (matches(*it, path, name)) return it->negated ? IgnoreMatch::keep : IgnoreMatch::ignore;
  }
  return IgnoreMatch::none;
}

}  // namespace quarrow
