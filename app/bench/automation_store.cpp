// Start-up's work on a large automation-runs.json (2,000 runs of 200 events
// each): load, restart recovery and save back, next to nlohmann::json::parse
// plus dump(2) of the same bytes.

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "automation/restart_recovery.hpp"
#include "automation/run_builders.hpp"
#include "automation/store_files.hpp"
#include "bench_ratio.hpp"
#include "records/record_kit.hpp"

namespace fs = std::filesystem;
namespace qa = quarrow::automation;

namespace {

// Builds a large JSON store of automation runs in memory, then times loading, recovering and
// saving it through the store's own calls against a plain parse and dump of the same text. main
// first points XDG_DATA_HOME at a fresh folder, asks for the data folder only after that, and
// fills g_path and g_text before any benchmark starts. Both benchmarks work from g_text, and the
// subject writes it back to disk before each timed round.
std::string g_text;  // the planted file
std::string g_path;

// The builder makes each run with its ids and goals; the status fields and events are then
// overwritten to give a fixed mix.
std::string generate() {
  std::vector<qa::AutomationRun> runs;
  for (int r = 0; r < 2000; ++r) {
    qa::CreateAutomationRunRequest request;
    request.workspace_id = "workspace-" + std::to_string(r % 7);
    request.project_root = "/home/user/projects/service-" + std::to_string(r % 13);
    request.project_name = "Service \xe6\x9c\x8d\xe5\x8a\xa1 " + std::to_string(r % 13);
    request.scheduled_start_at = "2026-03-01T08:00:00+00:00";
    for (const char* goal : {"Run the test suite and fix \"flaky\" cases", "Update the changelog"}) {
      qa::AutomationGoalDraft draft;
      draft.goal = goal;
      draft.expected_outcome = "All checks pass; \xe6\xb5\x8b\xe8\xaf\x95\xe9\x80\x9a\xe8\xbf\x87";
      request.goals.push_back(draft);
    }
    qa::AutomationRun run = qa::create_draft_or_scheduled_run(request);
    // Runs 0, 10, 20 and so on up to 1990 are left as running, so recovery has 200 interrupted
    // runs to deal with among 1,800 finished ones.
    run.status = r % 10 == 0 ? "running" : "completed";
    run.lifecycle_status = r % 10 == 0 ? "running" : "finished";
    run.outcome_status = r % 10 == 0 ? "unknown" : "success";
    run.events.clear();
    for (int e = 0; e < 200; ++e) {
      qa::AutomationEvent event;
      event.id = "auto-event-" + std::to_string(r) + "-" + std::to_string(e);
      event.run_id = run.id;
      // Even events go to the first goal and odd ones to the second, which relies on the run
      // keeping both goals drafted above.
      event.goal_id = run.goals[e % 2].id;
      event.level = e % 5 == 0 ? "warning" : "info";
      event.title = "Round " + std::to_string(e) + " finished";
      event.detail = "The CLI changed 3 files\nand ran `npm test` (exit 0).";
      event.created_at = "2026-03-01T08:12:34.567+00:00";
      run.events.push_back(std::move(event));
    }
    runs.push_back(std::move(run));
  }
  return quarrow::records::to_json_pretty(runs);
}

// The stream is a temporary, so it is flushed and closed at the end of the statement, before the
// load opens the file.
void plant() { std::ofstream(g_path, std::ios::binary | std::ios::trunc) << g_text; }

void BM_LoadRecoverSave(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    plant();
    state.ResumeTiming();
    auto runs = qa::load_automation_runs();
    if (!runs) state.SkipWithError(runs.error().c_str());
    qa::recover_interrupted_runs(*runs);
    if (auto saved = qa::save_automation_runs(*runs); !saved) state.SkipWithError(saved.error().c_str());
  }
}
BENCHMARK(BM_LoadRecoverSave)->Unit(benchmark::kMillisecond);

// The peer touches no file, whereas the subject's time also covers reading and writing the store.
void BM_NlohmannParseDump(benchmark::State& state) {
  for (auto _ : state) {
    auto value = nlohmann::json::parse(g_text);
    std::string out = value.dump(2);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_NlohmannParseDump)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::string pattern = (fs::temp_directory_path() / "quarrow-bench-automation-XXXXXX").string();
  // mkdtemp fills in the X's in place, so from here on pattern is the real folder name, used for
  // the environment and the removal.
  if (!::mkdtemp(pattern.data())) return 1;
  ::setenv("XDG_DATA_HOME", pattern.c_str(), 1);
  auto dir = qa::automation_data_dir();
  if (!dir) return 1;
  g_path = *dir + "/" + qa::kAutomationRunsFile;
  g_text = generate();
  std::printf("automation-runs.json: %zu bytes\n", g_text.size());
  const int code = quarrow::bench::run_with_ratio(argc, argv, "BM_LoadRecoverSave", "BM_NlohmannParseDump");
  fs::remove_all(pattern);
  return code;
}
