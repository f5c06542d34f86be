/*
 * Trims, splits and tests text by Unicode white space. Forward scans go through run_end and
 * backward ones through trailing_space; both decode one character at a time with decode_at, so in
 * well-formed UTF-8 a cut falls between characters. The functions that return views point into the
 * caller's text, which must outlive them. The last few turn a session scope kind into its JSON
 * word.
 */
#include "records/record_helpers.hpp"

#include <cstdint>

namespace quarrow::records {

namespace {

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Decodes the code point starting at `i`; malformed bytes count as themselves.
std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  auto c = static_cast<unsigned char>(s[i]);
  // The lead byte's high bits give the length: 0xE3 is 1110 0011, so n is 3; a byte that cannot
  // lead a sequence gives 1.
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the text is read as one byte, so the loop below stays inside
  // the text.
  if (i + n > s.size()) n = 1;
  len = n;
  if (n == 1) return c;
  // Keeps the lead byte's payload bits: for E3 80 80 the mask is 0x0F, cp starts at 3 and two
  // shifts by 6 make 0x3000.
  std::uint32_t cp = c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

// Length of the white-space run that ends at `end`.
std::size_t trailing_space(std::string_view s, std::size_t begin, std::size_t end) {
  std::size_t cut = end;
  while (cut > begin) {
    std::size_t start = cut - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && cut - start < 4) --start;
    std::size_t len = 0;
    std::uint32_t cp = decode_at(s, start, len);
    // The character must end exactly at the cut: in "a" followed by a stray 0x80, start backs up
    // to "a", whose length of 1 falls short, so nothing is trimmed.
    if (start + len != cut || !is_white_space(cp)) break;
    cut = start;
  }
  return end - cut;
}

// End of the run from `i` of characters that are (or are not) white space.
std::size_t run_end(std::string_view s, std::size_t i, bool space) {
  while (i < s.size()) {
    std::size_t len = 0;
    if (is_white_space(decode_at(s, i, len)) != space) break;
    i += len;
  }
  return i;
}

}  // namespace

std::string_view trim_unicode_whitespace_start(std::string_view text) {
  return text.substr(run_end(text, 0, true));
}

std::string_view trim_unicode_whitespace_end(std::string_view text) {
  return text.substr(0, text.size() - trailing_space(text, 0, text.size()));
}

std::string_view trim_unicode_whitespace_view(std::string_view text) {
  return trim_unicode_whitespace_end(trim_unicode_whitespace_start(text));
}

std::string trim_unicode_whitespace(std::string_view text) {
  return std::string(trim_unicode_whitespace_view(text));
}

std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Only a "\r" that stood before a "\n" goes: "a\r\nb\r" gives "a" and "b\r".
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

void append_trimmed(std::string& out, std::string_view lead, const std::optional<std::string>& value) {
  if (!value) return;
  std::string t = trim_unicode_whitespace(*value);
  if (t.empty()) return;
  out += lead;
  out += t;
}

std::string_view first_unicode_word(std::string_view text) {
  std::size_t begin = run_end(text, 0, true);
  // For "  ab c" begin is 2 and the run ends at 4, which gives "ab".
  return text.substr(begin, run_end(text, begin, false) - begin);
}

std::optional<std::string> prefixed(const char* lead, std::optional<std::string> value) {
  if (!value) return std::nullopt;
  return lead + *value;
}

bool is_blank(std::string_view text) { return trim_unicode_whitespace_start(text).empty(); }

std::vector<std::string> trimmed_non_empty_texts(std::vector<std::string> texts) {
  std::vector<std::string> out;
  for (auto& t : texts) {
    std::string trimmed = trim_unicode_whitespace(t);
    if (!trimmed.empty()) out.push_back(std::move(trimmed));
  }
  return out;
}

std::string_view scope_kind_text(SessionScopeKind kind) {
  return kind == SessionScopeKind::Project ? "project" : "worktree";
}

void serialize_scope_kind_entry(JsonWriter& writer, std::string_view key, SessionScopeKind kind) {
  writer.key(key);
  writer.string(scope_kind_text(kind));
}

std::string default_location_kind() { return "local"; }

}  // namespace quarrow::records
