/*
 * Turns raw skill lists into their shared form, unique names in one order, and reads such lists
 * from JSON. Reading does not dedupe or sort.
 */
#include "catalog/skill_records.hpp"

#include <algorithm>
#include <set>

#include "records/case_mapping.hpp"

namespace quarrow::catalog {

std::vector<CliSkillItem> dedupe_and_sort_skills(std::vector<CliSkillItem> items) {
  std::set<std::string> seen;
  std::vector<CliSkillItem> kept;
  kept.reserve(items.size());
  for (auto& item : items) {
    // The key is built before the item is moved from. With "Lint" followed by "lint", the second
    // insert reports false and that item is dropped.
    if (seen.insert(records::to_unicode_case(item.name, records::UnicodeCase::Lower)).second)
      kept.push_back(std::move(item));
  }
  // The reference return type spares a string copy per comparison.
  auto key = [](const CliSkillItem& item) -> const std::string& {
    return item.display_name ? *item.display_name : item.name;
  };
  std::stable_sort(kept.begin(), kept.end(),
                   [&](const CliSkillItem& a, const CliSkillItem& b) { return key(a) < key(b); });
  return kept;
}

Expected<std::vector<CliSkillItem>> deserialize_cli_skill_item_list_from_value(const records::Json& value) {
  return records::read_json_value<std::vector<CliSkillItem>>(value);
}

}  // namespace quarrow::catalog
