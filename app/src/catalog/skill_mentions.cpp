/*
 * Takes a leading "$name" off a prompt and pairs the rest with the catalog entry it names. The
 * resolver parses first, lists the catalog only for a real mention, then looks the name up; any
 * miss hands the prompt back untouched.
 */
#include "catalog/skill_mentions.hpp"

#include "catalog/skills_catalog.hpp"
#include "platform/ascii_text.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::catalog {

namespace {

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

}  // namespace

std::optional<SkillMention> parse_skill_mention(std::string_view prompt) {
  const std::string_view text = records::trim_unicode_whitespace_start(prompt);
  if (text.empty() || text.front() != '$') return std::nullopt;
  std::size_t end = 1;
  while (end < text.size() && is_name_char(text[end])) ++end;
  if (end == 1) return std::nullopt;
  // From "  $lint  fix it" the name is "lint" and the rest "fix it"; end stops at the first
  // character outside the name set.
  return SkillMention{std::string(text.substr(1, end - 1)),
                      std::string(records::trim_unicode_whitespace_start(text.substr(end)))};
}

const CliSkillItem* find_mentioned_skill(const std::vector<CliSkillItem>& catalog, std::string_view name) {
  for (const auto& item : catalog)
    if (ascii_iequal(item.name, name)) return &item;
  return nullptr;
}

ResolvedSkillMention resolve_claude_skill_mention(const process::WorkspaceTarget& target,
                                                  const std::string& prompt) {
  auto mention = parse_skill_mention(prompt);
  if (!mention) return {prompt, std::nullopt};
  const auto catalog = list_claude_skills(target);
  // The pointer leads into the local catalog, so the skill is copied into the result before that
  // list goes away.
  if (const CliSkillItem* skill = find_mentioned_skill(catalog, mention->name))
    return {std::move(mention->rest), *skill};
  // "$5 off" parses as a mention of "5" and comes back whole when no skill has that name.
  return {prompt, std::nullopt};
}

}  // namespace quarrow::catalog
