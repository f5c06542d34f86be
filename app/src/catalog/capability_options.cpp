/*
 * Builds the lists of models, permission modes and effort levels that a CLI can be offered, from
 * two sources. The fallback functions filter curated tables by CLI id. For values found at run
 * time, parse_help_option_values cuts a window out of a help text and tries three notations in
 * turn, and build_runtime_options turns a list of values into options, borrowing descriptions from
 * the same tables. The `source` of an option tells which way it came.
 */
#include "catalog/capability_options.hpp"

#include <algorithm>

#include "records/cli_facts.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::catalog {

namespace {

// One row of a curated table; an empty `cli` stands for every CLI.
struct Curated {
  std::string_view cli;
  std::string_view value;
  std::string_view description;
};

// Rows are offered in this order. The first has no CLI, so an unknown id still gets "default" and
// nothing else.
constexpr Curated kModelPresets[] = {
    {"", "default", "Use the CLI default model"},
    {"codex", "gpt-5.3-codex", "Codex-tuned GPT-5.3 model"},
    {"codex", "gpt-5.4", "Latest general-purpose GPT-5.4 model"},
    {"codex", "gpt-5.2-codex", "Codex-tuned GPT-5.2 model"},
    {"codex", "gpt-5.2", "General-purpose GPT-5.2 model"},
    {"claude", "sonnet", "Claude Sonnet alias"},
    {"claude", "opus", "Claude Opus alias"},
    {"gemini", "gemini-3.1-pro-preview", "Preview Gemini 3.1 Pro model"},
    {"gemini", "gemini-3-flash-preview", "Preview Gemini 3 Flash model"},
    {"gemini", "gemini-2.5-pro", "High-capability Gemini 2.5 Pro model"},
    {"gemini", "gemini-2.5-flash", "Fast Gemini 2.5 Flash model"},
    {"gemini", "gemini-2.5-flash-lite", "Lightweight Gemini 2.5 Flash Lite model"},
};

// Every row names its CLI, so an unknown id gets an empty list. Values repeat between CLIs with
// different texts, such as "plan" for claude and gemini, so a lookup has to compare both columns.
constexpr Curated kPermissionModes[] = {
    {"codex", "read-only", "Read-only shell sandbox"},
    {"codex", "workspace-write", "Allow edits inside the workspace"},
    {"codex", "danger-full-access", "Disable sandbox restrictions"},
    {"claude", "acceptEdits", "Auto-approve edit actions"},
    {"claude", "bypassPermissions", "Bypass permission checks"},
    {"claude", "default", "Use Claude default permission mode"},
    {"claude", "dontAsk", "Do not ask before actions"},
    {"claude", "plan", "Read-only planning mode"},
    {"claude", "auto", "Automatic permission behavior"},
    {"gemini", "default", "Prompt for approval when needed"},
    {"gemini", "auto_edit", "Auto-approve edit tools"},
    {"gemini", "yolo", "Auto-approve all tools"},
    {"gemini", "plan", "Read-only plan mode"},
};

// The same levels for Codex and Claude.
constexpr Curated kEffortLevels[] = {
    {"", "low", "Lower reasoning effort"},
    {"", "medium", "Balanced reasoning effort"},
    {"", "high", "High reasoning effort"},
    {"", "max", "Maximum reasoning effort"},
};

template <std::size_t N>
std::vector<AcpCapabilityOption> curated_options(const Curated (&table)[N], std::string_view cli_id) {
  std::vector<AcpCapabilityOption> options;
  for (const auto& row : table)
    if (row.cli.empty() || row.cli == cli_id)
      options.push_back(make_fallback_option(std::string(row.value), std::string(row.description)));
  return options;
}

// Finds the curated text for a value reported at run time. Kinds other than "permissions" and
// "effort", values not in the tables, and efforts of a CLI that takes none get no description.
std::optional<std::string> runtime_description(std::string_view cli_id, std::string_view kind,
                                               std::string_view value) {
  const records::CliFacts* cli = records::find_cli_facts(cli_id);
  const bool effort = kind == "effort" && cli && cli->takes_effort;
  if (kind == "permissions") {
    for (const auto& row : kPermissionModes)
      if (row.cli == cli_id && row.value == value) return std::string(row.description);
  } else if (effort) {
    for (const auto& row : kEffortLevels)
      if (row.value == value) return std::string(row.description);
  }
  return std::nullopt;
}

using records::trim_unicode_whitespace;

std::string_view strip_ends(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

// Splits at commas, then trims blanks and surrounding quotes from each piece. The input "low",
// 'high', with a closing comma gives low and high; the empty last piece is dropped.
std::vector<std::string> split_values(std::string_view list) {
  std::vector<std::string> values;
  while (true) {
    const auto comma = list.find(',');
    const std::string piece = trim_unicode_whitespace(list.substr(0, comma));
    // A view into `piece`, which ends with this pass of the loop, so the value is copied into the
    // vector before that.
    const std::string_view value = strip_ends(strip_ends(piece, '"'), '\'');
    if (!value.empty()) values.emplace_back(value);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return values;
}

// Turns an empty list into no result, so that a notation that matched without yielding a value
// lets the next one be tried.
std::optional<std::vector<std::string>> some(std::vector<std::string> values) {
  if (values.empty()) return std::nullopt;
  return values;
}

// Looks at the first occurrence of each marker and reads up to the next "]". The window contains
// line breaks, so a list may wrap; breaks next to a comma are trimmed away with the blanks.
// "[possible values: low, high]" gives low and high.
std::optional<std::vector<std::string>> bracket_values(std::string_view window) {
  for (std::string_view marker : {"[possible values:", "[choices:"}) {
    const auto at = window.find(marker);
    if (at == std::string_view::npos) continue;
    const std::string_view after = window.substr(at + marker.size());
    const auto close = after.find(']');
    if (close == std::string_view::npos) continue;
    if (auto values = some(split_values(after.substr(0, close)))) return values;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> list_values(std::string_view window) {
  const auto at = window.find("Possible values:");
  if (at == std::string_view::npos) return std::nullopt;
  std::vector<std::string> values;
  // Starts at the marker, so bullets above it are ignored. Lines that are not bullets are skipped
  // without ending the list, which lets descriptions wrap.
  for (const auto raw : records::text_lines(window.substr(at))) {
    const std::string line = trim_unicode_whitespace(raw);
    if (line.rfind("- ", 0) != 0) continue;
    const std::string_view entry = std::string_view(line).substr(2);
    // Keeps the part before the first colon: "- plan: Read-only mode" gives "plan". Without a
    // colon the whole entry is the value.
    std::string value = trim_unicode_whitespace(entry.substr(0, entry.find(':')));
    if (!value.empty()) values.push_back(std::move(value));
  }
  return some(std::move(values));
}

// A parenthesis left open on its line is read on over the lines below it in
// the window, since help texts wrap long choice lists.
std::optional<std::vector<std::string>> parenthesis_values(const std::vector<std::string_view>& window) {
  for (std::size_t i = 0; i < window.size(); ++i) {
    const std::string line = trim_unicode_whitespace(window[i]);
    const auto open = line.find('(');
    if (open == std::string::npos) continue;
    std::string inside = line.substr(open + 1);
    auto close = inside.find(')');
    // Runs only while no ")" has been found. `(choices: "a",` followed by `"b")` is joined with a
    // space to `choices: "a", "b")`, and the search is repeated after each added line.
    for (std::size_t next = i + 1; close == std::string::npos && next < window.size(); ++next) {
      inside += " " + trim_unicode_whitespace(window[next]);
      close = inside.find(')');
    }
    // Still open at the end of the window: this line is given up and the search goes on with the
    // next.
    if (close == std::string::npos) continue;
    std::string_view list = std::string_view(inside).substr(0, close);
    if (list.rfind("choices:", 0) == 0) list.remove_prefix(std::string_view("choices:").size());
    const std::string text = trim_unicode_whitespace(list);
    // A comma is required, so a remark such as "(default)" is not taken for a list of one value.
    if (text.find(',') == std::string::npos) continue;
    if (auto values = some(split_values(text))) return values;
  }
  return std::nullopt;
}

}  // namespace

AcpCapabilityOption make_capability_option(std::string value, std::optional<std::string> description,
                                           std::string source) {
  // The label is copied before `value` is moved into the option; the other order could leave it
  // empty.
  std::string label = value;
  return AcpCapabilityOption{std::move(value), std::move(label), std::move(description), std::move(source)};
}

AcpCapabilityOption make_fallback_option(std::string value, std::string description) {
  return make_capability_option(std::move(value), std::move(description), kFallbackSource);
}

void push_runtime_option(std::vector<AcpCapabilityOption>& options, std::set<std::string>& seen,
                         const std::optional<std::string>& candidate,
                         std::optional<std::string> description) {
  if (!candidate) return;
  std::string value = trim_unicode_whitespace(*candidate);
  // `seen` belongs to the caller, so duplicates are also caught across calls that share it. The
  // first candidate wins, together with its description.
  if (value.empty() || !seen.insert(value).second) return;
  options.push_back(make_capability_option(std::move(value), std::move(description), kRuntimeSource));
}

std::vector<AcpCapabilityOption> build_runtime_options(std::string_view cli_id, std::string_view kind,
                                                       const std::vector<std::string>& values) {
  std::vector<AcpCapabilityOption> options;
  // Holds views into `values`, which outlives the set, so nothing is copied. Values are compared
  // as given, without trimming, and the first of each keeps its place.
  std::set<std::string_view> seen;
  for (const auto& value : values) {
    if (!seen.insert(value).second) continue;
    options.push_back(
        make_capability_option(value, runtime_description(cli_id, kind, value), kRuntimeSource));
  }
  return options;
}

std::vector<AcpCapabilityOption> fallback_model_options(std::string_view cli_id) {
  return curated_options(kModelPresets, cli_id);
}

std::vector<AcpCapabilityOption> fallback_permission_options(std::string_view cli_id) {
  return curated_options(kPermissionModes, cli_id);
}

// The effort rows name no CLI, so the empty id selects all four.
std::vector<AcpCapabilityOption> fallback_effort_options() { return curated_options(kEffortLevels, ""); }

std::optional<std::vector<std::string>> parse_help_option_values(std::string_view help_text,
                                                                 std::string_view flag) {
  const auto lines = records::text_lines(help_text);
  // Only the first line containing `flag` is used; later mentions are not tried. A flag that is
  // not found gives no result, the same answer as a flag without a readable list.
  std::size_t first = 0;
  while (first < lines.size() && lines[first].find(flag) == std::string_view::npos) ++first;
  if (first == lines.size()) return std::nullopt;
  // At most eight lines, cut at the end of the text: with 14 lines and the flag at index 10, the
  // window is indexes 10 to 13. The limit keeps lists of options much further down out of the
  // search.
  const std::vector<std::string_view> window_lines(lines.begin() + first,
                                                   lines.begin() + std::min(lines.size(), first + 8));
  std::string window(window_lines.front());
  for (std::size_t i = 1; i < window_lines.size(); ++i) (window += '\n') += window_lines[i];
  // The notations with an explicit marker go first. Parentheses come last because any bracketed
  // text with a comma would match there and hide a marked list.
  if (auto values = bracket_values(window)) return values;
  if (auto values = list_values(window)) return values;
  return parenthesis_values(window_lines);
}

}  // namespace quarrow::catalog
