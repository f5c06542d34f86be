// One cron pass over 10,000 enabled jobs with a mix of schedules, none due,
// next to Debian's python3-croniter computing the same next fire times in one
// process (its own loop timed, not its start).

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "automation/cron_scheduler.hpp"
#include "bench_ratio.hpp"
#include "process/child_process.hpp"

// Generous bounds: the benchmark's own helper runs end long before.
static const quarrow::process::RunBounds kBenchRun{quarrow::process::Deadline{std::chrono::minutes(10)},
                                                   quarrow::process::OutputCap{std::size_t{1} << 30}};

namespace qa = quarrow::automation;

namespace {

// Five-field forms for croniter; ours take the same with a seconds field of 0.
const std::vector<std::string> kSchedules = {"*/5 * * * *",           "0 9 * * 1-5", "30 2 * * *",
                                             "15,45 */2 * * *",       "0 0 1 * *",   "0 12 * * sun",
                                             "*/15 8-18 * * mon-fri", "0 0 1 jan *"};
constexpr int kJobs = 10000;

std::string g_base;  // every job's last fire: the pass finds none due
std::vector<qa::AutomationJob> g_jobs;

void BM_CronPass(benchmark::State& state) {
  const auto now = *qa::read_time_stamp(g_base);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<qa::AutomationJob> jobs = g_jobs;  // the pass may write; each round starts alike
    state.ResumeTiming();
    auto fired = qa::run_cron_pass(jobs, now);
    if (!fired.empty()) state.SkipWithError("a job was due");
    benchmark::DoNotOptimize(fired);
  }
}
BENCHMARK(BM_CronPass)->Unit(benchmark::kMillisecond);

void BM_Croniter(benchmark::State& state) {
  // The schedules and the count; python builds the same list of 10,000.
  std::string schedules;
  for (const auto& schedule : kSchedules) schedules += schedule + "\n";
  const std::string script =
      "import sys, time, datetime\n"
      "from croniter import croniter\n"
      "kinds = sys.argv[1].split('\\n')[:-1]\n"
      "exprs = [kinds[i % len(kinds)] for i in range(int(sys.argv[3]))]\n"
      "base = datetime.datetime.fromisoformat(sys.argv[2]).astimezone()\n"
      "start = time.perf_counter()\n"
      "for e in exprs:\n"
      "    croniter(e, base).get_next(datetime.datetime)\n"
      "print(time.perf_counter() - start)\n";
  for (auto _ : state) {
    auto out = quarrow::process::run_program_output(
        "/usr/bin/python3", {"-c", script, schedules, g_base, std::to_string(kJobs)}, kBenchRun);
    if (!out || !out->success) {
      state.SkipWithError("python3-croniter did not run");
      return;
    }
    state.SetIterationTime(std::stod(out->stdout_text));
  }
}
BENCHMARK(BM_Croniter)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  g_base = qa::now_time_stamp();
  for (int i = 0; i < kJobs; ++i) {
    qa::AutomationJob job;
    job.id = "job-" + std::to_string(i);
    job.cron_expression = "0 " + kSchedules[i % kSchedules.size()];
    job.created_at = g_base;
    job.last_triggered_at = g_base;
    g_jobs.push_back(std::move(job));
  }
  return quarrow::bench::run_with_ratio(argc, argv, "BM_CronPass", "BM_Croniter");
}
