#include "runtimes/internal/diff_text.hpp"

namespace quarrow::runtimes {

namespace {

// Lines end at "\n" (a "\r" right before it is dropped); a final "\n" starts no
// empty line, and a lone "\r" stays in its line.
void append_lines(std::string& out, std::string_view text, char marker) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    out += '\n';
    out += marker;
    out += line;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

std::string build_diff_text(std::string_view path, const std::optional<std::string>& old_text,
                            std::string_view new_text) {
  std::string out = "--- ";
  if (old_text) {
    out += "a/";
    out += path;
  } else {
    out += "/dev/null";
  }
  out += "\n+++ ";
  if (!new_text.empty()) {
    out += "b/";
    out += path;
  } else {
    out += "/dev/null";
  }
  out += "\n@@";
  if (old_text) append_lines(out, *old_text, '-');
  append_lines(out, new_text, '+');
  return out;
}

}  // namespace quarrow::runtimes
