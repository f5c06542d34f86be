// The status axes of runs and goals, the status word synchronised from them and
// the display status of a run.

#include <gtest/gtest.h>

#include "automation/status_axes.hpp"
#include "automation_test_support.hpp"

namespace {

namespace qa = quarrow::automation;

// Stands in for a run or goal record: the five fields the synchronisation uses.
struct AxesRecord {
  // The sync functions take the four axis words raw, write them back in normal form and set the
  // status word below from them.
  std::string lifecycle_status;
  std::string outcome_status;
  std::string attention_status;
  std::string resolution_code;
  std::string status;
};

TEST(StatusAxes, ClosedWordsFallBackToTheirDefault) {
  // Input is trimmed and lowercased before it is compared with the known words, and a miss gives
  // the axis default: "fin ished" keeps its inner space and becomes queued, and "waiting-human"
  // with a hyphen becomes none. The last row holds U+0130, a dotted capital I, which must not fold
  // to a plain i and so make a known word. Its literal is split because the C after it would
  // otherwise be read as part of the hex escape.
  quarrow_test::check_words({
      {qa::normalize_lifecycle_status, " Running ", "running"},
      {qa::normalize_lifecycle_status, "RUNNING", "running"},
      {qa::normalize_lifecycle_status, "paused", "queued"},
      {qa::normalize_lifecycle_status, "", "queued"},
      {qa::normalize_lifecycle_status, "fin ished", "queued"},
      {qa::normalize_outcome_status, "Partial", "partial"},
      {qa::normalize_outcome_status, "succeeded", "unknown"},
      {qa::normalize_attention_status, "WAITING_HUMAN", "waiting_human"},
      {qa::normalize_attention_status, "waiting-human", "none"},
      {qa::normalize_attention_status,
       "BLOCKED_BY_POL\xc4\xb0"
       "CY",
       "none"},
  });

  // Resolution codes have no closed list: an unfamiliar word is trimmed, lowercased and kept,
  // inner space included. A blank or absent value gives not_evaluated.
  EXPECT_EQ(qa::normalize_resolution_code(" Manual_Pause_Requested "), "manual_pause_requested");
  EXPECT_EQ(qa::normalize_resolution_code(""), "not_evaluated");
  EXPECT_EQ(qa::normalize_resolution_code(" \t"), "not_evaluated");
  EXPECT_EQ(qa::normalize_resolution_code(std::nullopt), "not_evaluated");
  EXPECT_EQ(qa::normalize_resolution_code("Any Word"), "any word");
  EXPECT_EQ(qa::default_lifecycle_status_queued(), "queued");
  EXPECT_EQ(qa::default_outcome_status_unknown(), "unknown");
  EXPECT_EQ(qa::default_attention_status_none(), "none");
  EXPECT_EQ(qa::default_resolution_code_not_evaluated(), "not_evaluated");
}

TEST(StatusAxes, SyncAndDisplayFromTheAxes) {
  struct Row {
    const char *lifecycle, *outcome, *attention, *resolution;
    const char *goal, *run, *display;
  };
  // Queued or running settles the status whatever outcome and attention say. Once finished, failed
  // or success outranks attention, while partial or unknown with attention set gives paused.
  // Without attention, partial still syncs to completed yet displays as failed. In the last row,
  // paused is no lifecycle word, so it falls back to queued.
  const Row rows[] = {
      {"queued", "success", "waiting_human", "x", "queued", "scheduled", "scheduled"},
      {" Running ", "failed", "blocked_by_policy", "", "running", "running", "running"},
      {"running", "unknown", "waiting_human", "", "running", "running", "running"},
      {"validating", "unknown", "none", "", "running", "running", "validating"},
      {"finished", "failed", "waiting_human", "", "failed", "failed", "failed"},
      {"finished", "success", "blocked_by_environment", "", "completed", "completed", "completed"},
      {"finished", "partial", "waiting_human", "", "paused", "paused", "blocked"},
      {"finished", "unknown", "none", "", "completed", "completed", "unknown"},
      {"finished", "partial", "none", "", "completed", "completed", "failed"},
      {"finished", "unknown", "blocked_by_policy", "", "paused", "paused", "blocked"},
      {"stopped", "unknown", "none", "cancelled", "cancelled", "cancelled", "cancelled"},
      {"stopped", "success", "blocked_by_policy", "", "paused", "paused", "blocked"},
      // A stopped draft keeps "draft" in both words; a goal has no draft row.
      {"stopped", "unknown", "none", "draft", "cancelled", "draft", "draft"},
      {"stopped", "unknown", "waiting_human", " DRAFT ", "paused", "draft", "draft"},
      {"queued", "unknown", "none", "draft", "queued", "scheduled", "scheduled"},
      {"paused", "unknown", "none", "", "queued", "scheduled", "scheduled"},
  };
  for (const Row &r : rows) {
    // No row expects "stale", so a sync that left the status unwritten would show.
    AxesRecord goal{r.lifecycle, r.outcome, r.attention, r.resolution, "stale"};
    // Copied before either sync runs, so both start from the raw axes.
    AxesRecord run = goal;
    qa::sync_goal_status(goal);
    qa::sync_run_status(run);
    EXPECT_EQ(goal.status, r.goal) << r.lifecycle << "/" << r.outcome << "/" << r.attention << "/"
                                   << r.resolution;
    EXPECT_EQ(run.status, r.run) << r.lifecycle << "/" << r.outcome << "/" << r.attention << "/"
                                 << r.resolution;
    // This gets the row's raw words, not the synced record, so display_status must trim and fold
    // case itself, as " DRAFT " shows.
    EXPECT_EQ(qa::display_status(r.lifecycle, r.outcome, r.attention, r.resolution), r.display)
        << r.lifecycle << "/" << r.outcome << "/" << r.attention << "/" << r.resolution;
  }
}

TEST(StatusAxes, SyncNormalisesTheAxesAndNeverReadsTheOldWord) {
  // The old word contradicts the queued lifecycle, so ending at scheduled shows that the axes
  // decided.
  AxesRecord run{"queued", "unknown", "none", "not_evaluated", "completed"};
  qa::sync_run_status(run);
  EXPECT_EQ(run.status, "scheduled");
  EXPECT_EQ(run.lifecycle_status, "queued");

  // "nobody" is no attention word and becomes none; finished with success then gives completed.
  AxesRecord goal{" FINISHED", "Success ", "nobody", "  Objective_Checks_Passed ", ""};
  qa::sync_goal_status(goal);
  EXPECT_EQ(goal.lifecycle_status, "finished");
  EXPECT_EQ(goal.outcome_status, "success");
  EXPECT_EQ(goal.attention_status, "none");
  EXPECT_EQ(goal.resolution_code, "objective_checks_passed");
  EXPECT_EQ(goal.status, "completed");
}

}  // namespace
