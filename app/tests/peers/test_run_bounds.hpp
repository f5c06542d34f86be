#pragma once
// The bounds of the tests' own helper runs (git set-ups, certificates, the
// CLIs' version runs): generous, as these end by themselves long before.

#include <chrono>
#include <cstddef>

#include "process/child_process.hpp"

namespace quarrow_test {

inline const quarrow::process::RunBounds kTestRun{quarrow::process::Deadline{std::chrono::minutes(5)},
                                                  quarrow::process::OutputCap{std::size_t{256} << 20}};

}  // namespace quarrow_test
