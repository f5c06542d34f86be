/*
 * Finds skill folders under given roots and turns each into a record of name, description and
 * path. A scan lists a root, picks one Markdown file per folder, reads its front matter, and falls
 * back to the folder name and the first plain body line for what the front matter lacks. Folders
 * without Markdown, hidden ones and those users may not invoke are dropped before duplicates are
 * removed. Parsing works on plain lines, not on full YAML, so nested or multi-line values are not
 * understood.
 */
#include "catalog/skill_folders.hpp"

#include <string_view>

#include "catalog/cli_files.hpp"
#include "platform/ascii_text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/data_dir.hpp"
#include "platform/file_kind.hpp"
#include "platform/outside_file.hpp"
#include "process/utf8_text.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::catalog {

namespace {

using records::trim_unicode_whitespace;

// The result has at least one element, even for empty text, which lets parse_skill_manifest use
// lines.front() unchecked. The views point into the given text, and a "\r" before the newline
// stays until a caller trims it.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    const auto nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::string normalize_manifest_key(std::string_view key) {
  std::string out = ascii_lower(trim_unicode_whitespace(key));
  for (char& c : out)
    if (c == '_') c = '-';
  return out;
}

// Trimmed, and the inside of one pair of matching quotes, trimmed again.
std::string trim_yaml_scalar(std::string_view value) {
  std::string out = trim_unicode_whitespace(value);
  // Two characters are required so that a lone quote is not taken as both ends of a pair. "'a'"
  // loses its quotes, while "'a" is kept as it is.
  if (out.size() >= 2 && (out.front() == '"' || out.front() == '\'') && out.back() == out.front())
    return trim_unicode_whitespace(std::string_view(out).substr(1, out.size() - 2));
  return out;
}

std::optional<bool> parse_skill_bool(std::string_view value) {
  const std::string word = ascii_lower(trim_unicode_whitespace(value));
  if (word == "true" || word == "yes" || word == "on") return true;
  if (word == "false" || word == "no" || word == "off") return false;
  return std::nullopt;
}

bool has_md_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;  // ".md" alone is a name, not an extension
  return ascii_lower(name.substr(dot + 1)) == "md";
}

}  // namespace

SkillManifest parse_skill_manifest(const std::string& text) {
  SkillManifest manifest;
  const auto lines = split_lines(text);
  if (trim_unicode_whitespace(lines.front()) != "---") return manifest;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string line = trim_unicode_whitespace(lines[i]);
    if (line.empty()) continue;
    if (line == "---") break;
    if (line.front() == '#') continue;
    // Splits at the first colon, so "description: Use when: testing" keeps "Use when: testing" as
    // its value.
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = normalize_manifest_key(std::string_view(line).substr(0, colon));
    const std::string value = trim_yaml_scalar(std::string_view(line).substr(colon + 1));
    // An empty value is passed over, which leaves the fallbacks in read_skill_folder in force; of
    // several filled ones the last wins.
    if (key == "name" && !value.empty()) {
      manifest.name = value;
    } else if (key == "description" && !value.empty()) {
      manifest.description = value;
    } else if (key == "user-invocable") {
      // A word parse_skill_bool does not know leaves this empty, and read_skill_folder then takes
      // the skill as invocable.
      manifest.user_invocable = parse_skill_bool(value);
    }
  }
  return manifest;
}

std::optional<std::string> extract_skill_summary(const std::string& text) {
  const auto lines = split_lines(text);
  std::vector<std::string_view> body;
  if (trim_unicode_whitespace(text).rfind("---", 0) == 0) {
    int fences = 0;
    for (const auto line : lines) {
      // Fence lines are counted and not collected, so a later "---" in the body is dropped too. If
      // the second fence is missing, the body stays empty and there is no summary.
      if (trim_unicode_whitespace(line) == "---") {
        ++fences;
      } else if (fences >= 2) {
        body.push_back(line);
      }
    }
  } else {
    body = lines;
  }
  for (const auto line : body) {
    const std::string t = trim_unicode_whitespace(line);
    if (t.empty() || t.front() == '#' || t.front() == '-' || t.front() == '*') continue;
    return t;
  }
  return std::nullopt;
}

std::optional<std::string> find_skill_markdown(const std::string& folder, const std::string& folder_name) {
  for (const std::string& candidate : {join_path(folder, "SKILL.md"), join_path(folder, folder_name + ".md")})
    if (path_exists(candidate)) return candidate;
  // Tried when neither fixed name exists. With several other Markdown files, the listing order
  // decides.
  auto names = list_folder(folder);
  if (!names) return std::nullopt;
  for (const auto& name : *names) {
    const std::string path = join_path(folder, name);
    if (has_md_extension(name) && is_regular_file(path)) return path;
  }
  return std::nullopt;
}

std::optional<SkillFolderInfo> read_skill_folder(const std::string& folder, const std::string& folder_name) {
  const auto markdown = find_skill_markdown(folder, folder_name);
  if (!markdown) return std::nullopt;
  SkillFolderInfo info;
  info.path = folder;
  auto text = read_outside_utf8(*markdown, kSmallOutsideFileBytes);
  // A file that is not UTF-8 still makes a skill, known by its folder alone.
  const SkillManifest manifest = text ? parse_skill_manifest(*text) : SkillManifest{};
  const std::string name = trim_unicode_whitespace(manifest.name.value_or(folder_name));
  // A folder name made of white space alone would trim to nothing; it is then used untrimmed.
  info.name = name.empty() ? folder_name : name;
  if (!text) return info;
  info.description = manifest.description ? manifest.description : extract_skill_summary(*text);
  info.user_invocable = manifest.user_invocable.value_or(true);
  return info;
}

std::vector<CliSkillItem> scan_skill_roots(const std::vector<SkillRoot>& roots) {
  std::vector<CliSkillItem> items;
  for (const auto& root : roots) {
    auto names = list_folder(root.path);
    if (!names) continue;
    for (const auto& raw : *names) {
      const std::string folder = join_path(root.path, raw);
      // A skill is handed to a CLI by its path as text: one that is not UTF-8
      // cannot be named there as itself, nor mapped onto another.
      if (!process::is_valid_utf8(folder)) continue;
      // The path was just found to be valid UTF-8, so the raw name is usable as text without
      // decoding.
      const std::string& name = raw;
      if (name.front() == '.' || !is_folder(folder)) continue;
      auto info = read_skill_folder(folder, name);
      if (!info || !info->user_invocable) continue;
      items.push_back(
          CliSkillItem{info->name, std::nullopt, info->description, info->path, root.scope, root.source});
    }
  }
  // Runs once over the items of all roots, so duplicates across roots are handled as well as those
  // within one.
  return dedupe_and_sort_skills(std::move(items));
}

}  // namespace quarrow::catalog
