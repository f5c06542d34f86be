#pragma once
// A console reporter that remembers each benchmark's time, so a benchmark
// program can print how its subject compares with the peer measured in the
// same run.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace quarrow::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
        times_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints "ratio <subject>/<peer>: x" and returns it (0 when either is missing).
  double print_ratio(const std::string& subject, const std::string& peer) const {
    auto s = times_.find(subject);
    auto p = times_.find(peer);
    if (s == times_.end() || p == times_.end() || p->second <= 0) return 0;
    double ratio = s->second / p->second;
    std::printf("ratio %s / %s: %.3f\n", subject.c_str(), peer.c_str(), ratio);
    return ratio;
  }

 private:
  std::map<std::string, double> times_;
};

inline int run_with_ratio(int argc, char** argv, const std::string& subject, const std::string& peer) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.print_ratio(subject, peer);
  return 0;
}

}  // namespace quarrow::bench
