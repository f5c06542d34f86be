/*
 * Cleans terminal output and sorts it into "plain", "markdown" or "log", with hand-written
 * scanners that follow JavaScript patterns. classify_cli_text drives the rest: it normalizes the
 * text, looks for a markdown sign and only then counts log-like and wide lines. The scanners step
 * through UTF-8 with code_point_at, which always reports a length of at least one byte, so the
 * loops advance even on malformed input.
 */
#include "chat/cli_text.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace quarrow::chat {

// The set matched by JavaScript's \s, which includes U+FEFF but not U+0085; the C library's
// isspace would give other answers.
bool is_js_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000 || cp == 0xFEFF;
}

// Needs i < s.size(). A sequence that is cut off or has a bad continuation byte is returned as its
// first byte alone, with length 1.
std::uint32_t code_point_at(std::string_view s, std::size_t i, std::size_t& length) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  if (i + n > s.size()) n = 1;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) n = 1;
  length = n;
  if (n == 1) return c;
  // The mask keeps the payload bits of the lead byte. For E2 94 82, n is 3, the mask is 0x0F, and
  // the steps give 0x2, 0x94 and 0x2502.
  std::uint32_t cp = c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

namespace {

// The start of the code point that ends at `end`.
std::size_t previous_start(std::string_view s, std::size_t end) {
  // Needs end > 0. Steps back over at most three continuation bytes, then decodes forward to
  // confirm that the character ends exactly at end. For C3 A9 80 with end 3 the walk reaches 0,
  // but the character there ends at 2, so the last byte is taken alone and 2 is returned.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  std::size_t length = 0;
  code_point_at(s, start, length);
  return start + length == end ? start : end - 1;
}

bool white_at(std::string_view s, std::size_t i, std::size_t& length) {
  return is_js_white_space(code_point_at(s, i, length));
}

// Where JavaScript's `.` stops: the four line terminators.
bool line_terminator(std::uint32_t cp) { return cp == '\n' || cp == '\r' || cp == 0x2028 || cp == 0x2029; }

bool digit(char c) { return c >= '0' && c <= '9'; }
bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// word must already be in lower case, since only s is folded, and at must not exceed s.size() or
// the unsigned subtraction wraps. Only ASCII letters are folded, so the box glyphs compare byte by
// byte.
bool starts_with_nocase(std::string_view s, std::size_t at, std::string_view word) {
  if (s.size() - at < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (lower(s[at + k]) != word[k]) return false;
  return true;
}

// Answers false past the end, so callers can ask about p + 1 without a bounds check.
bool white_at(std::string_view s, std::size_t at) {
  std::size_t length = 0;
  return at < s.size() && white_at(s, at, length);
}

// An escape the page's pattern removes at `at` (ESC and what follows), or 0.
std::size_t escape_length(std::string_view s, std::size_t at) {
  if (at + 1 >= s.size()) return 0;
  const auto next = static_cast<unsigned char>(s[at + 1]);
  // The gap in these ranges is 0x5B, '[', which opens a longer sequence handled below: ESC [ 3 1 m
  // has parameters "31" and the final byte 'm', so 5 is returned.
  if ((next >= 0x40 && next <= 0x5A) || (next >= 0x5C && next <= 0x5F)) return 2;
  if (next != '[') return 0;
  std::size_t i = at + 2;
  while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x30 && static_cast<unsigned char>(s[i]) <= 0x3F)
    ++i;
  while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x20 && static_cast<unsigned char>(s[i]) <= 0x2F)
    ++i;
  if (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x40 && static_cast<unsigned char>(s[i]) <= 0x7E)
    return i + 1 - at;
  return 0;
}

// A position at `from` + `gap` or later, before any line terminator, where `found` holds.
template <class Found>
bool later_on_line(std::string_view s, std::size_t from, std::size_t gap, Found found) {
  for (std::size_t i = from; i < s.size();) {
    std::size_t length = 0;
    const std::uint32_t cp = code_point_at(s, i, length);
    // Tested before the terminator check and only at the start of a code point. A gap of 1 stands
    // for `.+` and a gap of 0 for `.*`.
    if (i >= from + gap && found(i)) return true;
    if (line_terminator(cp)) return false;
    i += length;
  }
  return false;
}

// (?:^|\n)(?:#{1,6}\s|>\s|[-*+]\s|\d+\.\s|```|\|.+\|) at the start of a line.
bool markdown_signal_at(std::string_view s, std::size_t p) {
  if (p >= s.size()) return false;
  const char c = s[p];
  if (c == '#') {
    std::size_t r = 0;
    while (p + r < s.size() && s[p + r] == '#') ++r;
    // Seven or more '#' are no heading, and neither is "#tag", which has no white space after the
    // run.
    return r <= 6 && white_at(s, p + r);
  }
  if (c == '>' || c == '-' || c == '*' || c == '+') return white_at(s, p + 1);
  if (digit(c)) {
    std::size_t i = p;
    while (i < s.size() && digit(s[i])) ++i;
    return i < s.size() && s[i] == '.' && white_at(s, i + 1);
  }
  if (s.substr(p, 3) == "```") return true;
  // The gap asks for something between the bars: "|a|" matches and "||" does not.
  if (c == '|') return later_on_line(s, p + 1, 1, [&](std::size_t i) { return s[i] == '|'; });
  return false;
}

bool markdown_signal(std::string_view s) {
  if (markdown_signal_at(s, 0)) return true;
  for (std::size_t nl = s.find('\n'); nl != std::string_view::npos; nl = s.find('\n', nl + 1))
    if (markdown_signal_at(s, nl + 1)) return true;
  return false;
}

// In lower case; the box glyphs have none.
constexpr std::array<std::string_view, 14> kLogWords{
    "$",          ">",     "error:",     "warning:", "usage:",       "for more information, try",
    "diff --git", "@@",    "caused by:", "thread '", "stack trace:", "\u251c",
    "\u2514",     "\u2502"};

bool drive_path_at(std::string_view line, std::size_t at) {
  return at + 2 < line.size() && letter(line[at]) && line[at + 1] == ':' && line[at + 2] == '\\';
}

// ^\s*(?:\$|>|PS\s+[A-Za-z]:\\|[A-Za-z]:\\.*>|error:|...|at\s.+:\d+|[├└│]), ignoring case.
bool log_line(std::string_view line) {
  std::size_t p = 0;
  std::size_t length = 0;
  while (p < line.size() && white_at(line, p, length)) p += length;
  for (std::string_view word : kLogWords)
    if (starts_with_nocase(line, p, word)) return true;
  if (starts_with_nocase(line, p, "ps") && white_at(line, p + 2)) {
    std::size_t i = p + 2;
    while (i < line.size() && white_at(line, i, length)) i += length;
    if (drive_path_at(line, i)) return true;
  }
  // Here the gap is 0, so the bare prompt "C:\>" already counts.
  if (drive_path_at(line, p) && later_on_line(line, p + 3, 0, [&](std::size_t i) { return line[i] == '>'; }))
    return true;
  // The caller trims line ends, so a lone "---" has no white space after it and is not taken for a
  // diff header.
  for (std::string_view mark : {std::string_view("---"), std::string_view("+++")})
    if (line.substr(p, 3) == mark && white_at(line, p + 3)) return true;
  if (starts_with_nocase(line, p, "at") && white_at(line, p + 2)) {
    // Only the length is wanted: the white space after "at" may take several bytes, and the search
    // has to start behind it. In "at x:12" the 'x' fills the gap and ":1" matches.
    code_point_at(line, p + 2, length);
    const auto colon_number = [&](std::size_t i) {
      return line[i] == ':' && i + 1 < line.size() && digit(line[i + 1]);
    };
    if (later_on_line(line, p + 2 + length, 1, colon_number)) return true;
  }
  return false;
}

// \s{2,}\S in a line already trimmed at its end: two white characters in a row.
bool wide_spacing(std::string_view line) {
  // Relies on the trimmed end: any white pair found must have visible text after it. Indentation
  // by two spaces counts as well.
  bool previous = false;
  for (std::size_t i = 0; i < line.size();) {
    std::size_t length = 0;
    const bool white = white_at(line, i, length);
    if (white && previous) return true;
    previous = white;
    i += length;
  }
  return false;
}

}  // namespace

std::size_t utf16_length(std::string_view s) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t length = 0;
    const std::uint32_t cp = code_point_at(s, i, length);
    // Code points from 0x10000 up take a surrogate pair, so the result equals JavaScript's string
    // length and not the number of characters.
    units += cp >= 0x10000 ? 2 : 1;
    i += length;
  }
  return units;
}

// Returns a view into s without copying, so the text behind s has to outlive the result; js_trim
// does the same.
std::string_view js_trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    const std::size_t start = previous_start(s, end);
    std::size_t length = 0;
    if (!white_at(s, start, length) || start + length != end) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view js_trim(std::string_view s) {
  std::size_t begin = 0;
  std::size_t length = 0;
  while (begin < s.size() && white_at(s, begin, length)) begin += length;
  return js_trim_end(s.substr(begin));
}

std::string normalize_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    // Skips the '\n' of a pair so that it yields one break: "a\r\n\rb" becomes "a\n\nb".
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

std::string strip_cli_text(std::string_view text) {
  // Breaks are settled before escapes go, so a '\r' and a '\n' with an escape between them stay
  // two breaks.
  const std::string lines = normalize_line_breaks(text);
  std::string out;
  out.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size();) {
    if (lines[i] == '\x1b') {
      // A length of 0 means no complete escape starts here, and the ESC is then kept like any
      // other character; NUL bytes are dropped.
      if (const std::size_t skip = escape_length(lines, i)) {
        i += skip;
        continue;
      }
    }
    if (lines[i] != '\0') out += lines[i];
    ++i;
  }
  return out;
}

std::string normalize_cli_text(std::string_view text) {
  std::string out = strip_cli_text(text);
  // Only the end is trimmed, so cutting the string to the trimmed length is enough and leading
  // indentation survives.
  out.resize(js_trim_end(out).size());
  return out;
}

std::string_view classify_cli_text(std::string_view text) {
  const std::string normalized_whole = normalize_cli_text(text);
  // A view into normalized_whole, as are the lines collected below, so that string has to live
  // until the counting is done.
  const std::string_view normalized = js_trim(normalized_whole);
  if (normalized.empty()) return "plain";
  // Markdown is decided first and wins over log: a text with a line starting "> " never reaches
  // the log count.
  if (markdown_signal(normalized)) return "markdown";
  std::vector<std::string_view> lines;
  for (std::size_t from = 0;;) {
    const std::size_t nl = normalized.find('\n', from);
    const std::string_view line =
        js_trim_end(normalized.substr(from, nl == std::string_view::npos ? nl : nl - from));
    if (!js_trim(line).empty()) lines.push_back(line);
    if (nl == std::string_view::npos) break;
    from = nl + 1;
  }
  if (lines.empty()) return "plain";
  // Doubles keep the shares below from being cut to whole numbers.
  const auto n = static_cast<double>(lines.size());
  const auto logs = static_cast<double>(std::count_if(lines.begin(), lines.end(), log_line));
  const auto wide = static_cast<double>(std::count_if(lines.begin(), lines.end(), [](std::string_view line) {
    return utf16_length(line) > 88 || wide_spacing(line);
  }));
  // Fewer than five non-blank lines are never a log. With ten lines, three log lines (0.30) are
  // enough and two (0.20) are not; for wide lines it takes six (0.60), as five give only 0.50.
  return lines.size() >= 5 && (logs / n >= 0.28 || wide / n >= 0.55) ? "log" : "plain";
}

}  // namespace quarrow::chat
