// The whole-workspace file index, up to its compact JSON, over a generated git
// work tree of about 100,000 entries, next to `fdfind --hidden --exclude .git`
// on the same tree. The index skips dependency and build folders by name and
// fd by the tree's .gitignore files, which name the same folders; both must
// list the same entries, and the answer must cost at most its paths' bytes and
// 48 an entry, else the program exits non-zero before timing.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "bench_ratio.hpp"
#include "process/child_process.hpp"
#include "workspace/workspace_tree.hpp"

// Generous bounds: the benchmark's own helper runs end long before.
static const quarrow::process::RunBounds kBenchRun{quarrow::process::Deadline{std::chrono::minutes(10)},
                                                   quarrow::process::OutputCap{std::size_t{1} << 30}};

namespace fs = std::filesystem;
namespace qp = quarrow::process;

namespace {

std::string g_root;
std::string g_fd;

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// 10 x 10 x 10 folders of 100 files each, every tenth folder hidden; skipped
// node_modules, dist and build folders at several depths.
void generate(const fs::path& root) {
  static const char* kExtensions[] = {"ts", "java", "py", "md", "go", "json"};
  write(root / ".gitignore", "node_modules/\ndist/\n");
  for (int a = 0; a < 10; ++a) {
    const fs::path app = root / ("app" + std::to_string(a));
    fs::create_directories(app / "node_modules" / "left-pad");
    for (int i = 0; i < 40; ++i)
      write(app / "node_modules" / "left-pad" / ("index" + std::to_string(i) + ".js"), "");
    write(app / ".gitignore", "build/\n");
    for (int b = 0; b < 10; ++b) {
      const fs::path pkg = app / ("Pkg" + std::to_string(b));
      fs::create_directories(pkg / "build");
      for (int i = 0; i < 20; ++i) write(pkg / "build" / ("out" + std::to_string(i) + ".o"), "");
      for (int c = 0; c < 10; ++c) {
        const fs::path dir = pkg / (c == 9 ? std::string(".config") : "part" + std::to_string(c));
        fs::create_directories(dir);
        for (int i = 0; i < 100; ++i)
          write(dir / ("File" + std::to_string(i) + "." + kExtensions[i % 6]), "");
        if (c % 4 == 0) {
          fs::create_directories(dir / "dist");
          for (int i = 0; i < 10; ++i) write(dir / "dist" / ("bundle" + std::to_string(i) + ".js"), "");
        }
      }
    }
  }
}

qp::LaunchSpec fd_spec() {
  qp::LaunchSpec spec;
  spec.program = g_fd;
  spec.args = {"--hidden", "--exclude", ".git"};
  spec.cwd = g_root;
  return spec;
}

std::set<std::string> fd_entries() {
  auto run = qp::run_to_completion(fd_spec(), kBenchRun);
  std::set<std::string> out;
  if (!run || run->exit_code != 0) return out;
  std::stringstream in(run->stdout_bytes);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("./", 0) == 0) line.erase(0, 2);
    if (!line.empty() && line.back() == '/') line.pop_back();
    out.insert(line);
  }
  return out;
}

// The answer the command gives, written straight from the walk.
void FileIndex(benchmark::State& state) {
  for (auto _ : state) {
    auto written = quarrow::workspace::write_local_file_index(g_root);
    if (!written) state.SkipWithError("index failed");
    benchmark::DoNotOptimize(written);
  }
}

void Fd(benchmark::State& state) {
  for (auto _ : state) {
    auto run = qp::run_to_completion(fd_spec(), kBenchRun);
    if (!run || run->exit_code != 0) state.SkipWithError("fdfind failed");
    benchmark::DoNotOptimize(run);
  }
}

}  // namespace

BENCHMARK(FileIndex)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(Fd)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  const auto fd = qp::find_executable_in_path("fdfind");
  const auto git = qp::find_executable_in_path("git");
  if (!fd || !git) {
    std::fprintf(stderr, "bench needs fdfind (fd-find) and git on PATH\n");
    return 1;
  }
  g_fd = *fd;
  std::string pattern = (fs::temp_directory_path() / "quarrow-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  g_root = pattern;
  struct Cleanup {
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(g_root, ec);
    }
  } cleanup;

  qp::LaunchSpec init;
  init.program = *git;
  init.args = {"init", "-q", "."};
  init.cwd = g_root;
  auto inited = qp::run_to_completion(init, kBenchRun);
  if (!inited || inited->exit_code != 0) return 1;
  generate(g_root);

  auto index = quarrow::workspace::build_local_file_index(g_root);
  if (!index) {
    std::fprintf(stderr, "index failed: %s\n", index.error().c_str());
    return 1;
  }
  std::set<std::string> ours;
  for (const auto& f : index->files) ours.insert(f.relative_path);
  const std::set<std::string> theirs = fd_entries();
  std::printf("tree: the index and fd both list %zu entries\n", theirs.size());
  if (ours.size() != index->files.size() || ours != theirs) {
    std::size_t shown = 0;
    for (const auto& f : ours)
      if (!theirs.count(f) && shown++ < 10) std::fprintf(stderr, "only the index: %s\n", f.c_str());
    for (const auto& f : theirs)
      if (!ours.count(f) && shown++ < 20) std::fprintf(stderr, "only fd: %s\n", f.c_str());
    std::fprintf(stderr, "entries differ: index %zu, fd %zu\n", index->files.size(), theirs.size());
    return 1;
  }
  // The answer's size against the paths it carries.
  auto written = quarrow::workspace::write_local_file_index(g_root);
  if (!written) return 1;
  std::size_t path_bytes = 0;
  for (const auto& f : index->files) path_bytes += f.relative_path.size();
  std::printf(
      "answer: %zu bytes, the paths %zu bytes: %.1f bytes an entry beside its path (at most 48)\n",
      written->json.size(), path_bytes,
      static_cast<double>(written->json.size() - path_bytes) / static_cast<double>(index->files.size()));
  if (written->json.size() > path_bytes + 48 * index->files.size()) return 1;
  return quarrow::bench::run_with_ratio(argc, argv, "FileIndex", "Fd");
}
