/*
 * Tries three ways to find JSON in a reply, from strictest to loosest, without checking that the
 * result parses.
 */
#include "runtimes/json_block.hpp"

#include "records/record_helpers.hpp"

namespace quarrow::runtimes {

std::optional<std::string> extract_json_block(std::string_view reply) {
  const std::string_view text = records::trim_unicode_whitespace_view(reply);
  if (!text.empty() && text.front() == '{' && text.back() == '}') return std::string(text);
  constexpr std::string_view kOpen = "```json";
  constexpr std::string_view kClose = "```";
  if (const auto open = text.find(kOpen); open != std::string_view::npos) {
    const std::size_t inside = open + kOpen.size();
    // Searched from behind the opening, which itself begins with the closing mark. An unclosed
    // fence falls through to the braces.
    if (const auto close = text.find(kClose, inside); close != std::string_view::npos)
      return records::trim_unicode_whitespace(text.substr(inside, close - inside));
  }
  const auto first = text.find('{');
  const auto last = text.rfind('}');
  // A "}" that comes before the first "{", as in "} {", gives nothing.
  if (first != std::string_view::npos && last != std::string_view::npos && last > first)
    return std::string(text.substr(first, last - first + 1));
  return std::nullopt;
}

}  // namespace quarrow::runtimes
