/*
 * Reads MCP servers out of configuration text line by line, in two independent ways. The name scan
 * looks at headers alone; SubsetReader also gathers the keys below a header, holding one pending
 * server until the next server header or the end of the text completes it. Both leave out names
 * with a dot and sort their result.
 */
#include "catalog/codex_config.hpp"

#include <algorithm>
#include <set>

#include "platform/ascii_text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/outside_file.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::catalog {

namespace {

constexpr std::string_view kServerPrefix = "[mcp_servers.";

using records::trim_unicode_whitespace;

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Two double quotes make one argument: args = ["-y", "pkg"] holds four, which gives 2.
std::uint64_t half_the_quotes(std::string_view line) {
  return static_cast<std::uint64_t>(std::count(line.begin(), line.end(), '"')) / 2;
}

std::string_view strip_all(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

bool is_false_word(std::string_view value) { return ascii_iequal(value, "false"); }

// The reader's one pending server and the args-array flag.
class SubsetReader {
 public:
  void line(std::string_view raw) {
    // Server headers are tested before the args state, so a new header also ends an array that was
    // never closed.
    const std::string t = trim_unicode_whitespace(raw);
    if (t.empty() || t.front() == '#') return;
    if (t.size() >= kServerPrefix.size() && starts_with(t, kServerPrefix)) {
      header(t);
      return;
    }
    if (!name_) return;
    if (in_args_) {
      // Counted before the closing bracket is looked for, so arguments on the array's last line
      // are included.
      args_count_ += half_the_quotes(raw);
      if (t.find(']') != std::string::npos) in_args_ = false;
      return;
    }
    // Splits at the first equals sign only: command = "a=b", has the key command and, once the
    // comma and quotes are gone, the value a=b.
    const auto eq = t.find('=');
    if (eq == std::string::npos) return;
    const std::string key = trim_unicode_whitespace(std::string_view(t).substr(0, eq));
    std::string bare = trim_unicode_whitespace(std::string_view(t).substr(eq + 1));
    while (!bare.empty() && bare.back() == ',') bare.pop_back();
    const std::string clean(strip_all(strip_all(bare, '"'), '\''));
    if (key == "url" || key == "command" || key == "transport") {
      // An empty value is ignored, leaving the field as it was.
      if (clean.empty()) return;
      (key == "url" ? url_ : key == "command" ? command_ : transport_) = clean;
    } else if (key == "args") {
      args_count_ += half_the_quotes(raw);
      if (t.find(']') == std::string::npos) in_args_ = true;
    } else if (key == "enabled") {
      // Tested with its quotes still on, so only the bare word false, in upper or lower case,
      // disables the server.
      enabled_ = !is_false_word(bare);
    }
  }

  std::vector<McpServerEntry> finish() {
    // No header follows the last server, so it is stored here. The entries are then moved out, so
    // a reader serves one text only.
    flush();
    sort_mcp_entries_by_name(entries_);
    return std::move(entries_);
  }

 private:
  void header(const std::string& t) {
    // The previous server is stored even if this header turns out to be unusable; keys are then
    // skipped until a header sets a name again.
    flush();
    if (t.size() <= kServerPrefix.size() || t.back() != ']') return;
    std::string name = t.substr(kServerPrefix.size(), t.size() - kServerPrefix.size() - 1);
    // A sub-table such as a server's env ends that server; its keys are not its own.
    if (name.find('.') == std::string::npos) name_ = std::move(name);
  }

  void flush() {
    if (name_) {
      entries_.push_back(McpServerEntry{std::move(*name_), enabled_, std::move(transport_),
                                        std::move(command_), std::move(url_), args_count_,
                                        kCodexAndGeminiMcpSource});
    }
    // A moved-from optional still counts as set, so each is reset explicitly to keep values from
    // leaking into the next server.
    name_.reset();
    transport_.reset();
    command_.reset();
    url_.reset();
    enabled_ = true;
    args_count_ = 0;
    in_args_ = false;
  }

  std::vector<McpServerEntry> entries_;
  std::optional<std::string> name_;
  std::optional<std::string> transport_, command_, url_;
  bool enabled_ = true;
  std::uint64_t args_count_ = 0;
  bool in_args_ = false;
};

}  // namespace

std::vector<std::string> scan_codex_mcp_server_names(std::string_view text) {
  std::vector<std::string> names;
  std::set<std::string> taken;
  for (const auto raw : records::text_lines(text)) {
    const std::string t = trim_unicode_whitespace(raw);
    // The length test keeps the subtraction below from wrapping around: "[mcp_servers.docs]" has
    // 18 characters, less 13 for the prefix and 1 for the bracket, leaving the 4 of "docs".
    if (t.size() < kServerPrefix.size() + 1 || !starts_with(t, kServerPrefix) || t.back() != ']') continue;
    std::string name = t.substr(kServerPrefix.size(), t.size() - kServerPrefix.size() - 1);
    if (name.find('.') != std::string::npos || !taken.insert(name).second) continue;
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<McpServerEntry> parse_codex_mcp_servers(std::string_view text) {
  SubsetReader reader;
  for (const auto raw : records::text_lines(text)) reader.line(raw);
  return reader.finish();
}

std::vector<McpServerEntry> read_codex_mcp_servers(const std::string& path) {
  auto text = read_outside_utf8(path, kOutsideFileBytes);
  if (!text) return {};
  return parse_codex_mcp_servers(*text);
}

void sort_mcp_entries_by_name(std::vector<McpServerEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const McpServerEntry& a, const McpServerEntry& b) { return a.name < b.name; });
}

}  // namespace quarrow::catalog
