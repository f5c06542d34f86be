/*
 * Turns the four status axes into the words that are stored and shown. The normalize functions map
 * free text onto fixed vocabularies with a fallback word, except for the resolution code, which
 * stays open. goal_status_from_axes and run_status_from_axes expect axes already normalised, which
 * the sync templates in the header take care of, while display_status normalises its own input.
 */
#include "automation/status_axes.hpp"

#include "automation/internal/vocabularies.hpp"

namespace quarrow::automation {

std::string normalize_lifecycle_status(std::string_view text) {
  return vocabulary_word_or(text, {"running", "validating", "finished", "stopped"}, "queued");
}

std::string normalize_outcome_status(std::string_view text) {
  return vocabulary_word_or(text, {"success", "failed", "partial"}, "unknown");
}

std::string normalize_attention_status(std::string_view text) {
  return vocabulary_word_or(text, {"waiting_human", "blocked_by_policy", "blocked_by_environment"}, "none");
}

std::string normalize_resolution_code(std::optional<std::string> code) {
  if (!code) return default_resolution_code_not_evaluated();
  std::string word = vocabulary_word(*code);
  return word.empty() ? default_resolution_code_not_evaluated() : word;
}

std::string default_lifecycle_status_queued() { return "queued"; }
std::string default_outcome_status_unknown() { return "unknown"; }
std::string default_attention_status_none() { return "none"; }
std::string default_resolution_code_not_evaluated() { return "not_evaluated"; }

void normalize_status_axes(std::string& lifecycle, std::string& outcome, std::string& attention,
                           std::string& resolution) {
  lifecycle = normalize_lifecycle_status(lifecycle);
  outcome = normalize_outcome_status(outcome);
  attention = normalize_attention_status(attention);
  resolution = normalize_resolution_code(std::move(resolution));
}

// Tested from the top down. A finished goal with the outcome "partial" is "completed" when its
// attention is "none" and "paused" otherwise; "failed" wins whatever the attention.
std::string goal_status_from_axes(std::string_view lifecycle, std::string_view outcome,
                                  std::string_view attention) {
  if (lifecycle == "running" || lifecycle == "validating") return "running";
  if (lifecycle == "finished") {
    if (outcome == "failed") return "failed";
    if (outcome == "success" || attention == "none") return "completed";
    return "paused";
  }
  if (lifecycle == "stopped") return attention == "none" ? "cancelled" : "paused";
  return "queued";
}

std::string run_status_from_axes(std::string_view lifecycle, std::string_view outcome,
                                 std::string_view attention, std::string_view resolution) {
  // Must come before the goal rules, which would turn a stopped draft into "cancelled" or
  // "paused".
  if (lifecycle == "stopped" && resolution == "draft") return "draft";
  std::string word = goal_status_from_axes(lifecycle, outcome, attention);
  return word == "queued" ? "scheduled" : word;
}

std::string display_status(std::string_view lifecycle_text, std::string_view outcome_text,
                           std::string_view attention_text, std::optional<std::string> resolution_text) {
  const std::string lifecycle = normalize_lifecycle_status(lifecycle_text);
  const std::string outcome = normalize_outcome_status(outcome_text);
  const std::string attention = normalize_attention_status(attention_text);
  if (lifecycle == "queued") return "scheduled";
  // Returns the lifecycle itself, so "validating" stays visible here, whereas the status word
  // folds it into "running".
  if (lifecycle == "running" || lifecycle == "validating") return lifecycle;
  if (lifecycle == "finished" && outcome == "failed") return "failed";
  if (lifecycle == "finished" && outcome == "success") return "completed";
  if (lifecycle == "stopped" && normalize_resolution_code(std::move(resolution_text)) == "draft")
    return "draft";
  // Reached only by finished runs without a clear success or failure and by stopped runs that are
  // not drafts. A finished "partial" run shows "blocked" while it waits for a human and "failed"
  // when its attention is "none"; with the outcome "unknown" and no attention it shows "unknown".
  if (attention != "none") return "blocked";
  if (lifecycle == "stopped") return "cancelled";
  if (outcome == "partial") return "failed";
  return "unknown";
}

}  // namespace quarrow::automation
