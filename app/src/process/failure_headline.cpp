#include "process/failure_headline.hpp"

#include <algorithm>
#include <cctype>
#include <deque>
#include <vector>

namespace quarrow::process {

namespace {

std::string_view trimmed_start(std::string_view line) {
  const auto start = line.find_first_not_of(" \t");
  return start == std::string_view::npos ? std::string_view{} : line.substr(start);
}

std::string_view trimmed_end(std::string_view line) {
  const auto end = line.find_last_not_of(" \t");
  return end == std::string_view::npos ? std::string_view{} : line.substr(0, end + 1);
}

bool ends_with_digit(std::string_view text) {
  return !text.empty() && text.back() >= '0' && text.back() <= '9';
}

// The line without a trailing " {" that opens the printed properties of what it names.
std::string_view without_opener(std::string_view line) {
  line = trimmed_end(line);
  if (!line.empty() && (line.back() == '{' || line.back() == '['))
    line = trimmed_end(line.substr(0, line.size() - 1));
  return line;
}

bool is_stack_frame(std::string_view line) {
  if (line.empty() || (line.front() != ' ' && line.front() != '\t')) return false;
  const std::string_view body = without_opener(trimmed_start(line));
  // V8: "at f (file:1:2)", "at async f (...)", "at new P (<anonymous>)",
  // "at async Promise.all (index 0)", "at file:1:2", and any of them opening
  // the error's own properties with " {".
  if (body.rfind("at ", 0) == 0 && ((body.back() == ')' && body.find(" (") != std::string_view::npos) ||
                                    (ends_with_digit(body) && body.find(':') != std::string_view::npos)))
    return true;
  if (body.rfind("File \"", 0) == 0 && body.find("\", line ") != std::string_view::npos) return true;
  // "...", and Node's "... 4 lines matching cause stack trace ...".
  return body == "..." || (body.size() > 8 && body.rfind("... ", 0) == 0 && body.ends_with(" ..."));
}

// Node prints an object's keys bare ("code: 'X',", "[cause]: Error: y {"), where
// JSON quotes them; only the former is a dump to fold away.
bool is_inspect_key(std::string_view line) {
  if (line.empty() || (line.front() != ' ' && line.front() != '\t')) return false;
  const std::string_view body = trimmed_start(line);
  if (body.empty()) return false;
  if (body.front() == '[') return body.find("]: ") != std::string_view::npos;
  std::size_t i = 0;
  while (i < body.size() &&
         (std::isalnum(static_cast<unsigned char>(body[i])) || body[i] == '_' || body[i] == '$'))
    ++i;
  return i > 0 && i < body.size() && body[i] == ':';
}

// Braces and brackets a line opens minus those it closes, outside quoted strings.
int depth_change(std::string_view line) {
  int change = 0;
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote) {
      if (c == '\\')
        ++i;
      else if (c == quote)
        quote = 0;
    } else if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == '{' || c == '[') {
      ++change;
    } else if (c == '}' || c == ']') {
      --change;
    }
  }
  return change;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

}  // namespace

std::string cli_failure_headline(std::string_view text) {
  const auto lines = split_lines(text);
  std::deque<std::string_view> kept;
  const auto keep = [&](std::string_view line) {
    if (kept.empty() && trimmed_start(line).empty()) return;
    kept.push_back(line);
  };
  // Inside a printed object (an error's properties, a request): only the
  // causes it names are words of the CLI; the rest is its dump.
  int depth = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (depth > 0) {
      const std::string_view body = trimmed_start(line);
      if (body.rfind("[cause]: ", 0) == 0) keep(without_opener(body.substr(9)));
      depth = std::max(0, depth + depth_change(line));
      continue;
    }
    const std::string_view head = without_opener(line);
    const bool opens = head.size() != trimmed_end(line).size() && i + 1 < lines.size() &&
                       (is_inspect_key(lines[i + 1]) || is_stack_frame(lines[i + 1]));
    if (opens) depth = 1;
    if (is_stack_frame(line)) continue;
    keep(opens ? head : line);
  }
  while (!kept.empty() && trimmed_start(kept.back()).empty()) kept.pop_back();
  while (kept.size() > kFailureHeadlineLines) kept.pop_front();
  std::string out;
  for (const auto& line : kept) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

}  // namespace quarrow::process
