// The five automation files as start-up and the commands read and write them:
// where they live, their text form, the rule-profile write-back, and what
// happens to a file that cannot be used.

#include "automation/store_files.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "automation/automation_startup.hpp"
#include "automation/internal/store_parts.hpp"
#include "automation/job_commands.hpp"
#include "automation/run_workers.hpp"
#include "core/app_store.hpp"
#include "platform/app_folder_lock.hpp"
#include "platform/startup_notices.hpp"
#include "records/json_text.hpp"
#include "store_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
namespace qa = quarrow::automation;
namespace qr = quarrow::records;
using quarrow_test::AutomationFolder;

// The four files that hold a JSON array and start as "[]". The rules file is left out because it
// holds a single object and starts as the default profile.
const char* const kListFiles[] = {qa::kAutomationJobsFile, qa::kAutomationRunsFile,
                                  qa::kAutomationWorkflowsFile, qa::kAutomationWorkflowRunsFile};

// The files beside `name` that an unusable file was moved to.
std::vector<std::string> moved_aside(const AutomationFolder& folder, const std::string& name) {
  // Directory order is unspecified, so callers that index the result first check that it holds
  // exactly one name.
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder.dir())) {
    const std::string file = entry.path().filename().string();
    if (file.starts_with(name + ".unreadable-")) found.push_back(file);
  }
  return found;
}

bool read_only(const quarrow::core::AppStore& store) {
  // The guard stays in scope until the flag has been read, so the read happens under the part's
  // lock.
  auto access = store.part<qa::AutomationStoreAccess>()->lock();
  return (*access)->read_only;
}

TEST(AutomationStoreFiles, AFreshFolderGetsEmptyListsAndTheDefaultProfile) {
  AutomationFolder folder;
  // QUARROW_DATA_DIR points at a second folder that must still be empty at the end: the automation
  // files do not follow that variable. The folder is declared before the variable's scope, so it
  // outlives it.
  quarrow_test::TempDir elsewhere("quarrow-data-elsewhere");
  quarrow_test::ScopedEnv data_dir("QUARROW_DATA_DIR", elsewhere.path());
  quarrow::core::AppStore store;
  qa::assemble_automation_parts(store);

  for (const char* name : kListFiles) EXPECT_EQ(folder.text(name), "[]") << name;
  EXPECT_EQ(folder.text(qa::kAutomationRulesFile), qr::to_json_pretty(qa::default_automation_rule_profile()));
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  EXPECT_EQ(quarrow_test::held<qa::AutomationRules>(store).profile, qa::default_automation_rule_profile());
}

TEST(AutomationStoreFiles, TheTextForm) {
  AutomationFolder folder;
  ASSERT_TRUE(qa::save_automation_jobs({}));
  EXPECT_EQ(folder.text(qa::kAutomationJobsFile), "[]");

  ASSERT_TRUE(qa::save_automation_jobs({quarrow_test::stored_job("Sweep")}));
  const std::string text = folder.text(qa::kAutomationJobsFile);
  // These checks pin the layout on disk: two-space indentation, camelCase keys and no newline
  // after the closing bracket. Empty lists, empty maps and absent values are written out as [], {}
  // and null instead of being left out.
  EXPECT_TRUE(text.starts_with("[\n  {\n    \"id\": \"auto-job-")) << text;
  EXPECT_TRUE(text.ends_with("\n  }\n]")) << text;
  EXPECT_NE(text.find("\n    \"parameterDefinitions\": [],\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n    \"defaultParameterValues\": {},\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n    \"description\": null,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n    \"ruleConfig\": {\n      \"allowAutoSelectStrategy\": true,\n"),
            std::string::npos)
      << text;

  // Deleted while the program runs: the next save makes the folder again.
  fs::remove_all(folder.dir());
  ASSERT_TRUE(qa::save_automation_jobs({}));
  EXPECT_EQ(folder.text(qa::kAutomationJobsFile), "[]");
}

qa::AutomationRuleProfile profile_with_limits(std::uint64_t rounds, std::uint64_t failures,
                                              std::uint64_t no_progress) {
  // The limits are stored as given, without clamping, so the helper builds both out-of-range input
  // and the expected result: 0, 9, 0 goes in and 1, 5, 0 is what start-up should make of it.
  qa::AutomationRuleProfile p = qa::default_automation_rule_profile();
  p.max_rounds_per_goal = rounds;
  p.max_consecutive_failures = failures;
  p.max_no_progress_rounds = no_progress;
  return p;
}

TEST(AutomationStoreFiles, TheRulesFileIsNormalisedAndWrittenBack) {
  const std::string bounded = qr::to_json_pretty(profile_with_limits(1, 5, 0));
  std::string extra_key = qr::to_json_pretty(profile_with_limits(1, 5, 0));
  // Offset 2 is just past the opening brace and its newline, so the unknown key becomes the first
  // member and the text stays valid JSON. Reading ignores the key and the write-back drops it.
  extra_key.insert(2, "\"retired\": 1,\n  ");
  // A required key is absent here. The profile then counts as unreadable as a whole: its label and
  // its limits of 3, 2 and 1 are not merged with the defaults.
  const std::string no_git_push = R"({"id":"a","label":"b","allowAutoSelectStrategy":true,
    "allowSafeWorkspaceEdits":true,"allowSafeChecks":true,"pauseOnCredentials":true,
    "pauseOnExternalInstalls":true,"pauseOnDestructiveCommands":true,
    "maxRoundsPerGoal":3,"maxConsecutiveFailures":2,"maxNoProgressRounds":1})";
  const std::string defaults = qr::to_json_pretty(qa::default_automation_rule_profile());
  // An empty file_after marks the case whose file must be set aside; the other cases give the
  // exact text that start-up leaves under the original name.
  struct Case {
    std::string planted;
    std::string file_after;  // after start-up
    qa::AutomationRuleProfile used;
  } cases[] = {
      {qr::to_json_compact(profile_with_limits(0, 9, 0)), bounded, profile_with_limits(1, 5, 0)},
      {extra_key, bounded, profile_with_limits(1, 5, 0)},
      {" \n\t", defaults, qa::default_automation_rule_profile()},
      // Unreadable: the program runs on the default, the file is set aside whole.
      {no_git_push, "", qa::default_automation_rule_profile()},
  };
  (void)quarrow::take_startup_notices();
  for (const Case& c : cases) {
    AutomationFolder folder;
    folder.plant(qa::kAutomationRulesFile, c.planted);
    // Loading alone normalises and writes back; no AppStore has to be assembled for it.
    qa::AutomationStores stores = qa::load_automation_stores();
    EXPECT_EQ(stores.rules, c.used) << c.planted;
    const auto aside = moved_aside(folder, qa::kAutomationRulesFile);
    if (c.file_after.empty()) {
      ASSERT_EQ(aside.size(), 1u) << c.planted;
      EXPECT_EQ(folder.text(aside[0]), c.planted);
      // Once the bad file is out of the way, a fresh default is written under the original name,
      // so the next start finds a usable file.
      EXPECT_EQ(folder.text(qa::kAutomationRulesFile), defaults);
      // The whole list is compared, so a second notice for the same file would fail here. The
      // earlier cases do not take their notices, so one wrongly raised by them would turn up here
      // too.
      EXPECT_EQ(quarrow::take_startup_notices(),
                std::vector<std::string>{std::string(qa::kAutomationRulesFile) + " 无法读取，已原样另存为 " +
                                         aside[0] + "。"});
    } else {
      // A profile that could be read, or a blank file, is corrected in place and leaves no copy,
      // even when limits were clamped or a key was dropped.
      EXPECT_TRUE(aside.empty()) << c.planted;
      EXPECT_EQ(folder.text(qa::kAutomationRulesFile), c.file_after) << c.planted;
    }
  }
  (void)quarrow::take_startup_notices();
}

// A list file damaged as no writer of ours leaves it: each record that can be
// read is listed (one bad record costs only itself), the file's bytes are
// kept beside it under a name the page is told once, and the next save keeps
// every record that was listed.
TEST(AutomationStoreFiles, ADamagedListLosesOnlyWhatCannotBeReadAndIsKeptAside) {
  // Gives one record as text without the array around it, so the cases can join good records and
  // damage by hand into one list.
  const auto one = [](const std::string& name) {
    const std::string list = qr::to_json_pretty(std::vector{quarrow_test::stored_job(name)});
    return list.substr(1, list.size() - 2);  // the record without the list's brackets
  };
  // With none, the file was usable and no notice is due. With moved, the text as a whole was no
  // list and no record is listed. With copied, the list could be walked and the records that could
  // be read stay in use. The last two both leave one file beside the original and differ in the
  // notice's wording.
  enum class Aside { none, moved, copied };
  struct Case {
    const char* what;
    std::string planted;
    std::vector<std::string> listed;
    // What matters is whether the array itself can be parsed. "[] x" fails as a whole although a
    // valid list comes first, while a string among objects, or an object without an id, costs one
    // entry. The lone \xC3 byte starts a two-byte UTF-8 sequence that never ends, and it too
    // spoils just its own entry. Blank text counts as an empty list, and a leading byte-order mark
    // is skipped.
    Aside aside;
  } cases[] = {
      {"blank", " \n \r\n", {}, Aside::none},
      {"byte-order mark", "\xEF\xBB\xBF[" + one("Kept") + "]", {"Kept"}, Aside::none},
      {"cut short", "[" + one("Kept").substr(0, 40), {}, Aside::moved},
      {"trailing text", "[] x", {}, Aside::moved},
      {"one record of the wrong shape",
       "[" + one("First") + ", \"job\", " + one("Third") + "]",
       {"First", "Third"},
       Aside::copied},
      {"one record without its id",
       "[" + one("First") + ", {\"name\": \"no id\"}]",
       {"First"},
       Aside::copied},
      {"not UTF-8", "[" + one("Kept") + ", \"\xC3\"]", {"Kept"}, Aside::copied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AutomationFolder folder;
    folder.plant(qa::kAutomationJobsFile, c.planted);
    (void)quarrow::take_startup_notices();
    quarrow::core::AppStore store;
    qa::assemble_automation_parts(store);
    std::vector<std::string> listed;
    for (const auto& job : quarrow_test::held<qa::AutomationJobList>(store).jobs) listed.push_back(job.name);
    EXPECT_EQ(listed, c.listed);
    auto aside = moved_aside(folder, qa::kAutomationJobsFile);
    // Taken once into a local, since both the quiet cases and the damaged ones below have to look
    // at the same notices.
    const auto notices = quarrow::take_startup_notices();
    if (c.aside == Aside::none) {
      EXPECT_TRUE(aside.empty());
      EXPECT_TRUE(notices.empty());
      // Files that were usable stop here; the save check below concerns a list that was damaged.
      continue;
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(folder.text(aside[0]), c.planted);
    ASSERT_EQ(notices.size(), 1u);
    // Both wordings open with the file's name. The first says that it could not be read and was
    // saved aside unchanged, the second that it holds some content that cannot be read.
    const std::string named =
        std::string(qa::kAutomationJobsFile) +
        (c.aside == Aside::moved ? " 无法读取，已原样另存为 " : " 中有无法读取的内容（");
    EXPECT_TRUE(notices[0].starts_with(named)) << notices[0];
    EXPECT_NE(notices[0].find(aside[0]), std::string::npos) << notices[0];

    // The next save writes what was listed and the new record, beside the kept bytes.
    auto created = qa::create_automation_job(nullptr, store, quarrow_test::job_draft("New"));
    ASSERT_TRUE(created) << created.error();
    // The same single name as before: saving neither removes the kept file nor sets another one
    // aside.
    EXPECT_EQ(moved_aside(folder, qa::kAutomationJobsFile), aside);
    auto now_stored =
        qr::read_json_text<std::vector<qa::AutomationJob>>(folder.text(qa::kAutomationJobsFile));
    ASSERT_TRUE(now_stored) << now_stored.error();
    std::vector<std::string> stored;
    for (const auto& job : *now_stored) stored.push_back(job.name);
    // A new job goes to the front of the list, so the case that listed First and Third must now
    // store New, First, Third. Where nothing could be read, New stands alone.
    std::vector<std::string> expected = {"New"};
    expected.insert(expected.end(), c.listed.begin(), c.listed.end());
    EXPECT_EQ(stored, expected);
  }
}

TEST(AutomationStoreFiles, StartUpRepairsRecoversAndSavesBack) {
  AutomationFolder folder;
  // A job with an extra key and an untrimmed mode; a running run; a workflow
  // whose node is linked to the job; a running workflow run.
  qa::AutomationJob job = quarrow_test::stored_job("Linked");
  job.default_execution_mode = " Claude ";
  std::string jobs_text = qr::to_json_pretty(std::vector{job});
  // Placed right after the first brace, the unknown key lands inside the job record, not in the
  // surrounding array.
  jobs_text.insert(jobs_text.find('{') + 1, "\"legacy\": true,");
  folder.plant(qa::kAutomationJobsFile, jobs_text);
  folder.plant_records(qa::kAutomationRunsFile, std::vector{quarrow_test::stored_run("running")});
  qa::AutomationWorkflowDraft draft = quarrow_test::workflow_draft("Flow");
  // The link is made in the draft, so the created workflow carries it; it is what lets start-up
  // find a goal for the node blanked below.
  draft.nodes[0].job_id = job.id;
  qa::AutomationWorkflow workflow = qa::create_workflow_from_draft(draft).value();
  // Goal and label are blanked after creation, which puts the blanks straight into the planted
  // file for start-up to repair.
  workflow.nodes[0].goal = "  ";
  workflow.nodes[0].label = "";
  folder.plant_records(qa::kAutomationWorkflowsFile, std::vector{workflow});
  folder.plant_records(qa::kAutomationWorkflowRunsFile,
                       std::vector{quarrow_test::stored_workflow_run(workflow, "running")});

  qa::AutomationStores stores = qa::load_automation_stores();

  EXPECT_EQ(stores.jobs.at(0).default_execution_mode, "claude");
  // The file must equal the loaded list printed again, which shows that the repaired form was
  // saved and not just held in memory. The other lists are checked the same way.
  EXPECT_EQ(folder.text(qa::kAutomationJobsFile), qr::to_json_pretty(stores.jobs));
  EXPECT_EQ(folder.text(qa::kAutomationJobsFile).find("legacy"), std::string::npos);
  ASSERT_EQ(stores.runs.size(), 1u);
  // An interrupted run of its own goes back to waiting, while the interrupted workflow run further
  // down ends as failed. The restart event sits at index 0, the front of the run's events.
  EXPECT_EQ(stores.runs[0].status, "scheduled");
  EXPECT_EQ(stores.runs[0].events.at(0).title, "Host restarted");
  EXPECT_EQ(folder.text(qa::kAutomationRunsFile), qr::to_json_pretty(stores.runs));
  // The blank node takes its job's goal, and its label is made from that goal.
  EXPECT_EQ(stores.workflows.at(0).nodes.at(0).goal, job.goal);
  EXPECT_EQ(stores.workflows.at(0).nodes.at(0).label, job.goal);
  EXPECT_EQ(folder.text(qa::kAutomationWorkflowsFile), qr::to_json_pretty(stores.workflows));
  EXPECT_EQ(stores.workflow_runs.at(0).status, "failed");
  EXPECT_EQ(folder.text(qa::kAutomationWorkflowRunsFile), qr::to_json_pretty(stores.workflow_runs));
}

// A restart during a workflow run: the node's run fails with the workflow run
// and nothing of it is left for the engine to start; a run of no workflow is
// queued again as before.
TEST(AutomationStoreFiles, StartUpFailsTheRunsOfAnInterruptedWorkflowRun) {
  AutomationFolder folder;
  qa::AutomationWorkflow workflow =
      qa::create_workflow_from_draft(quarrow_test::workflow_draft("Flow")).value();
  qa::AutomationWorkflowRun workflow_run = quarrow_test::stored_workflow_run(workflow, "running");
  qa::AutomationRun node_run = quarrow_test::stored_run("running", "running");
  // The lifecycle axis is set next to the status word on both the run and its goal, so the planted
  // records agree with themselves about being active.
  node_run.lifecycle_status = "running";
  node_run.goals[0].lifecycle_status = "running";
  // These fields tie the run to its workflow run and node, and the node run points back by
  // automation_run_id below. The standalone run has no such link, and that is the difference
  // recovery has to act on.
  node_run.trigger_source = "workflow";
  node_run.workflow_run_id = workflow_run.id;
  node_run.workflow_node_id = workflow_run.node_runs.at(0).node_id;
  workflow_run.node_runs.at(0).status = "running";
  workflow_run.node_runs.at(0).automation_run_id = node_run.id;
  qa::AutomationRun standalone = quarrow_test::stored_run("running", "running");
  standalone.lifecycle_status = "running";
  standalone.goals[0].lifecycle_status = "running";
  // Order matters to the checks: the node's run is stored first and read back as runs[0], the
  // standalone one as runs[1].
  folder.plant_records(qa::kAutomationRunsFile, std::vector{node_run, standalone});
  folder.plant_records(qa::kAutomationWorkflowsFile, std::vector{workflow});
  folder.plant_records(qa::kAutomationWorkflowRunsFile, std::vector{workflow_run});

  quarrow::core::AppStore store;
  qa::assemble_automation_parts(store);

  const char* restarted =
      "The app restarted while this workflow was active. Re-run it from the workflow page.";
  const auto runs = quarrow_test::held<qa::AutomationRunList>(store).runs;
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(folder.text(qa::kAutomationRunsFile), qr::to_json_pretty(runs)) << "saved as recovered";
  // Uses the same picker that selects waiting runs by their status word. If the node's run were
  // queued again, its id would appear here and it could execute without its workflow.
  EXPECT_EQ(qa::collect_scheduled_run_ids(runs), std::vector<std::string>{standalone.id})
      << "only the standalone run starts again";

  const qa::AutomationRun& failed = runs[0];
  EXPECT_EQ(failed.status, "failed");
  EXPECT_EQ(failed.status_summary, std::optional<std::string>(restarted));
  EXPECT_EQ(failed.events.at(0).detail, restarted);
  // Failing the run alone is not enough: each goal must end too, with the same sentence, so none
  // is left looking active or pending.
  for (const qa::AutomationGoal& goal : failed.goals) {
    EXPECT_EQ(goal.status, "failed") << goal.goal;
    EXPECT_EQ(goal.status_summary, std::optional<std::string>(restarted)) << goal.goal;
  }

  const qa::AutomationRun& requeued = runs[1];
  EXPECT_EQ(requeued.status, "scheduled");
  EXPECT_EQ(requeued.status_summary, std::optional<std::string>("Re-queued after app restart."));
  EXPECT_EQ(requeued.events.at(0).detail,
            "The app restarted while this run was active. Pending goals were re-queued.");
  EXPECT_EQ(requeued.goals[0].status, "queued");

  const auto workflow_runs = quarrow_test::held<qa::AutomationWorkflowRunList>(store).runs;
  ASSERT_EQ(workflow_runs.size(), 1u);
  EXPECT_EQ(workflow_runs[0].status, "failed");
  EXPECT_EQ(workflow_runs[0].status_summary, std::optional<std::string>(restarted));
  // The node's entry inside the workflow run has its own status and must agree with the failed run
  // it points to.
  EXPECT_EQ(workflow_runs[0].node_runs.at(0).status, "failed");
  EXPECT_EQ(folder.text(qa::kAutomationWorkflowRunsFile), qr::to_json_pretty(workflow_runs));
}

// Beside a process that holds the folder, the stores are read as they are:
// nothing recovered, nothing written, every change refused.
TEST(AutomationStoreFiles, ReadOnlyBesideTheHolderOfTheFolder) {
  AutomationFolder folder;
  folder.plant_records(qa::kAutomationRunsFile, std::vector{quarrow_test::stored_run("running")});
  folder.plant(qa::kAutomationRulesFile, qr::to_json_compact(profile_with_limits(0, 9, 0)));
  auto holder = quarrow::AppFolderLock::try_acquire(folder.dir());
  // Two checks in one: the attempt itself must not fail, and it must actually have yielded the
  // lock. Without a held lock, the store below would open for writing.
  ASSERT_TRUE(holder && *holder);
  const std::string runs_before = folder.text(qa::kAutomationRunsFile);

  {
    // The inner scope destroys this store before the holder lets go, so the second start-up below
    // does not run beside it.
    quarrow::core::AppStore store;
    qa::assemble_automation_parts(store);
    EXPECT_TRUE(read_only(store));
    // Recovery would have made this scheduled. The process that holds the folder may still be
    // executing the run, so its record is left alone.
    EXPECT_EQ(quarrow_test::held<qa::AutomationRunList>(store).runs.at(0).status, "running");
    // Clamping still applies in memory, so this program works with 1, 5, 0 while the file keeps 0,
    // 9, 0, as checked below.
    EXPECT_EQ(quarrow_test::held<qa::AutomationRules>(store).profile, profile_with_limits(1, 5, 0));
    auto refused = qa::create_automation_job(nullptr, store, quarrow_test::job_draft("No"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), quarrow::kAppFolderHeldElsewhere);
    EXPECT_EQ(folder.text(qa::kAutomationRunsFile), runs_before);
    EXPECT_EQ(folder.text(qa::kAutomationRulesFile), qr::to_json_compact(profile_with_limits(0, 9, 0)));
    // A missing list file is not created either, though a start that owns the folder writes "[]"
    // for it.
    EXPECT_FALSE(fs::exists(folder.file(qa::kAutomationJobsFile)));
  }

  // Once the holder lets go, the next start-up takes the folder.
  holder->reset();
  quarrow::core::AppStore store;
  qa::assemble_automation_parts(store);
  EXPECT_FALSE(read_only(store));
  // The same planted run is recovered now, which shows that the earlier start-up held back because
  // of the lock and not because of the record.
  EXPECT_EQ(quarrow_test::held<qa::AutomationRunList>(store).runs.at(0).status, "scheduled");
  EXPECT_TRUE(qa::create_automation_job(nullptr, store, quarrow_test::job_draft("Yes")));
}

}  // namespace
