/*
 * Finds the name at a cursor position by looking at the text alone. For most languages
 * identifier_at decodes the cursor's line into characters, widens from the cursor to both sides
 * and looks at the neighbours to guess whether the name is called. For YAML yaml_outline goes
 * through the whole text, keeps a stack of open parent keys and gives each key its dotted path;
 * symbol_at_position then picks the key whose range holds the cursor.
 */
#include "workspace/internal/code_intel_symbol.hpp"

#include <string>
#include <utility>
#include <vector>

#include "workspace/code_intel_text.hpp"

namespace quarrow::workspace {
namespace {

bool ascii_alnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// ASCII only, so each character of a found name fits in one char when the name is put together
// below.
bool identifier_char(char32_t c) { return c == '$' || c == '_' || ascii_alnum(c); }

bool yaml_key_char(char c) {
  return c == '-' || c == '.' || c == '_' || ascii_alnum(static_cast<unsigned char>(c));
}

// The piece of `text` with index `line` when split after each "\n", without it.
std::optional<std::string_view> nth_line(std::string_view text, std::uint32_t line) {
  // Skips one newline per line. A text ending in "\n" has one more, empty line after it; a line
  // beyond that gives none.
  for (std::uint32_t i = 0; i < line; ++i) {
    const std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;
    text.remove_prefix(nl + 1);
  }
  return text.substr(0, text.find('\n'));
}

std::optional<CodeIntelSymbol> identifier_at(std::string_view text, std::uint32_t line,
                                             std::uint32_t character) {
  const auto found = nth_line(text, line);
  if (!found || found->empty()) return std::nullopt;
  // Decoded in full, because `character` counts characters while the text is in bytes.
  std::vector<char32_t> chars;
  for (std::size_t i = 0; i < found->size();) {
    const Scalar s = scalar_at(*found, i);
    chars.push_back(s.value);
    i += s.bytes;
  }
  // A cursor past the end is moved to the last character; the line is not empty here, so the
  // subtraction cannot wrap. In "foo(" a cursor at 3 is on "(", so the step below goes back to 2
  // and selects foo.
  std::size_t cursor = character >= chars.size() ? chars.size() - 1 : character;
  if (!identifier_char(chars[cursor])) {
    // A cursor just after an identifier selects it.
    if (cursor == 0 || !identifier_char(chars[cursor - 1])) return std::nullopt;
    --cursor;
  }
  std::size_t begin = cursor;
  std::size_t end = cursor + 1;
  while (begin > 0 && identifier_char(chars[begin - 1])) --begin;
  while (end < chars.size() && identifier_char(chars[end])) ++end;

  CodeIntelSymbol symbol;
  for (std::size_t i = begin; i < end; ++i) symbol.name += static_cast<char>(chars[i]);
  std::size_t after = end;
  while (after < chars.size() && is_unicode_white_space(chars[after])) ++after;
  std::size_t before = begin;
  while (before > 0 && is_unicode_white_space(chars[before - 1])) --before;
  // A "." before the name is enough: in "obj.count" the name count is marked as a call even with
  // no "(" after it.
  symbol.is_call = (after < chars.size() && chars[after] == '(') || (before > 0 && chars[before - 1] == '.');
  return symbol;
}

// The range is in bytes of the line and leaves out quotes around the key; `end` is one past its
// last byte.
struct YamlEntry {
  std::string path;
  std::uint32_t line;
  std::size_t start;
  std::size_t end;
};

// Every qualifying key line of the outline, in line order.
std::vector<YamlEntry> yaml_outline(std::string_view text) {
  std::vector<YamlEntry> entries;
  std::vector<std::pair<std::size_t, std::string>> parents;  // indentation, key path
  std::uint32_t number = 0;
  // The counter advances in the loop header, so lines skipped with `continue` are counted too.
  for (bool more = true; more; ++number) {
    const std::size_t nl = text.find('\n');
    more = nl != std::string_view::npos;
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(more ? nl + 1 : text.size());
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (trim_white_space_start(line).empty()) continue;

    std::size_t indent = 0;
    while (indent < line.size() && line[indent] == ' ') ++indent;
    std::string_view rest = line.substr(indent);
    if (rest.substr(0, 1) == "#") continue;
    // A key after "- " counts as indented two further, level with the item's other keys: in "  -
    // name: web" the indentation becomes 4, and so does the key's start.
    if (rest.substr(0, 2) == "- ") {
      if (rest.size() < 3 || rest[2] == '#') continue;
      rest.remove_prefix(2);
      indent += 2;
    }
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view raw = rest.substr(0, colon);
    std::string_view key = trim_white_space_end(trim_white_space_start(raw));
    if (key.empty()) continue;
    // Adds the spaces trimmed from the front of the key, so the offset counts from the start of
    // the line.
    std::size_t start = indent + static_cast<std::size_t>(key.data() - raw.data());
    if (key.size() >= 2 && (key.front() == '\'' || key.front() == '"') && key.back() == key.front()) {
      key = key.substr(1, key.size() - 2);
      ++start;
      if (key.empty()) continue;
    }
    bool plain = true;
    for (char c : key) plain = plain && yaml_key_char(c);
    if (!plain) continue;

    while (!parents.empty() && parents.back().first >= indent) parents.pop_back();
    // Parents at the same or a deeper indentation were just closed, so the top of the stack is the
    // nearest enclosing key. "server:" followed by "  port: 8080" gives server.port with the range
    // 2 to 6.
    std::string path = parents.empty() ? std::string(key) : parents.back().second + "." + std::string(key);
    entries.push_back({path, number, start, start + key.size()});

    const std::string_view value = trim_white_space_end(trim_white_space_start(rest.substr(colon + 1)));
    // Only a key with no value on its line, or with a comment or block marker there, can have
    // children. Its path is moved, so this must come after the entry was stored.
    if (value.empty() || value.front() == '#' || value == "|" || value == ">")
      parents.emplace_back(indent, std::move(path));
  }
  return entries;
}

}  // namespace

std::optional<CodeIntelSymbol> symbol_at_position(std::string_view text, std::uint32_t line,
                                                  std::uint32_t character, CodeLanguage language) {
  if (language != CodeLanguage::yaml) return identifier_at(text, line, character);
  // The outline is read whole: a key's path depends on the lines above it.
  for (const auto& e : yaml_outline(text))
    if (e.line == line && e.start <= character && character <= e.end) return CodeIntelSymbol{e.path, false};
  return std::nullopt;
}

}  // namespace quarrow::workspace
