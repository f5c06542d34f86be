// Find references for a TypeScript name on a generated git work tree of about
// 20,000 TS files, next to `rg --hidden -w --count-matches -g '*.ts'` on the
// same tree. The name is declared only in node_modules and vendor copies
// (ignored by .gitignore and by the walk's folder names), so the references
// without the declaration are exactly rg's whole-word matches; the program
// exits non-zero when the counts differ, before timing anything.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_git_tree.hpp"
#include "process/child_process.hpp"
#include "workspace/code_intel_requests.hpp"

namespace fs = std::filesystem;
namespace qp = quarrow::process;
namespace qw = quarrow::workspace;

namespace {

constexpr const char* kName = "renderWidgetFrame";

quarrow::bench::GitTree* g_tree = nullptr;
qw::CodeIntelQuery g_query;

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// An ordinary module; every hundredth one imports and calls the name, and
// some hold names that only contain it.
std::string module_text(int i, bool uses) {
  std::ostringstream s;
  s << "import { helper" << i % 97 << " } from '../shared/util" << i % 13 << "';\n";
  if (uses) s << "import { " << kName << " } from '../ui/frame';\n";
  s << "import type { Config } from './types';\n\n"
    << "export interface Shape" << i << " {\n  id: number;\n  name: string;\n  tags?: string[];\n}\n\n"
    << "export class Widget" << i << " {\n  private count = 0;\n"
    << "  constructor(private readonly cfg: Config) {}\n\n"
    << "  update(value: number): number {\n    this.count += value;\n    return this.count * " << i
    << ";\n  }\n\n  describe(): string {\n    return `widget " << i << " of ${this.cfg.name}`;\n  }\n}\n\n";
  if (uses)
    s << "export function draw" << i << "(cfg: Config) {\n  const frame = " << kName << "(cfg, { id: " << i
      << " });\n  return frame;\n}\n\n";
  if (i % 37 == 0) s << "const " << kName << "s = [];\nconst my" << kName << " = 1;\n";
  for (int k = 0; k < 12; ++k)
    s << "export const value" << i << "_" << k << " = helper" << i % 97 << "(" << k << ", '" << k * i
      << "'); // filler line " << k << "\n";
  return s.str();
}

std::string declaration_text(int i) {
  return std::string("export function ") + kName +
         "(cfg: unknown, opts: object) {\n  return { cfg, opts, n: " + std::to_string(i) +
         " };\n}\nexport const again = " + kName + "(1, {});\n";
}

// 20 x 25 folders of 40 modules, plus dependency folders holding the
// declaration.
std::size_t generate(const fs::path& root) {
  std::size_t files = 0;
  for (int a = 0; a < 20; ++a) {
    for (int b = 0; b < 25; ++b) {
      const fs::path dir = root / "src" / ("feature" + std::to_string(a)) / ("part" + std::to_string(b));
      fs::create_directories(dir);
      for (int c = 0; c < 40; ++c, ++files) {
        const int i = (a * 25 + b) * 40 + c;
        write(dir / ("module" + std::to_string(c) + ".ts"), module_text(i, i % 100 == 7));
      }
      if (b % 5 == 0) {
        fs::create_directories(dir / "node_modules" / "frame");
        write(dir / "node_modules" / "frame" / "index.ts", declaration_text(a * 25 + b));
      }
    }
  }
  for (const char* deps : {"node_modules", "vendor"}) {
    for (int p = 0; p < 20; ++p) {
      const fs::path dir = root / deps / ("pkg" + std::to_string(p)) / "lib";
      fs::create_directories(dir);
      for (int f = 0; f < 25; ++f)
        write(dir / ("f" + std::to_string(f) + ".ts"), declaration_text(p * 25 + f));
    }
  }
  write(root / ".gitignore", "node_modules/\nvendor/\n");
  return files;
}

qp::LaunchSpec ripgrep_spec() {
  return g_tree->ripgrep({"--hidden", "-w", "--count-matches", "-g", "*.ts", kName});
}

// rg's total over its "path:count" lines; -1 when it fails.
long ripgrep_total() {
  auto run = qp::run_to_completion(ripgrep_spec(), quarrow_test::kTestRun);
  if (!run || run->exit_code != 0) return -1;
  long total = 0;
  std::stringstream in(run->stdout_bytes);
  for (std::string line; std::getline(in, line);) total += std::stol(line.substr(line.rfind(':') + 1));
  return total;
}

quarrow::Expected<qw::CodeIntelResult> references() {
  return qw::answer_code_intel(g_query, [] { return quarrow::Expected<std::string>(g_tree->root()); });
}

}  // namespace

int main(int argc, char** argv) {
  // The cursor on the name in the import line of the first module using it.
  g_query = {"src/feature0/part0/module7.ts", 1, 10, true, false};
  const auto tree = quarrow::bench::GitTree::make();
  if (!tree) return 1;
  g_tree = tree.get();
  const std::size_t generated = generate(tree->root());
  auto r = references();
  if (!r) {
    std::fprintf(stderr, "references failed: %s\n", r.error().c_str());
    return 1;
  }
  const long theirs = ripgrep_total();
  std::printf("tree: %zu modules; references %zu, rg %ld\n", generated, r->result.size(), theirs);
  if (theirs < 0 || static_cast<long>(r->result.size()) != theirs ||
      r->result.size() >= qw::kCodeIntelMaxLocations) {
    std::fprintf(stderr, "the counts differ (or reach the cap)\n");
    return 1;
  }
  return quarrow::bench::race_ripgrep(
      argc, argv, "CodeIntelReferences", [] { return references().ok(); }, ripgrep_spec());
}
