#pragma once
// Skill folders on this machine: one folder per skill under a root, each with
// a Markdown file whose optional front matter names and describes the skill.
// The listing script (skill_listing_script.hpp) applies the same rules on an
// SSH host.

#include <optional>
#include <string>
#include <vector>

#include "catalog/skill_records.hpp"

namespace quarrow::catalog {

struct SkillFolderInfo {
  std::string name;
  std::string path;  // the folder as given, not resolved
  std::optional<std::string> description;
  bool user_invocable = true;
};

// What the front matter of a skill file says; an absent key stays empty.
struct SkillManifest {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<bool> user_invocable;
};

// Front matter: when the first line trims to "---", the lines up to the next
// such line (or the end), read as `key: value` with the keys trimmed,
// lower-cased and "_" read as "-".
SkillManifest parse_skill_manifest(const std::string& text);
// The first body line that is not blank and does not begin with "#", "-" or
// "*", trimmed; the body starts after the second line that trims to "---"
// when the text begins with "---".
std::optional<std::string> extract_skill_summary(const std::string& text);

// "SKILL.md", else "<folder name>.md" (the first that exists), else the first
// regular file with the extension "md" in any letter case, in listing order.
std::optional<std::string> find_skill_markdown(const std::string& folder, const std::string& folder_name);

// Nothing when the folder has no Markdown file. A file that cannot be read as
// UTF-8 still makes a skill: the folder's name, no description.
std::optional<SkillFolderInfo> read_skill_folder(const std::string& folder, const std::string& folder_name);

// The skills users may invoke under the roots, in root order, through
// dedupe_and_sort_skills. Roots and entries that cannot be used are skipped.
std::vector<CliSkillItem> scan_skill_roots(const std::vector<SkillRoot>& roots);

}  // namespace quarrow::catalog
