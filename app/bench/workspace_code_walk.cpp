// The code-intelligence walk over a generated git work tree of about 100,000
// files with nested .gitignore files, next to `rg --files --hidden -g '!.git'`
// on the same tree. Both must list the same files, else the program exits
// non-zero before timing anything.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "bench_git_tree.hpp"
#include "process/child_process.hpp"
#include "workspace/code_intel_walk.hpp"

namespace fs = std::filesystem;
namespace qp = quarrow::process;

namespace {

quarrow::bench::GitTree* g_tree = nullptr;

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// 10 x 10 x 10 folders of 90 files each, a third with an ignored "gen"
// folder, .gitignore files at three depths, hidden folders on the way.
std::size_t generate(const fs::path& root) {
  static const char* kExtensions[] = {"ts", "java", "py", "log", "go", "tmp"};
  std::size_t files = 0;
  for (int a = 0; a < 10; ++a) {
    for (int b = 0; b < 10; ++b) {
      for (int c = 0; c < 10; ++c) {
        const fs::path dir = root / ("mod" + std::to_string(a)) / ("pkg" + std::to_string(b)) /
                             (c == 9 ? std::string(".cfg") : "part" + std::to_string(c));
        fs::create_directories(dir);
        for (int i = 0; i < 90; ++i, ++files)
          write(dir / ("file" + std::to_string(i) + "." + kExtensions[i % 6]), "");
        if (c % 3 == 0) {
          fs::create_directories(dir / "gen");
          for (int i = 0; i < 20; ++i, ++files) write(dir / "gen" / ("g" + std::to_string(i) + ".ts"), "");
        }
        if (c == 4) write(dir / ".gitignore", "file1?.*\n!file12.ts\n");
      }
      write(root / ("mod" + std::to_string(a)) / ("pkg" + std::to_string(b)) / ".gitignore",
            "*.tmp\n/part1/gen/\n!file5.tmp\n[a-f]*.go\n");
    }
    write(root / ("mod" + std::to_string(a)) / ".gitignore", "gen/\n*.log\n!part2/**/*.log\n");
  }
  write(root / ".gitignore", "# generated\n**/cache/\n/mod9/pkg9/\n");
  return files;
}

qp::LaunchSpec ripgrep_spec() { return g_tree->ripgrep({"--files", "--hidden", "-g", "!.git"}); }

std::set<std::string> ripgrep_files() {
  auto run = qp::run_to_completion(ripgrep_spec(), quarrow_test::kTestRun);
  std::set<std::string> out;
  if (!run || run->exit_code != 0) return out;
  std::stringstream in(run->stdout_bytes);
  for (std::string line; std::getline(in, line);) out.insert(line);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const auto tree = quarrow::bench::GitTree::make();
  if (!tree) return 1;
  g_tree = tree.get();
  const std::size_t generated = generate(tree->root());

  auto walk = quarrow::workspace::walk_code_files(g_tree->root());
  if (!walk) {
    std::fprintf(stderr, "walk failed: %s\n", walk.error().c_str());
    return 1;
  }
  const std::set<std::string> ours(walk->files.begin(), walk->files.end());
  const std::set<std::string> theirs = ripgrep_files();
  std::printf("tree: %zu files generated; both list %zu\n", generated, theirs.size());
  if (ours != theirs) {
    std::size_t shown = 0;
    for (const auto& f : ours)
      if (!theirs.count(f) && shown++ < 10) std::fprintf(stderr, "only the walk: %s\n", f.c_str());
    for (const auto& f : theirs)
      if (!ours.count(f) && shown++ < 20) std::fprintf(stderr, "only rg: %s\n", f.c_str());
    std::fprintf(stderr, "file sets differ: walk %zu, rg %zu\n", ours.size(), theirs.size());
    return 1;
  }
  return quarrow::bench::race_ripgrep(
      argc, argv, "CodeWalk", [] { return quarrow::workspace::walk_code_files(g_tree->root()).ok(); },
      ripgrep_spec());
}
