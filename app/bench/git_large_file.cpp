// The git views over a repository holding a 500 MB file (5,000,000 lines of
// 100 bytes): staged, committed, then changed in place at its end. Each view
// is timed in turns with git's own runs that give the same counts, one after
// the other in the same run (the panel's with the same size threshold, as a
// plain diff of the file counts its lines). Arguments: the number of rounds (3).

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench_git.hpp"
#include "bench_pairs.hpp"
#include "bench_temp_dir.hpp"
#include "git/git_commit_details.hpp"
#include "git/git_file_diff.hpp"
#include "git/git_panel.hpp"
#include "process/child_process.hpp"

namespace qp = quarrow::process;
namespace qg = quarrow::git;

namespace {

const qp::RunBounds kBenchRun{qp::Deadline{std::chrono::minutes(10)}, qp::OutputCap{std::size_t{1} << 20}};
std::string g_git;
std::string g_root;

bool git(std::vector<std::string> args) {
  qp::LaunchSpec s;
  s.program = g_git;
  s.args = std::move(args);
  s.cwd = g_root;
  auto ran = qp::run_to_completion(std::move(s), kBenchRun);
  return ran && ran->exit_code == 0;
}

std::function<bool()> bare(std::vector<std::vector<std::string>> runs) {
  return [runs] {
    for (const auto& args : runs)
      if (!git(args)) return false;
    return true;
  };
}

void write_dump(const std::string& path) {
  std::string piece;
  for (int i = 0; i < 4096; ++i) piece += std::string(99, 'x') + "\n";
  std::ofstream out(path, std::ios::binary);
  for (int left = 5'000'000; left > 0; left -= 4096)
    out.write(piece.data(), static_cast<std::streamsize>(std::min(left, 4096) * 100));
}

}  // namespace

int main(int argc, char** argv) {
  const auto found = quarrow::bench::bench_git();
  if (!found) return 1;
  g_git = *found;
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const auto temp = quarrow::bench::BenchTempDir::make();
  if (!temp) return 1;
  g_root = temp->path();
  const qp::WorkspaceTarget target = qp::LocalTarget{g_root};
  std::ofstream(g_root + "/keep.txt") << "k\n";
  const std::vector<std::string> who = {"-c", "user.name=Bench", "-c", "user.email=bench@example.com"};
  auto commit = who;
  commit.insert(commit.end(), {"commit", "-q", "-m", "step"});
  if (!git({"init", "-q"}) || !git({"add", "keep.txt"}) || !git(commit)) return 1;
  write_dump(g_root + "/dump.csv");
  if (!git({"add", "dump.csv"})) return 1;

  {
    quarrow::bench::PairedRace staged;
    staged.add(
        "StagedFileDiff", [&] { return qg::file_diff_on_target(target, "dump.csv").ok(); },
        "DiffCachedNumstat", bare({{"diff", "--cached", "--numstat", "--", "dump.csv"}}));
    staged.add(
        "Panel", [&] { return qg::parse_git_status(target).is_git_repo; }, "StatusAndCounts",
        bare({{"status", "--porcelain"},
              {"-c", "core.bigFileThreshold=64m", "diff", "--cached", "--numstat"},
              {"-c", "core.bigFileThreshold=64m", "diff", "--numstat"}}));
    if (!staged.run(rounds)) return 1;
  }
  if (!git(commit)) return 1;
  {
    quarrow::bench::PairedRace committed;
    committed.add(
        "CommitDetails", [&] { return qg::commit_details_on_target(target, "HEAD", 10000).ok(); },
        "ShowNumstat", bare({{"show", "--numstat", "--format=", "HEAD"}}));
    if (!committed.run(rounds)) return 1;
  }
  std::ofstream(g_root + "/dump.csv", std::ios::app) << "one more line\n";
  {
    quarrow::bench::PairedRace changed;
    changed.add(
        "ChangedFileDiff", [&] { return qg::file_diff_on_target(target, "dump.csv").ok(); }, "DiffNumstat",
        bare({{"diff", "--numstat", "--", "dump.csv"}}));
    if (!changed.run(rounds)) return 1;
  }
  return 0;
}
