/*
 * Runs log-reading jobs on one set of threads, the calling thread among them, and returns once
 * every thread has ended. Threads take whole walks first, then batches of files from walked jobs
 * through an atomic cursor per job. There is no queue: a thread scans the jobs' progress for work
 * and sleeps on a condition variable that finished walks and failures signal.
 */
#include "history/reading_jobs.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "history/log_reading.hpp"

namespace quarrow::history {

namespace {

struct JobProgress {
  std::atomic<bool> walked{false};
  std::size_t files = 0;  // set before `walked`
  std::atomic<std::size_t> next{0};
  // Files still to read; the thread that reads the job's last one finishes it.
  std::atomic<std::size_t> left{0};
};

}  // namespace

void run_reading_jobs(std::vector<ReadingJob>& jobs) {
  if (jobs.empty()) return;
  const std::size_t workers = reader_workers(std::numeric_limits<std::size_t>::max());
  for (ReadingJob& job : jobs)
    if (job.prepare) job.prepare(workers);
  const auto progress = std::make_unique<JobProgress[]>(jobs.size());
  std::atomic<std::size_t> next_walk{0};
  std::mutex lock;
  std::condition_variable walk_done;
  std::atomic<std::size_t> walks_done{0};
  std::atomic<bool> stopping{false};
  std::exception_ptr failed;
  LentJsonLines lines(workers);

  // A few files of job `j` at a time, opened and read ahead together.
  auto read_run = [&](std::size_t j, std::size_t begin, std::size_t end, std::size_t worker) {
    std::array<const std::string*, FileReadAhead::kFiles> paths{};
    if (jobs[j].line_file)
      for (std::size_t i = begin; i < end; ++i) paths[i - begin] = jobs[j].line_file(i);
    lines[worker].read_ahead(std::span(paths.data(), end - begin));
    for (std::size_t i = begin; i < end; ++i) {
      jobs[j].read(i, worker, lines[worker]);
      // A read that throws skips this decrement, so the count never reaches zero and the job's
      // finish does not run.
      if (progress[j].left.fetch_sub(1) == 1 && jobs[j].finish) jobs[j].finish();
    }
  };
  // Walks first while any is left to start, then the first job in order with
  // files left; waits only while no walked job has any.
  auto work = [&](std::size_t worker) {
    try {
      while (!stopping) {
        if (const std::size_t j = next_walk.fetch_add(1); j < jobs.size()) {
          const std::size_t files = jobs[j].walk ? jobs[j].walk() : 0;
          // Both counts are stored before `walked` is set, since other threads use them as soon as
          // they see that flag.
          progress[j].files = files;
          progress[j].left = files;
          if (files == 0 && jobs[j].finish) jobs[j].finish();
          {
            std::lock_guard held(lock);
            progress[j].walked = true;
            ++walks_done;
          }
          walk_done.notify_all();
          continue;
        }
        // Taken before the scan: if a walk ends during it, the counts differ and the wait below
        // returns at once.
        const std::size_t walks_seen = walks_done;
        bool took = false;
        for (std::size_t j = 0; j < jobs.size() && !took; ++j) {
          JobProgress& p = progress[j];
          if (!p.walked || p.next >= p.files) continue;
          // Another thread may take the last batch after the check above, hence the second test.
          // With 10 files and batches of 4, claims begin at 0, 4 and 8; a late one at 12 is
          // dropped.
          const std::size_t begin = p.next.fetch_add(FileReadAhead::kFiles);
          if (begin >= p.files) continue;
          read_run(j, begin, std::min(p.files, begin + FileReadAhead::kFiles), worker);
          took = true;
        }
        if (took) continue;
        if (walks_seen == jobs.size()) return;
        std::unique_lock held(lock);
        walk_done.wait(held, [&] { return walks_done != walks_seen || stopping; });
      }
    } catch (...) {
      {
        std::lock_guard held(lock);
        if (!failed) failed = std::current_exception();
        stopping = true;
      }
      walk_done.notify_all();
    }
  };
  {
    // The end of this scope joins the threads, so the locals they hold by reference outlive them
    // and `failed` can be read without the lock.
    std::vector<std::jthread> threads;
    threads.reserve(workers - 1);
    for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work, w);
    work(0);
  }
  if (failed) std::rethrow_exception(failed);
}

}  // namespace quarrow::history
