// code-walk ROOT: the regular files of the code-intelligence walk below ROOT,
// one per line, relative to ROOT and in byte order. Entries that cannot be read
// are skipped, as the walk does.

#include <algorithm>
#include <cstdio>

#include "workspace/code_intel_walk.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: code-walk ROOT\n");
    return 2;
  }
  auto walk = quarrow::workspace::walk_code_files(argv[1]);
  if (!walk) {
    std::fprintf(stderr, "code-walk: %s: %s\n", argv[1], walk.error().c_str());
    return 1;
  }
  std::sort(walk->files.begin(), walk->files.end());
  std::string out;
  for (const auto& f : walk->files) {
    out += f;
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
