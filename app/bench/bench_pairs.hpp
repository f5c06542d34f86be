#pragma once
// Subjects timed in turns with their peers: every round runs each subject and
// then its peer once, so a change of the machine's load falls on both, and
// the ratio of their median times is printed with both times. The processor
// time of each run (this program's and its finished children's) is printed
// too: on a machine others keep busy it tells the work apart from the wait.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace quarrow::bench {

class PairedRace {
 public:
  // Only subjects whose name holds `filter` race (all when it is empty).
  explicit PairedRace(std::string filter = {}) : filter_(std::move(filter)) {}

  // Each run answers false when it failed; the race then stops.
  void add(std::string subject, std::function<bool()> run_subject, std::string peer,
           std::function<bool()> run_peer) {
    if (subject.find(filter_) == std::string::npos) return;
    pairs_.push_back(
        {std::move(subject), std::move(run_subject), std::move(peer), std::move(run_peer), {}, {}});
  }

  // One round to warm up, then `rounds` timed ones; false when a run failed.
  bool run(int rounds) {
    for (int round = 0; round <= rounds; ++round)
      for (auto& p : pairs_) {
        const Times s = timed(p.run_subject);
        const Times q = timed(p.run_peer);
        if (s.wall < 0 || q.wall < 0) {
          std::fprintf(stderr, "%s failed\n", (s.wall < 0 ? p.subject : p.peer).c_str());
          return false;
        }
        if (round == 0) continue;
        p.subject_times.push_back(s);
        p.peer_times.push_back(q);
      }
    for (auto& p : pairs_) {
      const Times s = medians(p.subject_times);
      const Times q = medians(p.peer_times);
      std::printf(
          "ratio %s / %s: %.3f (%.2f ms / %.2f ms, medians of %d); processor time %.3f (%.2f ms / %.2f ms)\n",
          p.subject.c_str(), p.peer.c_str(), q.wall > 0 ? s.wall / q.wall : 0.0, s.wall, q.wall, rounds,
          q.cpu > 0 ? s.cpu / q.cpu : 0.0, s.cpu, q.cpu);
    }
    return true;
  }

 private:
  struct Times {
    double wall = 0;  // negative: the run failed
    double cpu = 0;
  };
  struct Pair {
    std::string subject;
    std::function<bool()> run_subject;
    std::string peer;
    std::function<bool()> run_peer;
    std::vector<Times> subject_times, peer_times;
  };

  static double cpu_ms() {
    double ms = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
      rusage u{};
      ::getrusage(who, &u);
      for (const timeval& t : {u.ru_utime, u.ru_stime}) ms += t.tv_sec * 1e3 + t.tv_usec / 1e3;
    }
    return ms;
  }
  static Times timed(const std::function<bool()>& run) {
    const double cpu = cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    if (!run()) return {-1, 0};
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
            cpu_ms() - cpu};
  }
  static Times medians(const std::vector<Times>& times) {
    if (times.empty()) return {};
    std::vector<double> wall, cpu;
    for (const auto& t : times) {
      wall.push_back(t.wall);
      cpu.push_back(t.cpu);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
  }

  std::string filter_;
  std::vector<Pair> pairs_;
};

}  // namespace quarrow::bench
