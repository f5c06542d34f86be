#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/internal/reading_jobs.hpp"

namespace quarrow::history {
namespace {

struct Counts {
  explicit Counts(std::size_t files) : files(files), reads(std::make_unique<std::atomic<int>[]>(files)) {}
  std::size_t files;
  std::unique_ptr<std::atomic<int>[]> reads;
  std::atomic<int> finishes{0};
  std::atomic<std::size_t> read_before_finish{0};
  std::atomic<std::size_t> read_so_far{0};
  std::size_t workers = 0;
  std::atomic<bool> worker_in_range{true};
};

ReadingJob counting_job(Counts& c) {
  ReadingJob job;
  job.prepare = [&c](std::size_t workers) { c.workers = workers; };
  job.walk = [&c] { return c.files; };
  job.read = [&c](std::size_t i, std::size_t worker, JsonLines&) {
    ++c.reads[i];
    ++c.read_so_far;
    if (worker >= c.workers) c.worker_in_range = false;
  };
  job.finish = [&c] {
    c.read_before_finish = c.read_so_far.load();
    ++c.finishes;
  };
  return job;
}

// Jobs of no file, one file and many, walked side by side and read on shared
// threads: every file is read once, by a thread below the count given, each
// job finishes once, after its last file, and the step after the walks runs
// once with all the files.
TEST(ReadingJobs, EveryFileIsReadOnceAndEachJobFinishesAfterItsLast) {
  for (int round = 0; round < 20; ++round) {
    std::vector<std::unique_ptr<Counts>> counts;
    std::vector<ReadingJob> jobs;
    for (std::size_t files : {0u, 1u, 37u, 1000u}) {
      counts.push_back(std::make_unique<Counts>(files));
      jobs.push_back(counting_job(*counts.back()));
    }
    std::atomic<int> after_walks{0};
    std::atomic<std::size_t> walked{0};
    run_reading_jobs(jobs, [&](std::size_t files) {
      ++after_walks;
      walked = files;
    });
    EXPECT_EQ(after_walks, 1);
    EXPECT_EQ(walked, 1038u);
    for (const auto& c : counts) {
      for (std::size_t i = 0; i < c->files; ++i) ASSERT_EQ(c->reads[i], 1) << c->files << " " << i;
      EXPECT_EQ(c->finishes, 1) << c->files;
      EXPECT_EQ(c->read_before_finish, c->files);
      EXPECT_TRUE(c->worker_in_range);
    }
  }
}

// A walk or a read that throws stops the run and its error comes out of it;
// the other jobs' threads are joined, not left waiting.
TEST(ReadingJobs, AFailingWalkOrReadIsRethrown) {
  for (bool in_walk : {true, false}) {
    Counts other(500);
    std::vector<ReadingJob> jobs;
    jobs.push_back(counting_job(other));
    ReadingJob failing;
    failing.walk = [in_walk]() -> std::size_t {
      if (in_walk) throw std::runtime_error("walk failed");
      return 50;
    };
    failing.read = [](std::size_t i, std::size_t, JsonLines&) {
      if (i == 7) throw std::runtime_error("read failed");
    };
    jobs.push_back(std::move(failing));
    try {
      run_reading_jobs(jobs);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), in_walk ? "walk failed" : "read failed");
    }
  }
}

}  // namespace
}  // namespace quarrow::history
