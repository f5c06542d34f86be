#pragma once
// The four status axes of automation runs and goals (lifecycle, outcome,
// attention, resolution code), the status word derived from them, and the
// display status of a run.

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

namespace quarrow::automation {

// "queued", "running", "validating", "finished", "stopped"; else "queued".
std::string normalize_lifecycle_status(std::string_view text);
// "unknown", "success", "failed", "partial"; else "unknown".
std::string normalize_outcome_status(std::string_view text);
// "none", "waiting_human", "blocked_by_policy", "blocked_by_environment"; else "none".
std::string normalize_attention_status(std::string_view text);
// An open vocabulary: trimmed and lower-cased, "not_evaluated" when absent or blank.
std::string normalize_resolution_code(std::optional<std::string> code);

std::string default_lifecycle_status_queued();
std::string default_outcome_status_unknown();
std::string default_attention_status_none();
std::string default_resolution_code_not_evaluated();

// The status words of already normalised axes.
std::string goal_status_from_axes(std::string_view lifecycle, std::string_view outcome,
                                  std::string_view attention);
// As for goals, "scheduled" in place of "queued", and "draft" for a stopped
// run whose resolution code is "draft".
std::string run_status_from_axes(std::string_view lifecycle, std::string_view outcome,
                                 std::string_view attention, std::string_view resolution);

// The word shown for a run, from axes not yet normalised. A stopped draft shows
// "draft", the same as its status word.
std::string display_status(std::string_view lifecycle, std::string_view outcome, std::string_view attention,
                           std::optional<std::string> resolution = std::nullopt);

// What a run or goal record carries: the four axes and the status word.
template <class R>
concept StatusAxesRecord = requires(R& r) {
  requires std::same_as<decltype(r.lifecycle_status), std::string>;
  requires std::same_as<decltype(r.outcome_status), std::string>;
  requires std::same_as<decltype(r.attention_status), std::string>;
  requires std::same_as<decltype(r.resolution_code), std::string>;
  requires std::same_as<decltype(r.status), std::string>;
};

void normalize_status_axes(std::string& lifecycle, std::string& outcome, std::string& attention,
                           std::string& resolution);

// Normalises the goal's axes in place and rewrites its status from them; the
// previous status is never read.
template <StatusAxesRecord Goal>
void sync_goal_status(Goal& goal) {
  normalize_status_axes(goal.lifecycle_status, goal.outcome_status, goal.attention_status,
                        goal.resolution_code);
  goal.status = goal_status_from_axes(goal.lifecycle_status, goal.outcome_status, goal.attention_status);
}

// The same for a run; its goals are left alone (callers sync them first).
template <StatusAxesRecord Run>
void sync_run_status(Run& run) {
  normalize_status_axes(run.lifecycle_status, run.outcome_status, run.attention_status, run.resolution_code);
  run.status = run_status_from_axes(run.lifecycle_status, run.outcome_status, run.attention_status,
                                    run.resolution_code);
}

// Sets a run's or goal's axes (an absent outcome stays as it is), its status
// summary and its update time; the status word is left for the sync.
template <class R>
void set_status_axes(R& record, const char* lifecycle, std::optional<const char*> outcome,
                     const char* attention, const char* resolution, const char* summary,
                     const std::string& now) {
  record.lifecycle_status = lifecycle;
  if (outcome) record.outcome_status = *outcome;
  record.attention_status = attention;
  record.resolution_code = resolution;
  record.status_summary = summary;
  record.updated_at = now;
}

}  // namespace quarrow::automation
