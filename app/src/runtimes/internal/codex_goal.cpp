/*
 * Turns a goal object or a plain message into the one-element block list the chat shows, and
 * writes the same goal as plain text. The summary takes status, time and tokens from a block built
 * from the goal and reads only the objective from the JSON itself. Nothing here keeps state or
 * talks to the server.
 */
#include "runtimes/internal/codex_goal.hpp"

#include <fmt/format.h>

#include "records/record_helpers.hpp"

namespace quarrow::runtimes {

using records::Json;

std::vector<chat::ChatMessageBlock> goal_block_from_json(const Json& goal) {
  return {chat::codex_goal_block_from_record(goal)};
}

std::vector<chat::ChatMessageBlock> goal_status_block(std::string message) {
  return {chat::codex_goal_block_from_message(std::move(message))};
}

std::string format_token_count(std::int64_t count) {
  const char* sign = count < 0 ? "-" : "";
  // The magnitude of the lowest value does not fit a signed count.
  std::uint64_t magnitude =
      count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  // The unit follows from the magnitude and the sign is put back in front: -1500 has magnitude
  // 1500 and gives "-1.5K".
  if (magnitude < 1000) return fmt::format("{}{}", sign, magnitude);
  if (magnitude < 1000000) return fmt::format("{}{:.1f}K", sign, static_cast<double>(magnitude) / 1000.0);
  return fmt::format("{}{:.1f}M", sign, static_cast<double>(magnitude) / 1000000.0);
}

namespace {

// Integer division drops the remainder, so 3599 gives "59m", 7200 gives "2h" and 7500 gives "2h
// 5m".
std::string elapsed_text(std::int64_t seconds) {
  if (seconds < 60) return fmt::format("{}s", seconds);
  if (seconds < 3600) return fmt::format("{}m", seconds / 60);
  std::int64_t hours = seconds / 3600;
  std::int64_t minutes = (seconds / 60) % 60;
  return minutes == 0 ? fmt::format("{}h", hours) : fmt::format("{}h {}m", hours, minutes);
}

}  // namespace

std::string format_goal_summary(const Json& goal) {
  // The block reads the status and the numbers by the same rules.
  auto block = chat::codex_goal_block_from_record(goal);
  const std::string& status = block.status;
  std::string out = "Status: " + std::string(chat::codex_goal_status_label(status));

  out += "\nObjective: ";
  auto objective = goal.find("objective");  // end() for a value that is not an object
  if (objective != goal.end() && objective->is_string()) {
    out += records::trim_unicode_whitespace(objective->get_ref<const std::string&>());
  } else {
    out += "No objective set.";
  }

  // Any other status, "unknown" included, gets neither an elapsed nor a token line.
  if (status == "active" || status == "paused" || status == "budgetLimited") {
    std::int64_t seconds = block.elapsed_seconds.value_or(0);
    if (seconds > 0) out += "\nElapsed: " + elapsed_text(seconds);
    std::int64_t used = block.tokens_used.value_or(0);
    // With a budget the line appears even before any use, as "0 / 50.0K" for a budget of 50000;
    // without one, zero use adds no line.
    if (block.token_budget) {
      out += "\nTokens: " + format_token_count(used) + " / " + format_token_count(*block.token_budget);
    } else if (used >= 1) {
      out += "\nTokens: " + format_token_count(used);
    }
  }

  if (status == "active") {
    out += "\nCommands: /goal pause, /goal clear";
  } else if (status == "paused") {
    out += "\nCommands: /goal resume, /goal clear";
  } else {
    // A goal at its budget limit lands here too, so it is offered neither pause nor resume.
    out += "\nCommands: /goal clear";
  }
  return out;
}

}  // namespace quarrow::runtimes
