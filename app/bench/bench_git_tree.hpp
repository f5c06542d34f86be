#pragma once
// A temporary git work tree for the benchmarks that race ripgrep over a
// generated tree, removed at the end, and the race itself.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_ratio.hpp"
#include "bench_temp_dir.hpp"
#include "peers/test_run_bounds.hpp"
#include "process/child_process.hpp"

namespace quarrow::bench {

class GitTree {
 public:
  // None (with a line on stderr) when rg or git is missing or git fails.
  static std::unique_ptr<GitTree> make() {
    namespace qp = quarrow::process;
    const auto rg = qp::find_executable_in_path("rg");
    const auto git = qp::find_executable_in_path("git");
    if (!rg || !git) {
      std::fprintf(stderr, "bench needs rg and git on PATH\n");
      return nullptr;
    }
    auto dir = BenchTempDir::make();
    if (!dir) return nullptr;
    std::unique_ptr<GitTree> tree(new GitTree(std::move(*dir), *rg));
    qp::LaunchSpec init;
    init.program = *git;
    init.args = {"init", "-q", "."};
    init.cwd = tree->root();
    auto inited = qp::run_to_completion(init, quarrow_test::kTestRun);
    if (!inited || inited->exit_code != 0) {
      std::fprintf(stderr, "git init failed\n");
      return nullptr;
    }
    return tree;
  }
  GitTree(const GitTree&) = delete;
  GitTree& operator=(const GitTree&) = delete;

  const std::string& root() const { return dir_.path(); }
  // rg with these arguments in the tree.
  process::LaunchSpec ripgrep(std::vector<std::string> args) const {
    process::LaunchSpec spec;
    spec.program = rg_;
    spec.args = std::move(args);
    spec.cwd = root();
    return spec;
  }

 private:
  GitTree(BenchTempDir dir, std::string rg) : dir_(std::move(dir)), rg_(std::move(rg)) {}
  BenchTempDir dir_;
  std::string rg_;
};

// Times `subject` (false: it failed) against one run of rg per iteration,
// seven repetitions each, and prints the ratio of the medians.
inline int race_ripgrep(int argc, char** argv, const std::string& name, std::function<bool()> subject,
                        process::LaunchSpec peer) {
  benchmark::RegisterBenchmark(name.c_str(),
                               [subject](benchmark::State& state) {
                                 for (auto _ : state)
                                   if (!subject()) state.SkipWithError("the subject failed");
                               })
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(7)
      ->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("Ripgrep",
                               [peer](benchmark::State& state) {
                                 for (auto _ : state) {
                                   auto run = process::run_to_completion(peer, quarrow_test::kTestRun);
                                   if (!run || run->exit_code != 0) state.SkipWithError("rg failed");
                                   benchmark::DoNotOptimize(run);
                                 }
                               })
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(7)
      ->ReportAggregatesOnly(true);
  return run_with_ratio(argc, argv, name, "Ripgrep");
}

}  // namespace quarrow::bench
