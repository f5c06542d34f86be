/*
 * Turns a prompt into a goal command by narrowing the trimmed text step by step. Text that is not
 * a goal command gives an empty optional, a bare "/goal" a default Goal, a lone keyword a clear or
 * a status change, and other text an objective. After a leading "--tokens" the next word goes
 * through token_budget and the remainder becomes the objective; failures there come back as error
 * text.
 */
#include "turns/codex_goal_command.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <regex>
#include <string>

#include "platform/ascii_text.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::turns {

namespace {

using Goal = CodexGoalCommand;

bool starts_with_whitespace(std::string_view text) {
  return !text.empty() && records::trim_unicode_whitespace_start(text).size() < text.size();
}

// The byte offset of the first white-space character, or the text's length.
std::size_t first_whitespace(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // UTF-8 continuation bytes have the top bits 10. Skipping them keeps the white-space test from
    // starting in the middle of a character, as at the A9 of "é" (C3 A9).
    if ((byte & 0xC0) == 0x80) continue;  // inside a character
    if (starts_with_whitespace(text.substr(i))) return i;
  }
  return text.size();
}

// For example "1,500k" loses its comma, the suffix sets the factor to 1000, and 1500 * 1000 gives
// 1500000.
Expected<std::int64_t> token_budget(const std::string& typed) {
  std::string digits;
  for (char c : typed)
    if (c != ',' && c != '_') digits += c;
  if (digits.empty()) return Error{"Token budget cannot be empty."};
  double factor = 1;
  switch (digits.back()) {
    case 'k':
    case 'K':
      factor = 1e3;
      break;
    case 'm':
    case 'M':
      factor = 1e6;
      break;
    case 'b':
    case 'B':
      factor = 1e9;
      break;
    default:
      break;
  }
  if (factor != 1) digits.pop_back();
  const Error invalid{"Invalid token budget '" + typed + "'."};
  // The whole text must match first, because strtod alone would also take "inf" or hexadecimal and
  // would ignore trailing letters.
  static const std::regex kDecimal(R"([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)");
  if (!std::regex_match(digits, kDecimal)) return invalid;
  const double number = std::strtod(digits.c_str(), nullptr);
  // The pattern lets through "0", "-5" and "1e999"; the last overflows to infinity, and all three
  // are refused here.
  if (!std::isfinite(number) || !(number > 0)) return invalid;
  const double budget = std::round(number * factor);
  // As a double this literal is 2^63, one more than int64 holds. Casting such a value would be
  // undefined, so it is clamped.
  if (budget >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(budget);
}

}  // namespace

Expected<std::optional<CodexGoalCommand>> parse_codex_goal_command(std::string_view prompt) {
  const std::string_view trimmed = records::trim_unicode_whitespace_view(prompt);
  if (!trimmed.starts_with("/goal")) return std::optional<Goal>{};
  const std::string_view after = trimmed.substr(5);
  // Keeps a word such as "/goals" an ordinary prompt.
  if (!after.empty() && !starts_with_whitespace(after)) return std::optional<Goal>{};
  const std::string rest = records::trim_unicode_whitespace(after);

  Goal goal;
  if (rest.empty()) return std::optional<Goal>{goal};
  // Keywords count only as the whole rest: "/goal Clear" clears, while "/goal clear the backlog"
  // sets an objective.
  const std::string word = ascii_lower(rest);
  if (word == "clear") {
    goal.kind = Goal::Kind::Clear;
    return std::optional<Goal>{goal};
  }
  if (word == "pause" || word == "resume") {
    goal.kind = Goal::Kind::SetStatus;
    goal.status = word == "pause" ? "paused" : "active";
    return std::optional<Goal>{goal};
  }
  goal.kind = Goal::Kind::SetObjective;
  if (!rest.starts_with("--tokens")) {
    goal.objective = rest;
    return std::optional<Goal>{goal};
  }
  std::string_view tail = records::trim_unicode_whitespace_start(std::string_view(rest).substr(8));
  if (tail.starts_with("=")) tail.remove_prefix(1);
  const std::size_t split = first_whitespace(tail);
  const std::string budget_text = records::trim_unicode_whitespace(tail.substr(0, split));
  const std::string remainder = records::trim_unicode_whitespace(tail.substr(split));
  if (budget_text.empty()) return Error{"Missing token budget after /goal --tokens."};
  if (remainder.empty()) return Error{"Goal objective must not be empty."};
  auto budget = token_budget(budget_text);
  if (!budget) return std::move(budget).take_error();
  goal.objective = remainder;
  goal.token_budget = *budget;
  return std::optional<Goal>{goal};
}

}  // namespace quarrow::turns
