#pragma once
// A prompt that begins with "$" and a skill's name asks the CLI to use that
// skill: the mention is taken off the prompt and the skill travels with the
// turn.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/skill_records.hpp"
#include "process/workspace_target.hpp"

namespace quarrow::catalog {

struct SkillMention {
  std::string name;  // ASCII letters, digits, "-", "." and "_"
  std::string rest;  // what follows, leading white space removed
};

// "$name" after any leading white space; nothing for "$" alone or a "$" not
// followed by a name character.
std::optional<SkillMention> parse_skill_mention(std::string_view prompt);

// The name rule of every CLI: the first skill in catalog order whose `name`
// (never `displayName`) equals the mentioned name with ASCII letters compared
// without case.
const CliSkillItem* find_mentioned_skill(const std::vector<CliSkillItem>& catalog, std::string_view name);

struct ResolvedSkillMention {
  std::string prompt;  // the rest when a skill was found, else the prompt unchanged
  std::optional<CliSkillItem> skill;
};

// Lists the Claude catalog of the target only when the prompt holds a mention.
ResolvedSkillMention resolve_claude_skill_mention(const process::WorkspaceTarget& target,
                                                  const std::string& prompt);

}  // namespace quarrow::catalog
