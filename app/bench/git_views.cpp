// The history views over a repository of 100,000 commits made with
// `git fast-import`: a history page without and with a query, the diff of one
// changed file and the details of a 300-file commit, each next to the same
// git command lines run bare one after another in the same run.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_ratio.hpp"
#include "bench_temp_dir.hpp"
#include "git/git_commit_details.hpp"
#include "git/git_file_diff.hpp"
#include "git/git_history.hpp"
#include "process/child_process.hpp"
#include "process/input_run.hpp"

namespace fs = std::filesystem;
namespace qp = quarrow::process;
namespace qg = quarrow::git;

namespace {

std::string g_root;
std::string g_git;
std::string g_wide;  // the 300-file commit

constexpr int kCommits = 100000;
constexpr const char* kFormat = "--pretty=format:%H%x1f%h%x1f%s%x1f%B%x1f%an%x1f%ae%x1f%ct%x1f%P%x1f%D%x1e";

qp::LaunchSpec git_spec(std::vector<std::string> args) {
  qp::LaunchSpec spec;
  spec.program = g_git;
  spec.args = std::move(args);
  spec.cwd = g_root;
  return spec;
}

std::optional<std::string> git(std::vector<std::string> args) {
  auto ran = qp::run_to_completion(git_spec(std::move(args)));
  if (!ran || ran->exit_code != 0) return std::nullopt;
  return std::move(ran->stdout_bytes);
}

bool build_repository() {
  std::string stream;
  stream.reserve(40u << 20);
  for (int i = 0; i < kCommits; ++i) {
    const std::string n = std::to_string(i);
    const std::string message = "Change " + n + " by the bench";
    stream += "commit refs/heads/main\nauthor Author " + std::to_string(i % 17) + " <a" +
              std::to_string(i % 17) + "@example.com> " + std::to_string(1600000000 + i) +
              " +0000\ncommitter Bench <bench@example.com> " + std::to_string(1600000000 + i) +
              " +0000\ndata " + std::to_string(message.size()) + "\n" + message + "\n";
    const std::string text = "value " + n + "\n";
    stream += "M 100644 inline src/f" + std::to_string(i % 1000) + ".txt\ndata " +
              std::to_string(text.size()) + "\n" + text + "\n";
  }
  stream += "commit refs/heads/main\ncommitter Bench <bench@example.com> 1700000000 +0000\ndata 5\nwide\n";
  for (int f = 0; f < 300; ++f) {
    std::string text;
    for (int line = 0; line < 20; ++line) text += "wide line " + std::to_string(line) + "\n";
    stream += "M 100644 inline wide/w" + std::to_string(f) + ".txt\ndata " + std::to_string(text.size()) +
              "\n" + text + "\n";
  }
  auto imported = qp::run_with_input(git_spec({"fast-import", "--quiet"}), stream, std::chrono::minutes(10));
  if (!imported || imported->exit_code != 0) {
    std::fprintf(stderr, "fast-import failed\n");
    return false;
  }
  if (!git({"reset", "-q", "--hard", "main"})) return false;
  auto head = git({"rev-parse", "HEAD"});
  if (!head) return false;
  g_wide = head->substr(0, 40);
  std::ofstream(fs::path(g_root) / "src/f7.txt", std::ios::app) << "changed\n";
  return git({"status", "--porcelain"}).has_value();
}

void run_bare(benchmark::State& state, const std::vector<std::vector<std::string>>& runs) {
  for (auto _ : state)
    for (const auto& args : runs) {
      auto ran = qp::run_to_completion(git_spec(args));
      if (!ran) state.SkipWithError("git failed");
      benchmark::DoNotOptimize(ran);
    }
}

template <class F>
void run_ours(benchmark::State& state, F&& call) {
  for (auto _ : state) {
    auto result = call();
    if (!result) state.SkipWithError(result.error().c_str());
    std::string json = quarrow::records::to_json_compact(*result);
    benchmark::DoNotOptimize(json);
  }
}

const std::vector<std::string> kLog = {"log", "--decorate=short", "--topo-order", "--date-order", kFormat};

void HistoryPage(benchmark::State& s) {
  run_ours(s, [] {
    return qg::commit_history_on_target(qp::LocalTarget{g_root}, std::nullopt, std::nullopt, 0, 100,
                                        std::nullopt);
  });
}
void HistoryPageBare(benchmark::State& s) { run_bare(s, {kLog, {"rev-parse", "HEAD"}}); }
void HistoryQuery(benchmark::State& s) {
  run_ours(s, [] {
    return qg::commit_history_on_target(qp::LocalTarget{g_root}, std::nullopt, "author 3", 0, 100,
                                        std::nullopt);
  });
}
void HistoryQueryBare(benchmark::State& s) { run_bare(s, {kLog, {"rev-parse", "HEAD"}}); }
void FileDiff(benchmark::State& s) {
  run_ours(s, [] { return qg::file_diff_on_target(qp::LocalTarget{g_root}, "src/f7.txt"); });
}
void FileDiffBare(benchmark::State& s) {
  run_bare(s, {{"branch", "--show-current"},
               {"status", "--porcelain", "-z"},
               {"diff", "--cached", "--numstat", "--find-renames", "-z"},
               {"diff", "--numstat", "--find-renames", "-z"},
               {"diff", "HEAD", "--", "src/f7.txt"},
               {"show", "HEAD:src/f7.txt"}});
}
void CommitDetails(benchmark::State& s) {
  run_ours(s, [] { return qg::commit_details_on_target(qp::LocalTarget{g_root}, g_wide, 10000); });
}
void CommitDetailsBare(benchmark::State& s) {
  std::vector<std::vector<std::string>> runs = {
      {"rev-parse", "--verify", "--end-of-options", g_wide + "^{commit}"},
      {"show", "--quiet", "--format=%H%x1f%s%x1f%B%x1f%an%x1f%ae%x1f%cn%x1f%ce%x1f%at%x1f%ct%x1f%P", g_wide},
      {"diff-tree", "--no-commit-id", "--name-status", "-r", "-M", "--root", "-z", g_wide},
      {"show", "--format=", "--numstat", "-M", "-z", g_wide}};
  for (int f = 0; f < 300; ++f)
    runs.push_back({"show", "--format=", "-M", g_wide, "--", "wide/w" + std::to_string(f) + ".txt"});
  run_bare(s, runs);
}

}  // namespace

BENCHMARK(HistoryPage)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(HistoryPageBare)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(HistoryQuery)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(HistoryQueryBare)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(FileDiff)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(FileDiffBare)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(CommitDetails)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(CommitDetailsBare)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  const auto found = qp::find_executable_in_path("git");
  if (!found) {
    std::fprintf(stderr, "bench needs git on PATH\n");
    return 1;
  }
  g_git = *found;
  const auto dir = quarrow::bench::BenchTempDir::make();
  if (!dir) return 1;
  g_root = dir->path();
  if (!git({"init", "-q", "-b", "main", "."}) || !build_repository()) return 1;
  auto page =
      qg::commit_history_on_target(qp::LocalTarget{g_root}, std::nullopt, std::nullopt, 0, 100, std::nullopt);
  auto details = qg::commit_details_on_target(qp::LocalTarget{g_root}, g_wide, 10000);
  if (!page || page->total != kCommits + 1 || !details || details->files.size() != 300) {
    std::fprintf(stderr, "the repository is not what the bench expects\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  quarrow::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const char* name : {"HistoryPage", "HistoryQuery", "FileDiff", "CommitDetails"})
    reporter.print_ratio(name, std::string(name) + "Bare");
  return 0;
}
