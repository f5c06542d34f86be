#pragma once
// The git the git benchmarks run as their peer and to make their repositories.

#include <cstdio>
#include <optional>
#include <string>

#include "process/child_process.hpp"

namespace quarrow::bench {

// git on PATH; none, with a line on stderr, when there is none.
inline std::optional<std::string> bench_git() {
  auto found = quarrow::process::find_executable_in_path("git");
  if (!found) std::fprintf(stderr, "bench needs git on PATH\n");
  return found;
}

}  // namespace quarrow::bench
