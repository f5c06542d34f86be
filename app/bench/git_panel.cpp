// The git panel of a repository of 50,000 tracked files with 2,000 changes
// (1,700 in the work tree, 200 staged, 100 untracked), up to its compact JSON,
// next to the same four git commands run bare one after another.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_git.hpp"
#include "bench_ratio.hpp"
#include "bench_temp_dir.hpp"
#include "git/git_panel.hpp"
#include "process/child_process.hpp"
#include "process/input_run.hpp"

// Generous bounds: the benchmark's own helper runs end long before.
static const quarrow::process::RunBounds kBenchRun{quarrow::process::Deadline{std::chrono::minutes(10)},
                                                   quarrow::process::OutputCap{std::size_t{1} << 30}};

namespace fs = std::filesystem;
namespace qp = quarrow::process;

namespace {

// Set by main before the first git call. The git commands of the setup and of both benchmarks then
// work in this folder.
std::string g_root;
std::string g_git;

// 50 folders of 1,000 files give the 50,000 tracked files. The picks in build_repository rest on
// both numbers: the folder n / 40 must stay below 50 and the file n % 40 * 25 below 1,000.
constexpr int kFolders = 50;
constexpr int kFilesPerFolder = 1000;

std::string file_name(int folder, int file) {
  return "d" + std::to_string(folder) + "/f" + std::to_string(file) + ".txt";
}

// A command that could not be run and one that exits non-zero both give false, once the reason is
// printed: git's own stderr if it ran, the launcher's error if it did not.
bool git(std::vector<std::string> args) {
  qp::LaunchSpec spec;
  spec.program = g_git;
  spec.args = std::move(args);
  spec.cwd = g_root;
  auto ran = qp::run_to_completion(spec, kBenchRun);
  if (!ran || ran->exit_code != 0) {
    std::fprintf(stderr, "git failed: %s\n", ran ? ran->stderr_bytes.c_str() : ran.error().c_str());
    return false;
  }
  return true;
}

bool build_repository() {
  std::string stream =
      "commit refs/heads/main\ncommitter Bench <bench@example.com> 1700000000 +0000\ndata 4\nbase\n";
  for (int d = 0; d < kFolders; ++d)
    for (int f = 0; f < kFilesPerFolder; ++f) {
      std::string text;
      for (int line = 0; line < 10; ++line)
        text += "line " + std::to_string(line) + " of " + file_name(d, f) + "\n";
      // The number after "data" is an exact byte count, so it is taken from the finished text.
      // With a wrong count, fast-import would look for its next command in the middle of a file's
      // content.
      stream +=
          "M 100644 inline " + file_name(d, f) + "\ndata " + std::to_string(text.size()) + "\n" + text + "\n";
    }
  qp::LaunchSpec spec;
  spec.program = g_git;
  spec.args = {"fast-import", "--quiet"};
  spec.cwd = g_root;
  auto imported =
      qp::run_with_input(spec, stream, std::chrono::minutes(5), {}, qp::KeptOutput{1 << 20, 1 << 20});
  if (!imported || imported->exit_code != 0) {
    std::fprintf(stderr, "fast-import failed\n");
    return false;
  }
  // fast-import writes objects and the branch but touches neither index nor work tree. This reset
  // checks the files out, so that the appends below change tracked files instead of creating new
  // ones.
  if (!git({"reset", "-q", "--hard", "main"})) return false;
  // Every 25th file changes: 1,900 of them, the first 200 then staged.
  std::vector<std::string> add = {"add", "--"};
  for (int n = 0; n < 1900; ++n) {
    // Forty files in a folder, then the next folder: n = 45 gives d1/f125.txt, and the last, n =
    // 1899, gives d47/f975.txt.
    const std::string name = file_name(n / 40, n % 40 * 25);
    std::ofstream(fs::path(g_root) / name, std::ios::app) << "changed\n";
    if (n < 200) add.push_back(name);
  }
  // One add takes all 200 names. The other 1,700 changed files stay in the work tree only.
  if (!git(add)) return false;
  // Untracked files in tracked folders, so git lists each one.
  for (int i = 0; i < 100; ++i)
    std::ofstream(fs::path(g_root) /
                  ("d" + std::to_string(i % kFolders) + "/new" + std::to_string(i) + ".txt"))
        << "a\nb\nc\n";
  return git({"status", "--porcelain"});  // refreshes the index once for both sides
}

void Panel(benchmark::State& state) {
  const qp::WorkspaceTarget target = qp::LocalTarget{g_root};
  for (auto _ : state) {
    auto panel = quarrow::git::parse_git_status(target);
    if (!panel.is_git_repo) state.SkipWithError("no repository");
    std::string json = quarrow::records::to_json_compact(panel);
    benchmark::DoNotOptimize(json);
  }
}

void BareGit(benchmark::State& state) {
  // Built outside the timed loop, so that only the launches and the commands themselves count.
  const std::vector<std::vector<std::string>> runs = {
      {"branch", "--show-current"},
      {"status", "--porcelain", "-z"},
      {"diff", "--cached", "--numstat", "--find-renames", "-z"},
      {"diff", "--numstat", "--find-renames", "-z"}};
  for (auto _ : state)
    for (const auto& args : runs) {
      qp::LaunchSpec spec;
      spec.program = g_git;
      spec.args = args;
      spec.cwd = g_root;
      auto ran = qp::run_to_completion(spec, kBenchRun);
      if (!ran || ran->exit_code != 0) state.SkipWithError("git failed");
      benchmark::DoNotOptimize(ran);
    }
}

}  // namespace

BENCHMARK(Panel)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BareGit)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  const auto found = quarrow::bench::bench_git();
  if (!found) return 1;
  g_git = *found;
  const auto dir = quarrow::bench::BenchTempDir::make();
  if (!dir) return 1;
  g_root = dir->path();
  // The repository must exist, with main as its branch, before build_repository imports into
  // refs/heads/main and resets to it.
  if (!git({"init", "-q", "-b", "main", "."}) || !build_repository()) return 1;
  const auto panel = quarrow::git::parse_git_status(qp::LocalTarget{g_root});
  std::printf("panel: %zu staged, %zu unstaged (%s)\n", panel.staged_files.size(),
              panel.unstaged_files.size(), panel.file_status.c_str());
  // The unstaged list holds the untracked files too: 1,700 changed and 100 new make 1,800. Any
  // other count ends the run before anything is timed.
  if (panel.staged_files.size() != 200 || panel.unstaged_files.size() != 1800) {
    std::fprintf(stderr, "the panel does not list the 2,000 changes\n");
    return 1;
  }
  return quarrow::bench::run_with_ratio(argc, argv, "Panel", "BareGit");
}
