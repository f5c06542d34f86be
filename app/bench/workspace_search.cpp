// The workspace text search over a generated git work tree of about 30,000
// text files (250 MB), next to `rg --hidden -g '!.git' --max-filesize 1M
// --count-matches` on the same tree: a literal, a case-insensitive literal and
// a regular expression, each with fewer than 1,000 matches so the whole tree
// is searched, and a word with no match at all. Dependency and build folders hold matches too; the search
// skips them by name and rg by the tree's .gitignore files. The program exits non-zero when the per-file
// counts differ, before timing anything.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bench_git_tree.hpp"
#include "process/child_process.hpp"
#include "workspace/text_search.hpp"

namespace fs = std::filesystem;
namespace qw = quarrow::workspace;

namespace {

// Borrowed from the tree that main holds: main sets it before the first search, and the benchmarks
// registered there read it while they run.
quarrow::bench::GitTree* g_tree = nullptr;

// Makes no folder and reports no error, so generate must create a folder before it writes into it.
void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// About 8 KB of ordinary source text; some files hold the needles.
std::string file_text(int i) {
  std::ostringstream s;
  for (int line = 0; line < 100; ++line) {
    s << "    const value" << line << " = compute(" << i << ", " << line * 7 << "); // ordinary text line "
      << (i + line) % 1000 << "\n";
    // Over the values 0 to 29,999 this marks 567 files, the last at 53 * 566 = 29,998. The
    // case-sensitive literal matches this spelling and neither of the two below.
    if (line == 40 && i % 53 == 0) s << "    // quarrowNeedle marks this file\n";
    // Two matches on one line, so counting lines instead of matches would show. 199 files give 398
    // matches, and with the 567 above the caseless literal reaches 965, just under 1,000. The line
    // also ends in CRLF, unlike its neighbours.
    if (line == 60 && i % 151 == 0) s << "    let x = QUARROWneedle + QuarrowNeedle;\r\n";
    // 100 + i % 900 stays within 100 and 999, so the regular expression finds its three digits: i
    // = 970 gives needle170x.
    if (line == 80 && i % 97 == 0) s << "    token = \"needle" << 100 + i % 900 << "x\";\n";
  }
  return s.str();
}

// 30 apps of 25 folders of 40 files take n from 0 to 29,999. The other texts come from
// file_text(0), which holds every kind of needle because 0 is a multiple of 53, 151 and 97; if
// just one side searches such a file, the counts differ.
void generate(const fs::path& root) {
  write(root / ".gitignore", "node_modules/\ndist/\n");
  int n = 0;
  for (int a = 0; a < 30; ++a) {
    const fs::path app = root / ("app" + std::to_string(a));
    write(app.string() + ".keep", "");
    // This also creates the app folder itself, which the .gitignore written next needs.
    fs::create_directories(app / "node_modules" / "dep");
    write(app / ".gitignore", "build/\n");
    for (int k = 0; k < 5; ++k)
      write(app / "node_modules" / "dep" / ("m" + std::to_string(k) + ".js"), file_text(0));
    for (int b = 0; b < 25; ++b) {
      // The last folder of each app is hidden; without --hidden, rg would miss its 40 files.
      const fs::path dir = app / (b == 24 ? std::string(".config") : "pkg" + std::to_string(b));
      fs::create_directories(dir);
      for (int f = 0; f < 40; ++f) write(dir / ("file" + std::to_string(f) + ".ts"), file_text(n++));
      // True for b = 0, 8, 16 and 24, so the hidden folder gets them too. The root's .gitignore
      // names dist and the app's names build, so rg has to apply both levels.
      if (b % 8 == 0) {
        fs::create_directories(dir / "build");
        fs::create_directories(dir / "dist");
        write(dir / "build" / "out.js", file_text(0));
        write(dir / "dist" / "bundle.js", file_text(0));
      }
    }
    // A binary file and a file over 1 MiB, both with needles.
    write(app / "blob.bin", std::string(1, '\0') + file_text(0));
    // The loop ends only above 1,048,576 bytes, because rg's 1M limit still lets a file of exactly
    // that size through.
    std::string large;
    while (large.size() <= 1024 * 1024) large += file_text(0);
    write(app / "large.txt", large);
  }
}

// Match counts by path, holding just the files the search returned. An error goes to stderr and
// leaves the map empty.
std::map<std::string, std::uint64_t> ours(const qw::TextSearchRequest& request) {
  std::map<std::string, std::uint64_t> out;
  auto response = qw::search_local_workspace_text(g_tree->root(), request);
  if (!response) {
    std::fprintf(stderr, "search failed: %s\n", response.error().c_str());
    return out;
  }
  for (const auto& f : response->files) out[f.path] = f.match_count;
  return out;
}

// Turns the request into rg flags, so both sides answer the same question. --hidden would also let
// rg into .git, hence the glob that excludes it.
std::vector<std::string> rg_args(const qw::TextSearchRequest& request) {
  std::vector<std::string> args = {"--hidden", "-g", "!.git", "--max-filesize", "1M", "--count-matches"};
  if (!request.case_sensitive) args.push_back("-i");
  if (!request.is_regex) args.push_back("-F");
  // With -e the next argument is taken as the pattern even if it begins with a dash, so the query
  // must follow directly.
  args.push_back("-e");
  args.push_back(request.query);
  return args;
}

// Reads rg's path:count lines into the same form as ours, so that main can compare the two maps
// directly.
std::map<std::string, std::uint64_t> theirs(const qw::TextSearchRequest& request) {
  std::map<std::string, std::uint64_t> out;
  auto run = quarrow::process::run_to_completion(g_tree->ripgrep(rg_args(request)), quarrow_test::kTestRun);
  // rg exits with 1 when nothing matches, which is a valid answer here; only higher codes are
  // errors.
  if (!run || run->exit_code > 1) return out;
  std::stringstream in(run->stdout_bytes);
  for (std::string line; std::getline(in, line);) {
    // The count follows the last colon, so a path may itself contain colons.
    const auto colon = line.rfind(':');
    if (colon != std::string::npos) out[line.substr(0, colon)] = std::stoull(line.substr(colon + 1));
  }
  return out;
}

struct Query {
  const char* name;
  qw::TextSearchRequest request;
  bool hits = true;  // false: a word no file holds, so every byte is read for nothing
};

const Query kQueries[] = {
    {"Literal", {"quarrowNeedle", true, false, false, {}, {}}},
    {"CaselessLiteral", {"quarrowneedle", false, false, false, {}, {}}},
    {"Regex", {"needle[0-9]{3}x", true, false, true, {}, {}}},
    {"NoHit", {"quarrowAbsentWord", true, false, false, {}, {}}, false},
};

}  // namespace

int main(int argc, char** argv) {
  auto tree = quarrow::bench::GitTree::make();
  if (!tree) return 1;
  g_tree = tree.get();
  generate(tree->root());
  for (const auto& q : kQueries) {
    const auto a = ours(q.request);
    const auto b = theirs(q.request);
    std::uint64_t total = 0;
    for (const auto& [path, count] : b) total += count;
    std::printf("%s: %zu files, %llu matches\n", q.name, b.size(), static_cast<unsigned long long>(total));
    // The second test fails a query whose hits flag disagrees with rg: a total of 0 where matches
    // are expected, or above 0 for the absent word. The third keeps the total below the match
    // limit, so that the whole tree is searched.
    if (a != b || (total == 0) == q.hits || total >= qw::kMaxTextMatches) {
      // A path that both sides found with different counts is printed by both loops, once with
      // each count.
      for (const auto& [path, count] : a)
        if (!b.count(path) || b.at(path) != count)
          std::fprintf(stderr, "ours: %s %llu\n", path.c_str(), (unsigned long long)count);
      for (const auto& [path, count] : b)
        if (!a.count(path) || a.at(path) != count)
          std::fprintf(stderr, "rg: %s %llu\n", path.c_str(), (unsigned long long)count);
      std::fprintf(stderr, "%s: the counts differ\n", q.name);
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  for (const auto& q : kQueries) {
    // The lambda keeps its own copy, since it runs only in RunSpecifiedBenchmarks, after this loop
    // has ended.
    const qw::TextSearchRequest request = q.request;
    benchmark::RegisterBenchmark((std::string("Search") + q.name).c_str(),
                                 [request](benchmark::State& state) {
                                   for (auto _ : state) {
                                     auto r = qw::search_local_workspace_text(g_tree->root(), request);
                                     if (!r) state.SkipWithError("the search failed");
                                     benchmark::DoNotOptimize(r);
                                   }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    // Built once here, so the timed loop covers running rg and not putting its arguments together.
    const auto spec = g_tree->ripgrep(rg_args(request));
    benchmark::RegisterBenchmark((std::string("Ripgrep") + q.name).c_str(),
                                 [spec](benchmark::State& state) {
                                   for (auto _ : state) {
                                     auto run =
                                         quarrow::process::run_to_completion(spec, quarrow_test::kTestRun);
                                     if (!run || run->exit_code > 1)
                                       state.SkipWithError("rg failed");  // 1: no match
                                     benchmark::DoNotOptimize(run);
                                   }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  }
  // The reporter has to see the finished runs before it can print a ratio, and the names asked for
  // below must be put together just as they were at registration.
  quarrow::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const auto& q : kQueries)
    reporter.print_ratio(std::string("Search") + q.name, std::string("Ripgrep") + q.name);
  return 0;
}
