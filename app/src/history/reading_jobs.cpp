#include "history/reading_jobs.hpp"

#include <array>
#include <atomic>
#include <memory>

#include "history/log_reading.hpp"

namespace quarrow::history {

void run_reading_jobs(std::vector<ReadingJob>& jobs) {
  std::vector<std::size_t> start(jobs.size() + 1);
  for (std::size_t j = 0; j < jobs.size(); ++j) start[j + 1] = start[j] + jobs[j].files;
  const std::size_t total = start.back();
  const std::size_t workers = reader_workers(total);
  for (ReadingJob& job : jobs)
    if (job.prepare) job.prepare(workers);
  for (ReadingJob& job : jobs)
    if (job.files == 0 && job.finish) job.finish();
  LentJsonLines lines(workers);
  // Files still to read per job; the thread that reads a job's last one finishes it.
  const auto left = std::make_unique<std::atomic<std::size_t>[]>(jobs.size());
  for (std::size_t j = 0; j < jobs.size(); ++j) left[j] = jobs[j].files;
  auto job_of = [&](std::size_t k) {
    std::size_t j = 0;
    while (start[j + 1] <= k) ++j;
    return j;
  };
  // Each thread takes a few files at a time, opened and read ahead together.
  for_each_file_run(total, FileReadAhead::kFiles,
                    [&](std::size_t begin, std::size_t end, std::size_t worker) {
                      std::array<const std::string*, FileReadAhead::kFiles> paths{};
                      for (std::size_t k = begin; k < end; ++k) {
                        const std::size_t j = job_of(k);
                        if (jobs[j].line_file) paths[k - begin] = jobs[j].line_file(k - start[j]);
                      }
                      lines[worker].read_ahead(std::span(paths.data(), end - begin));
                      for (std::size_t k = begin; k < end; ++k) {
                        const std::size_t j = job_of(k);
                        jobs[j].read(k - start[j], worker, lines[worker]);
                        if (left[j].fetch_sub(1) == 1 && jobs[j].finish) jobs[j].finish();
                      }
                    });
}

}  // namespace quarrow::history
