/*
 * Turns built-in tables and defaults into JSON for the page. The CLI rows are joined with their
 * drivers by id, the two sets of defaults go through the shared record conversion, and the
 * goal-owner rule is written out row by row. Each call builds its value anew and shares no state
 * with the others, so they can be called in any order.
 */
#include "commands/page_rows.hpp"

#include "automation/goal_owner.hpp"
#include "automation/rule_profile.hpp"
#include "records/settings_records.hpp"
#include "runtimes/cli_driver.hpp"

namespace quarrow::commands {

namespace {

std::string_view kind_text(records::CliKind kind) {
  switch (kind) {
    case records::CliKind::codex:
      return "codex";
    case records::CliKind::claude:
      return "claude";
    case records::CliKind::gemini:
      return "gemini";
  }
  // The switch has no default, so a compiler that warns about unhandled enumerators can point out
  // a new kind. A value outside the named ones lands here instead of running off the end of the
  // function, which would be undefined behaviour.
  return "codex";
}

}  // namespace

nlohmann::ordered_json cli_rows_json(std::span<const records::CliFacts* const> rows) {
  // An empty selection cannot be asked for: a caller whose filter matched nothing gets the known
  // CLIs, not []. Only the local span is pointed elsewhere; the caller's stays as it was. Each
  // pointer in the rows must be non-null, since it is read at once.
  if (rows.empty()) rows = records::kKnownClis;
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const records::CliFacts* cli : rows) {
    // A row without a driver runs no turn: it names no transport and reads no goal.
    const runtimes::CliDriver* driver = runtimes::find_cli_driver(cli->id);
    // ordered_json keeps the keys in the order written here, where plain nlohmann json would sort
    // them. A row without a driver still has both driver keys, as "transportKind": "" and
    // "readsGoalCommand": false, so no key is ever absent or null for that reason.
    out.push_back({{"id", cli->id},
                   {"kind", kind_text(cli->kind)},
                   {"name", cli->name},
                   {"title", cli->title},
                   {"product", cli->product},
                   {"readingMode", cli->reading_mode},
                   {"writingMode", cli->writing_mode},
                   {"fullAccessMode", cli->full_access_mode},
                   {"reusesRecordedMode", cli->reuses_recorded_mode},
                   {"takesEffort", cli->takes_effort},
                   {"reviewKind", cli->review_kind},
                   {"outputConfidence", cli->output_confidence},
                   {"reviewsWorkspace", cli->reviews_workspace},
                   {"picksSpeed", cli->picks_speed},
                   {"effortFollowsModel", cli->effort_follows_model},
                   {"transportKind", driver ? driver->transport_kind : std::string_view{}},
                   {"readsGoalCommand", driver && driver->reads_goal_command}});
  }
  return out;
}

records::Json settings_defaults_json() { return records::to_json_value(records::app_settings_defaults()); }

records::Json automation_rule_defaults_json() {
  return records::to_json_value(automation::default_automation_rule_profile());
}

nlohmann::ordered_json goal_owner_rule_json() {
  // Made an array explicitly, as is words below: a default-made value is null and would stay null
  // if nothing were pushed, while this gives [].
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const automation::GoalOwnerWords& row : automation::goal_owner_rows()) {
    nlohmann::ordered_json words = nlohmann::ordered_json::array();
    for (std::string_view word : row.words) words.push_back(word);
    rows.push_back({{"cli", row.cli}, {"words", words}});
  }
  // A braced list whose items are all pairs starting with a string becomes an object, so this is
  // {"rows": [...], "otherwise": ...}. The rows keep the order of goal_owner_rows(), which matters
  // because they are tried in turn.
  return {{"rows", rows}, {"otherwise", automation::kGoalOwnerOtherwise}};
}

}  // namespace quarrow::commands
