#include "process/failure_headline.hpp"

#include <deque>

namespace quarrow::process {

namespace {

std::string_view trimmed_start(std::string_view line) {
  const auto start = line.find_first_not_of(" \t");
  return start == std::string_view::npos ? std::string_view{} : line.substr(start);
}

bool is_stack_frame(std::string_view line) {
  if (line.empty() || (line.front() != ' ' && line.front() != '\t')) return false;
  const std::string_view body = trimmed_start(line);
  // V8: "at f (file:1:2)", "at async f (...)", "at file:1:2".
  if (body.rfind("at ", 0) == 0 && body.find(':') != std::string_view::npos &&
      (body.back() == ')' || (body.back() >= '0' && body.back() <= '9')))
    return true;
  if (body.rfind("File \"", 0) == 0 && body.find("\", line ") != std::string_view::npos) return true;
  return body == "...";
}

}  // namespace

std::string cli_failure_headline(std::string_view text) {
  std::deque<std::string_view> kept;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    if (is_stack_frame(line)) continue;
    if (kept.empty() && trimmed_start(line).empty()) continue;
    kept.push_back(line);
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
