#pragma once
// The rows the page branches on besides the commands, as the description
// carries them: each CLI's facts joined with its driver's, every setting's
// default, the automation rule defaults and the goal-owner rule.

#include <span>

#include "records/cli_facts.hpp"
#include "records/json_text.hpp"

namespace quarrow::commands {

// One object per row, in the rows' order: {"id", "kind", "name", "title",
// "product", the permission words, the page's facts, "transportKind",
// "readsGoalCommand"}. Without rows: the known CLIs.
nlohmann::ordered_json cli_rows_json(std::span<const records::CliFacts* const> rows = {});

// A fresh settings file's record, as the page receives settings.
records::Json settings_defaults_json();

// The built-in automation rule profile, as the page receives profiles.
records::Json automation_rule_defaults_json();

// {"rows": [{"cli", "words"}...], "otherwise"}: who owns a goal, tried in order.
nlohmann::ordered_json goal_owner_rule_json();

}  // namespace quarrow::commands
