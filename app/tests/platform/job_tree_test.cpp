/*
 * Runs the job tree, the piecewise loop and the parallel sort on several threads and checks
 * results that must not depend on scheduling: each job runs once, a thrown exception reaches the
 * caller, and the sort equals std::stable_sort.
 */
#include "platform/job_tree.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace quarrow {
namespace {

TEST(JobTree, EveryJobFoundRunsOnce) {
  // A binary tree of depth 12, each job finding its two children.
  std::vector<std::atomic<int>> runs(1 << 13);
  run_job_tree(std::vector<int>{1}, 8, [&](unsigned worker, int job, std::vector<int>& found) {
    EXPECT_LT(worker, 8u);
    // Job n finds 2n and 2n + 1, so the numbers 1 to 8191 each occur once and serve as indexes;
    // slot 0 stays unused.
    ++runs[static_cast<std::size_t>(job)];
    if (job < (1 << 12)) found.insert(found.end(), {2 * job, 2 * job + 1});
  });
  for (std::size_t i = 1; i < runs.size(); ++i) EXPECT_EQ(runs[i], 1) << i;
}

TEST(JobTree, TheFirstFailureStopsTheRunAndIsThrown) {
  std::atomic<int> runs{0};
  EXPECT_THROW(run_job_tree(std::vector<int>{0}, 4,
                            [&](unsigned, int job, std::vector<int>& found) {
                              ++runs;
                              if (job == 50) throw std::runtime_error("job 50");
                              found.push_back(job + 1);
                            }),
               std::runtime_error);
  // Each job finds just one successor, so jobs 0 to 50 run in turn even with four workers, and job
  // 51 is never found.
  EXPECT_EQ(runs, 51);
  EXPECT_THROW(for_each_piece(10000, 4,
                              [](std::size_t begin, std::size_t) {
                                if (begin > 0) throw std::runtime_error("piece");
                              }),
               std::runtime_error);
}

TEST(JobTree, ParallelSortGivesTheStableSortsOrder) {
  // Many equal keys, so a sort that is not stable, or buckets that split equal
  // keys, shows.
  std::vector<std::pair<int, int>> items;
  // Items 0 and 97 share key 0; the second field keeps their original order visible.
  for (int i = 0; i < 100000; ++i) items.push_back({(i * 7919) % 97, i});
  auto expected = items;
  const auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::stable_sort(expected.begin(), expected.end(), by_key);
  std::vector<int> covered(items.size(), 0);
  parallel_stable_sort(items, 8, by_key, [&](std::size_t begin, std::size_t end) {
    // Plain ints suffice only while the ranges do not overlap; the final count checks that each
    // index was covered exactly once.
    for (std::size_t i = begin; i < end; ++i) ++covered[i];
  });
  EXPECT_EQ(items, expected);
  EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), static_cast<long>(covered.size()));
}

}  // namespace
}  // namespace quarrow
