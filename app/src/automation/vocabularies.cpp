/*
 * Maps free text to the fixed words of the automation settings. Each normaliser trims and
 * ASCII-lowercases through vocabulary_word, keeps the word if its list or the CLI table knows it,
 * and otherwise answers its fallback, so an unknown word is replaced, not reported.
 */
#include "automation/internal/vocabularies.hpp"

#include <algorithm>

#include "platform/ascii_text.hpp"
#include "records/cli_facts.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::automation {

std::string vocabulary_word_or(std::string_view text, std::initializer_list<std::string_view> kept,
                               std::string_view fallback) {
  std::string word = vocabulary_word(text);
  if (std::find(kept.begin(), kept.end(), word) != kept.end()) return word;
  return std::string(fallback);
}

std::string vocabulary_word(std::string_view text) {
  return ascii_lower(records::trim_unicode_whitespace(text));
}

namespace {

// A CLI's id, as its row has it; else `fallback`.
std::string cli_word_or(std::string_view text, std::string_view fallback) {
  std::string word = vocabulary_word(text);
  return records::find_cli_facts(word) ? word : std::string(fallback);
}

}  // namespace

std::string normalize_execution_mode(std::string_view text) { return cli_word_or(text, "auto"); }

std::string normalize_node_execution_mode(std::string_view text) { return cli_word_or(text, "inherit"); }

// "inherit" is not among the kept words because it is the fallback and comes out the same. "
// Full-Access " becomes "full-access", and "admin" becomes "inherit".
std::string normalize_node_permission_profile(std::string_view text) {
  return vocabulary_word_or(text, {"full-access", "read-only", "standard"}, "inherit");
}

std::string normalize_context_strategy(std::string_view text) {
  return vocabulary_word_or(text, {"session-pool", "kernel-only"}, "resume-per-cli");
}

// The mode and strategy words equal the fallbacks above, so a value filled in from here passes its
// normaliser unchanged.
std::string default_execution_mode_auto() { return "auto"; }
std::string default_permission_profile_standard() { return "standard"; }
std::string default_node_mode_inherit() { return "inherit"; }
std::string default_context_strategy_resume_per_cli() { return "resume-per-cli"; }
std::string default_parameter_kind_string() { return "string"; }

}  // namespace quarrow::automation
