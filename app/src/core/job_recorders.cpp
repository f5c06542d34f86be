/*
 * Turns the stages of an agent job or a check run into changes of the shared app state. Each
 * recorder passes a lambda to under_lock, which locks the state and lets the lambda change the
 * cards, activity feed, transcript or artifacts together. Recorders that follow a finished job or
 * check run then refresh the workspace's git data once that lock is released. Nothing is sent to
 * the pages from here, so the caller has to publish the state afterwards.
 */
#include "core/job_recorders.hpp"

#include "core/app_state_ops.hpp"
#include "records/cli_facts.hpp"

namespace quarrow::core {

using records::AppStateDto;

namespace {

// The card's status follows the active agent; `pendingAction` stays as it is.
void update_card(AppStateDto& state, const std::string& agent_id, const char* status, const char* summary) {
  // An id that matches no card changes nothing here, though the calling recorder still adds its
  // activity entry.
  for (auto& card : state.agents) {
    if (card.id != agent_id) continue;
    // With lane A active, a "busy" for A is stored as "active", while the same call for lane B
    // stores "busy". For the active lane, the summary is what tells a running job from a finished
    // one.
    card.status = card.id == state.workspace.active_agent ? "active" : status;
    card.summary = summary;
    card.last_sync = "just now";
    return;
  }
}

// The first line without its line ending ("\n" or "\r\n").
std::string first_line(const std::string& text) {
  // "one\r\ntwo" gives "one". Text without a newline comes back whole, and text that starts with a
  // newline gives an empty string.
  const auto nl = text.find('\n');
  if (nl == std::string::npos) return text;
  std::string line = text.substr(0, nl);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

records::ReviewArtifact new_artifact(std::string source, std::string title, std::string kind,
                                     std::string summary, std::string confidence) {
  records::ReviewArtifact artifact;
  artifact.id = new_prefixed_id("artifact");
  artifact.source = std::move(source);
  artifact.title = std::move(title);
  artifact.kind = std::move(kind);
  artifact.summary = std::move(summary);
  artifact.confidence = std::move(confidence);
  artifact.created_at = "just now";
  return artifact;
}

// Runs the change on the locked state. A poisoned lock returns its error before the change is
// called, and the guard ends with this function, so callers can do slow work right after it.
template <class Fn>
Status under_lock(AppStateLock& state, Fn&& change) {
  auto guard = state.lock();
  if (!guard.ok()) return Error{guard.error()};
  change(**guard);
  return {};
}

}  // namespace

Status record_job_started(AppStateLock& state, const std::string& agent_id, bool review, bool write_mode,
                          const std::string& user_prompt) {
  return under_lock(state, [&](AppStateDto& s) {
    // Review is tested first, so a review started with write_mode set still shows the review text.
    const char* summary = review       ? "Running a review pass against the current app session."
                          : write_mode ? "Processing an execution prompt with writer privileges."
                                       : "Processing a read-only planning prompt.";
    update_card(s, agent_id, "busy", summary);
    // The transcript gets just the first line of a long prompt, and a fixed text when the prompt
    // is empty.
    post_terminal_line(s, agent_id, "user", user_prompt.empty() ? "Prompt queued." : first_line(user_prompt));
    push_activity(
        s, "info", agent_id + " queued",
        review ? "Review request dispatched to the selected CLI." : "Prompt dispatched to the selected CLI.");
  });
}

Status record_job_output_artifact(AppStateLock& state, const std::string& summary,
                                  const std::string& agent_id, bool review, const std::string& agent_label) {
  auto recorded = under_lock(state, [&](AppStateDto& s) {
    update_card(s, agent_id, "ready",
                review ? "Review complete and attached to the artifact stream."
                       : "Latest prompt finished successfully.");
    // An id without facts of its own gets the fallback entry, so the artifact can still be filled
    // in.
    const records::CliFacts& cli = records::cli_facts_or_fallback(agent_id);
    push_artifact(s, new_artifact(agent_id, agent_label + (review ? " review" : " output"),
                                  review ? std::string(cli.review_kind) : "diff", summary,
                                  std::string(cli.output_confidence)));
    push_activity(s, "success", agent_id + " finished",
                  "The job output was captured and added to the project record.");
  });
  // git runs outside the lock; the caller publishes the state after.
  (void)refresh_workspace_git_unlocked(state);
  // The answer is that of the locked change alone; the outcome of the git refresh is dropped and
  // cannot turn a recorded result into an error.
  return recorded;
}

// Puts the card back to "ready" so the lane does not stay busy, and shows the same error in both
// the activity feed and the lane's transcript.
Status record_job_failure(AppStateLock& state, const std::string& agent_id, const std::string& error) {
  return under_lock(state, [&](AppStateDto& s) {
    update_card(s, agent_id, "ready", "The last job failed before a usable output was captured.");
    push_activity(s, "danger", agent_id + " failed", error);
    post_terminal_line(s, agent_id, "system", error);
  });
}

Status record_checks_passed(AppStateLock& state, const std::string& summary, const std::string& agent_id) {
  auto recorded = under_lock(state, [&](AppStateDto& s) {
    s.workspace.failing_checks = 0;
    push_activity(s, "success", "Checks completed", "Validation command finished successfully.");
    push_artifact(s, new_artifact(agent_id, "Validation result", "diff", summary, "high"));
  });
  // git runs outside the lock; the caller publishes the state after.
  (void)refresh_workspace_git_unlocked(state);
  return recorded;
}

// A count of 0 becomes 1, while a count of 3 stays 3, so repeated failures do not add up. The next
// passed run sets it back to 0.
Status record_checks_failed(AppStateLock& state, const std::string& error, const std::string& agent_id) {
  auto recorded = under_lock(state, [&](AppStateDto& s) {
    // Marked as failing, not counted.
    if (s.workspace.failing_checks == 0) s.workspace.failing_checks = 1;
    push_activity(s, "warning", "Checks failed", error);
    post_terminal_line(s, agent_id, "system", error);
  });
  // git runs outside the lock; the caller publishes the state after.
  (void)refresh_workspace_git_unlocked(state);
  return recorded;
}

}  // namespace quarrow::core
