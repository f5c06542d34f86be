#pragma once
// Work spread over several threads: jobs that find more jobs (the folders of a
// directory walk), and one range cut into pieces. Each thread of a job tree
// keeps one of the jobs it found for itself and shares the rest, so a deep tree
// stays on one thread's cache while a wide one spreads.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/call_progress.hpp"
#include "platform/large_buffers.hpp"

namespace quarrow {

// The number of threads a walk runs on: `requested`, or one per core for 0.
inline unsigned job_tree_threads(unsigned requested) {
  unsigned n = requested ? requested : std::thread::hardware_concurrency();
  return n ? n : 1;
}

// Runs `visit(worker, job, found)` for `first` and every job found, on
// `threads` threads; `worker` (below `threads`) tells a thread's own output
// apart. Returns when every job is done; the first exception a visit throws
// stops the others and is thrown again here.
template <class Job, class Visit>
void run_job_tree(std::vector<Job> first, unsigned threads, Visit&& visit) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Job> jobs;
    unsigned busy = 0;
    bool stop = false;
    std::exception_ptr failure;
  } shared;
  shared.jobs = std::move(first);

  auto work = [&shared, &visit, progress = current_call_progress()](unsigned worker) {
    CallProgressScope noted(progress);  // each folder done is the call's progress
    try {
      std::vector<Job> found;
      Job job;
      bool holding = false;
      for (;;) {
        if (!holding) {
          std::unique_lock<std::mutex> l(shared.mutex);
          shared.wake.wait(l, [&] { return shared.stop || !shared.jobs.empty() || shared.busy == 0; });
          if (shared.stop || shared.jobs.empty()) {
            shared.wake.notify_all();
            return;
          }
          job = std::move(shared.jobs.back());
          shared.jobs.pop_back();
          ++shared.busy;
        }
        found.clear();
        visit(worker, job, found);
        note_call_progress();
        holding = !found.empty();
        if (holding) {
          job = std::move(found.back());
          found.pop_back();
        }
        std::lock_guard<std::mutex> l(shared.mutex);
        for (auto& j : found) shared.jobs.push_back(std::move(j));
        if (!holding) --shared.busy;
        if (!found.empty() || shared.busy == 0) shared.wake.notify_all();
      }
    } catch (...) {
      std::lock_guard<std::mutex> l(shared.mutex);
      if (!shared.failure) shared.failure = std::current_exception();
      shared.stop = true;
      shared.wake.notify_all();
    }
  };

  if (threads <= 1) {
    work(0);
  } else {
    std::vector<std::jthread> workers;
    workers.reserve(threads);
    try {
      for (unsigned i = 0; i < threads; ++i) workers.emplace_back(work, i);
    } catch (const std::system_error&) {
      // Fewer threads only make the run slower.
      if (workers.empty()) work(0);
    }
  }
  if (shared.failure) std::rethrow_exception(shared.failure);
}

// Runs `work(begin, end)` over [0, count) cut into `threads` pieces of about
// the same size, the pieces on their own threads (pieces below `least` items
// are not worth a thread); returns when all are done, throwing the first
// exception a piece threw.
template <class Work>
void for_each_piece(std::size_t count, unsigned threads, Work&& work, std::size_t least = 1024) {
  std::size_t pieces = std::min<std::size_t>(threads ? threads : 1, count / (least ? least : 1));
  if (pieces <= 1) {
    if (count) work(std::size_t{0}, count);
    return;
  }
  std::mutex mutex;
  std::exception_ptr failure;
  auto run = [&, progress = current_call_progress()](std::size_t piece) {
    CallProgressScope noted(progress);
    try {
      work(count * piece / pieces, count * (piece + 1) / pieces);
    } catch (...) {
      std::lock_guard<std::mutex> l(mutex);
      if (!failure) failure = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> workers;
    workers.reserve(pieces - 1);
    std::size_t piece = 1;
    try {
      for (; piece < pieces; ++piece) workers.emplace_back(run, piece);
    } catch (const std::system_error&) {
      // The pieces no thread took run here.
      for (; piece < pieces; ++piece) run(piece);
    }
    run(0);
  }
  if (failure) std::rethrow_exception(failure);
}

// std::stable_sort's result, sorted on several threads: the items are dealt
// into one bucket per thread by keys sampled from them (equal items share a
// bucket, dealing keeps their order), and each bucket is sorted on its own
// thread and put back in place. `sorted(begin, end)` then runs on that thread
// for the bucket's final range. T is made by default and moved.
template <class T, class A, class Less, class Sorted>
void parallel_stable_sort(std::vector<T, A>& items, unsigned threads, Less less, Sorted sorted,
                          std::size_t least = 8192) {
  const std::size_t n = items.size();
  const std::size_t buckets =
      std::min<std::size_t>({threads ? threads : 1, n / (least ? least : 1), std::size_t{1} << 16});
  if (buckets <= 1) {
    std::stable_sort(items.begin(), items.end(), less);
    if (n) sorted(std::size_t{0}, n);
    return;
  }
  std::vector<T> sample;
  const std::size_t samples = buckets * 64;
  sample.reserve(samples);
  for (std::size_t i = 0; i < samples; ++i) sample.push_back(items[n * i / samples]);
  std::sort(sample.begin(), sample.end(), less);
  std::vector<T> splitters;
  for (std::size_t b = 1; b < buckets; ++b) splitters.push_back(sample[samples * b / buckets]);

  // Dealt into one list, each bucket's items together in their order: one
  // block for all of them, in large pages (large_buffers.hpp).
  std::vector<std::uint16_t> bucket_of(n);
  std::vector<std::size_t> offsets(buckets + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const auto at = std::upper_bound(splitters.begin(), splitters.end(), items[i], less) - splitters.begin();
    bucket_of[i] = static_cast<std::uint16_t>(at);
    ++offsets[static_cast<std::size_t>(at) + 1];
  }
  for (std::size_t b = 0; b < buckets; ++b) offsets[b + 1] += offsets[b];
  LargeVector<T> dealt(n);
  {
    std::vector<std::size_t> next(offsets.begin(), offsets.end() - 1);
    for (std::size_t i = 0; i < n; ++i) dealt[next[bucket_of[i]]++] = std::move(items[i]);
  }
  for_each_piece(
      buckets, static_cast<unsigned>(buckets),
      [&](std::size_t begin, std::size_t end) {
        for (std::size_t b = begin; b < end; ++b) {
          const auto first = dealt.begin() + static_cast<std::ptrdiff_t>(offsets[b]);
          const auto last = dealt.begin() + static_cast<std::ptrdiff_t>(offsets[b + 1]);
          std::stable_sort(first, last, less);
          std::move(first, last, items.begin() + static_cast<std::ptrdiff_t>(offsets[b]));
          if (offsets[b] != offsets[b + 1]) sorted(offsets[b], offsets[b + 1]);
        }
      },
      1);
}

}  // namespace quarrow
