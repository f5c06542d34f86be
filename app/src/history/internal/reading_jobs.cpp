#include "history/internal/reading_jobs.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "history/internal/log_reading.hpp"

namespace quarrow::history {

namespace {

struct JobProgress {
  std::atomic<bool> walked{false};
  std::size_t files = 0;  // set before `walked`
  std::atomic<std::size_t> next{0};
  // Files still to read; the thread that reads the job's last one finishes it.
  std::atomic<std::size_t> left{0};
};

// One run of the jobs. Its threads start with one per job to walk (the
// calling thread among them) and grow to as many as the files walked so far
// are worth, so a small listing starts few.
class ReadingRun {
 public:
  ReadingRun(std::vector<ReadingJob>& jobs, const std::function<void(std::size_t)>& after_walks)
      : jobs_(jobs),
        after_walks_(after_walks),
        workers_(reader_workers(std::numeric_limits<std::size_t>::max())),
        progress_(std::make_unique<JobProgress[]>(jobs.size())),
        lines_(workers_) {
    threads_.reserve(workers_);
    for (ReadingJob& job : jobs_)
      if (job.prepare) job.prepare(workers_);
  }

  void run() {
    {
      std::lock_guard held(lock_);
      add_threads(std::min(workers_, jobs_.size()));
    }
    work(0);
    // Every thread was started before the last walk was counted (or the run
    // stopped), which the calling thread waited for.
    std::vector<std::jthread> started;
    {
      std::lock_guard held(lock_);
      started.swap(threads_);
    }
    started.clear();
    if (failed_) std::rethrow_exception(failed_);
  }

 private:
  // Under the lock.
  void add_threads(std::size_t wanted) {
    if (stopping_) return;
    while (threads_.size() + 1 < std::min(wanted, workers_))
      threads_.emplace_back([this, w = threads_.size() + 1] { work(w); });
  }

  // A few files of job `j` at a time, opened and read ahead together.
  void read_run(std::size_t j, std::size_t begin, std::size_t end, std::size_t worker) {
    ReadingJob& job = jobs_[j];
    std::array<const std::string*, FileReadAhead::kFiles> paths{};
    if (job.line_file)
      for (std::size_t i = begin; i < end; ++i) paths[i - begin] = job.line_file(i);
    lines_[worker].read_ahead(std::span(paths.data(), end - begin));
    for (std::size_t i = begin; i < end; ++i) {
      job.read(i, worker, lines_[worker]);
      if (progress_[j].left.fetch_sub(1) == 1 && job.finish) job.finish();
    }
  }

  void walk(std::size_t j) {
    const std::size_t files = jobs_[j].walk ? jobs_[j].walk() : 0;
    progress_[j].files = files;
    progress_[j].left = files;
    if (files == 0 && jobs_[j].finish) jobs_[j].finish();
    bool last = false;
    std::size_t all_files = 0;
    {
      std::lock_guard held(lock_);
      walked_files_ += files;
      all_files = walked_files_;
      add_threads(reader_workers(walked_files_));
      progress_[j].walked = true;
      last = ++walks_done_ == jobs_.size();
    }
    walk_done_.notify_all();
    if (last && after_walks_) after_walks_(all_files);
  }

  // Walks first while any is left to start, then the first job in order with
  // files left; waits only while no walked job has any.
  void work(std::size_t worker) {
    try {
      while (!stopping_) {
        if (const std::size_t j = next_walk_.fetch_add(1); j < jobs_.size()) {
          walk(j);
          continue;
        }
        const std::size_t walks_seen = walks_done_;
        bool took = false;
        for (std::size_t j = 0; j < jobs_.size() && !took; ++j) {
          JobProgress& p = progress_[j];
          if (!p.walked || p.next >= p.files) continue;
          const std::size_t begin = p.next.fetch_add(FileReadAhead::kFiles);
          if (begin >= p.files) continue;
          read_run(j, begin, std::min(p.files, begin + FileReadAhead::kFiles), worker);
          took = true;
        }
        if (took) continue;
        if (walks_seen == jobs_.size()) return;
        std::unique_lock held(lock_);
        walk_done_.wait(held, [&] { return walks_done_ != walks_seen || stopping_; });
      }
    } catch (...) {
      {
        std::lock_guard held(lock_);
        if (!failed_) failed_ = std::current_exception();
        stopping_ = true;
        // Counted as done, so that the calling thread stops waiting.
        walks_done_ = jobs_.size();
      }
      walk_done_.notify_all();
    }
  }

  std::vector<ReadingJob>& jobs_;
  const std::function<void(std::size_t)>& after_walks_;
  const std::size_t workers_;
  std::unique_ptr<JobProgress[]> progress_;
  LentJsonLines lines_;
  std::atomic<std::size_t> next_walk_{0};
  std::mutex lock_;
  std::condition_variable walk_done_;
  std::atomic<std::size_t> walks_done_{0};
  std::size_t walked_files_ = 0;
  std::atomic<bool> stopping_{false};
  std::exception_ptr failed_;
  std::vector<std::jthread> threads_;
};

}  // namespace

void run_reading_jobs(std::vector<ReadingJob>& jobs, const std::function<void(std::size_t)>& after_walks) {
  if (jobs.empty()) {
    if (after_walks) after_walks(0);
    return;
  }
  ReadingRun(jobs, after_walks).run();
}

}  // namespace quarrow::history
