#pragma once
// The "input" items of a Codex "turn/start": the mentioned skills, the
// images, then the prompt's text.

#include <string>
#include <vector>

#include "catalog/skill_records.hpp"
#include "records/json_text.hpp"
#include "runtimes/internal/codex_turn_state.hpp"

namespace quarrow::runtimes {

// {"type": "skill", "name", "path"} per skill, in order; nothing is checked.
std::vector<records::Json> build_codex_skill_input_items(const std::vector<catalog::CliSkillItem>& skills);

// The skills, then one item per non-blank image source ("image" with a url
// for data and web addresses, else "localImage" with a path), then the
// prompt as given unless it is blank and something came before it.
records::Json codex_turn_input_items(const std::vector<catalog::CliSkillItem>& skills,
                                     const std::vector<std::string>& image_paths, const std::string& prompt);

// An independent copy of a recorded outcome.
inline CodexTurnOutcome clone_string_option_pair(const CodexTurnOutcome& outcome) { return outcome; }

}  // namespace quarrow::runtimes
