#pragma once
// The three log readers as jobs that share one set of threads: the folders
// of every job are walked side by side on them, the files of the jobs walked
// so far are handed out in the order the jobs are given (so no thread waits
// for the slowest walk), and what a job does once its last file is read
// starts right then, while the other threads go on with the other jobs'
// files.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "history/usage_records.hpp"

namespace quarrow::history {

class JsonLines;

struct ReadingJob {
  // Called once before anything else, with the number of threads (every
  // `worker` passed to `read` is below it).
  std::function<void(std::size_t workers)> prepare;
  // Lists the files to read, on one of the threads; gives their number.
  std::function<std::size_t()> walk;
  // The file that `read` opens as lines for an index, if any: the thread
  // opens and starts reading it ahead, with the next few.
  std::function<const std::string*(std::size_t index)> line_file;
  // Reads one file; `lines` is the thread's own reader.
  std::function<void(std::size_t index, std::size_t worker, JsonLines& lines)> read;
  // Runs once, on the thread that read the job's last file (at once for a
  // job without files).
  std::function<void()> finish;
};

// Runs every job whole; the first exception of a job is rethrown here.
// `after_walks(files)`, when given, runs once on the thread that finished the
// last walk, with the number of files of all jobs, before it reads any.
void run_reading_jobs(std::vector<ReadingJob>& jobs,
                      const std::function<void(std::size_t files)>& after_walks = {});

// One reader's job run alone: `make(out)` gives the job that fills `out`.
template <class Make>
std::vector<LocalUsageSession> read_alone(Make make) {
  std::vector<LocalUsageSession> sessions;
  std::vector<ReadingJob> jobs;
  jobs.push_back(make(sessions));
  run_reading_jobs(jobs);
  return sessions;
}

// The readers of usage_readers.hpp as jobs: the folders are walked and the
// files read by run_reading_jobs, and each job's sessions, newest first, are
// put into `out` when it finishes (which must outlive the run).
ReadingJob codex_reading_job(const std::vector<std::string>& root_folders,
                             const std::optional<std::string>& workspace,
                             std::vector<LocalUsageSession>& out);
ReadingJob claude_reading_job(const std::optional<std::string>& workspace,
                              std::vector<LocalUsageSession>& out);
ReadingJob gemini_reading_job(const std::optional<std::string>& workspace,
                              std::vector<LocalUsageSession>& out);

}  // namespace quarrow::history
