// Listing the skills of a large skill folder: the native scan of 2,000
// generated skill folders against the listing script that SSH workspaces run,
// started by python3 over the same folders.

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_ratio.hpp"
#include "catalog/skill_folders.hpp"
#include "catalog/skill_listing_script.hpp"
#include "peers/test_run_bounds.hpp"
#include "process/child_process.hpp"
#include "records/record_kit.hpp"

namespace fs = std::filesystem;
namespace qc = quarrow::catalog;

namespace {

constexpr int kSkills = 2000;

// Folders with front matter, some with only a body, a few not for users.
const std::string& skill_root() {
  static const std::string root = [] {
    std::string pattern = (fs::temp_directory_path() / "quarrow-bench-skills-XXXXXX").string();
    // mkdtemp fills in the X characters in place and returns a pointer into the same buffer, so
    // the pattern must be a writable string that outlives the copy made below.
    const char* made = ::mkdtemp(pattern.data());
    if (!made) std::abort();
    const std::string dir = std::string(made) + "/skills";
    for (int i = 0; i < kSkills; ++i) {
      const std::string name = "skill-" + std::to_string(i);
      fs::create_directories(dir + "/" + name);
      // Every seventh folder names its file after itself, such as skill-7/skill-7.md; the others
      // use SKILL.md. The stream closes at the end of each pass, so the files are complete before
      // a scan starts.
      std::ofstream file(dir + "/" + name + (i % 7 == 0 ? "/" + name + ".md" : "/SKILL.md"));
      if (i % 5 == 0) {
        file << "# " << name << "\n\nDoes thing number " << i << ".\n";
      } else {
        // The hidden skills are 1, 51, 101 up to 1951. None is a multiple of 5, so each takes this
        // branch and does get its front matter line.
        file << "---\nname: " << name << "\ndescription: \"Skill number " << i << "\"\n"
             << (i % 50 == 1 ? "user-invocable: false\n" : "") << "---\n\n# Steps\n- one\n- two\n";
      }
    }
    return dir;
  }();
  return root;
}

void NativeScan(benchmark::State& state) {
  const std::vector<qc::SkillRoot> roots{{skill_root(), "project", "project"}};
  for (auto _ : state) {
    auto items = qc::scan_skill_roots(roots);
    // The 40 skills marked as not user-invocable are expected to be left out: 2000 - 2000 / 50 =
    // 1960. Changing the 50 in skill_root() means changing it here.
    if (items.size() != kSkills - kSkills / 50) state.SkipWithError("unexpected skill count");
    benchmark::DoNotOptimize(items);
  }
}

void ListingScriptByPython(benchmark::State& state) {
  const std::string roots = quarrow::records::to_json_compact(
      std::vector<qc::SkillRootSpec>{{"absolute", skill_root(), "project", "project"}});
  const std::string script(qc::skill_listing_script());
  for (auto _ : state) {
    // Each iteration starts a new interpreter, so its start-up is part of the time. With -c, the
    // script sees the roots and "true" as its first and second arguments.
    auto out = quarrow::process::run_program_output("python3", {"-c", script, roots, "true"},
                                                    quarrow_test::kTestRun);
    // The order matters: the result is tested before it is dereferenced. The size limit only tells
    // a real listing from a nearly empty one; it doesn't count skills.
    if (!out || !out->success || out->stdout_text.size() < 1000) state.SkipWithError("python3 did not list");
    benchmark::DoNotOptimize(out);
  }
}

}  // namespace

// Wall-clock time is needed for a fair ratio, because the script's work happens in a child process
// and would not show in this process's own CPU time.
BENCHMARK(NativeScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ListingScriptByPython)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  return quarrow::bench::run_with_ratio(argc, argv, "NativeScan", "ListingScriptByPython");
}
