// What a start-up with new or changed CLIs pays for detection: one
// refresh_agent_runtimes over the three real CLIs (their version runs overlap,
// the cache is emptied first), against the slowest of the three version runs
// made alone. A refresh over unchanged CLIs (answered from the cache) is shown
// beside them.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_ratio.hpp"
#include "catalog/cli_detection.hpp"
#include "catalog/version_cache.hpp"
#include "peers/test_run_bounds.hpp"
#include "process/child_process.hpp"

namespace fs = std::filesystem;
namespace qc = quarrow::catalog;

namespace {

// Compares a refresh of three CLI cards with an emptied version cache to the slowest of the same
// CLIs' version runs made one at a time, and also times a refresh with a filled cache. Every
// benchmark calls bench_folder before it starts a CLI, because its first call sets the HOME, data
// folder and PATH that the runs inherit. The refresh benchmarks pass their cards to check, which
// marks the benchmark as failed when a version is missing.
const std::string kBin = std::string(QUARROW_SOURCE_DIR) + "/app/tests/peers/node_modules/.bin";

// A private HOME and data folder; the CLIs of the test peers first on PATH.
const std::string& bench_folder() {
  // The static initialiser runs once per process, so later calls return the same folder and do not
  // put kBin on PATH again.
  static const std::string folder = [] {
    std::string pattern = (fs::temp_directory_path() / "quarrow-bench-cli-XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    if (!made) std::abort();
    const std::string root = made;
    fs::create_directories(root + "/home/tmp");
    fs::create_directories(root + "/data");
    ::setenv("HOME", (root + "/home").c_str(), 1);
    ::setenv("TMPDIR", (root + "/home/tmp").c_str(), 1);
    ::setenv("QUARROW_DATA_DIR", (root + "/data").c_str(), 1);
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (kBin + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    // Inherited values could lead the CLIs to settings outside the private HOME or change how they
    // behave.
    for (const char* name : {"CODEX_HOME", "CLAUDE_CONFIG_DIR", "GEMINI_CLI_HOME", "CI"}) ::unsetenv(name);
    return root;
  }();
  return folder;
}

std::vector<quarrow::records::AgentCard> cards() {
  std::vector<quarrow::records::AgentCard> out(3);
  out[0].id = "codex";
  out[1].id = "claude";
  out[2].id = "gemini";
  return out;
}

void check(benchmark::State& state, const std::vector<quarrow::records::AgentCard>& detected) {
  for (const auto& card : detected)
    if (!card.runtime.version) state.SkipWithError((card.id + " gave no version: run scripts/setup").c_str());
}

void RefreshAgentRuntimes(benchmark::State& state) {
  const std::string cache = bench_folder() + "/data/" + qc::kCliVersionCacheFile;
  for (auto _ : state) {
    state.PauseTiming();
    // Without this, rounds after the first could be answered from the cache. Removing a file that
    // does not exist is no error, so the first round passes too.
    fs::remove(cache);
    auto detected = cards();
    state.ResumeTiming();
    qc::refresh_agent_runtimes(detected);
    check(state, detected);
  }
}

void SlowestVersionRunAlone(benchmark::State& state) {
  bench_folder();
  const std::vector<std::pair<std::string, std::string>> runs = {
      {"codex", "-V"}, {"claude", "--version"}, {"gemini", "--version"}};
  for (auto _ : state) {
    // Runs of 0.2, 0.5 and 0.3 s give 0.5 s, not their sum: overlapping version runs can finish no
    // sooner than the slowest one.
    double slowest = 0;
    for (const auto& [name, arg] : runs) {
      const auto start = std::chrono::steady_clock::now();
      auto out = quarrow::process::run_program_output(kBin + "/" + name, {arg}, quarrow_test::kTestRun);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      if (!out || !out->success) state.SkipWithError((name + " did not run: run scripts/setup").c_str());
      slowest = std::max(slowest, took.count());
    }
    state.SetIterationTime(slowest);
  }
}

void RefreshFromTheCache(benchmark::State& state) {
  bench_folder();
  auto warm = cards();
  // This untimed refresh fills the cache, so the loop measures answers from it.
  qc::refresh_agent_runtimes(warm);
  for (auto _ : state) {
    auto detected = cards();
    qc::refresh_agent_runtimes(detected);
    check(state, detected);
  }
}

}  // namespace

// Real time is used because the work happens in child processes, whose waiting hardly shows in
// this program's own processor time.
BENCHMARK(RefreshAgentRuntimes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(SlowestVersionRunAlone)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(RefreshFromTheCache)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two names must equal the registered function names, by which the reporter stores its times;
// the cached refresh appears only in the console table.
int main(int argc, char** argv) {
  return quarrow::bench::run_with_ratio(argc, argv, "RefreshAgentRuntimes", "SlowestVersionRunAlone");
}
