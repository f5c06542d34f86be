/*
 * Spreads the reading and matching of candidate files over threads and puts the results back in a
 * fixed order. visit_code_files lets the workers draw file indexes from one shared counter.
 * scan_files_for_patterns runs every pass on each file it is handed and stores the locations by
 * pass and file index, so the order in which threads finish does not show. Once the threads have
 * joined, the per-file lists are put together for each pass.
 */
#include "workspace/internal/code_intel_scan.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace quarrow::workspace {
namespace {

// Below this many files per thread, starting a thread costs more than it saves.
constexpr std::size_t kFilesPerThread = 32;

}  // namespace

void visit_code_files(std::string_view root, const std::vector<std::string>& candidates,
                      const std::function<void(std::size_t index, const CodeFile& file)>& visit) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  const auto work = [&] {
    try {
      // fetch_add gives each index to exactly one thread, so slow files do not hold up a share
      // fixed in advance.
      for (std::size_t i; (i = next.fetch_add(1)) < candidates.size();) {
        if (auto file = read_code_file_if_small(root, candidates[i])) visit(i, *file);
      }
    } catch (...) {
      const std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
      // Moves the counter to the end, so the other threads finish their current file and take no
      // more. Only the first exception is kept.
      next = candidates.size();
    }
  };
  // hardware_concurrency may return 0 when the number is unknown.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // With 100 files and 8 cores this gives 100 / 32 + 1 = 4 threads; fewer than 32 files stay on
  // the calling thread.
  const std::size_t threads = std::min<std::size_t>(cores, candidates.size() / kFilesPerThread + 1);
  {
    // The jthreads join at the end of this block. That is why `failure` can be read after it
    // without the lock, and why the lambda may refer to locals.
    std::vector<std::jthread> workers;
    try {
      // Starts at 1 because the calling thread does a share of the work itself.
      for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(work);
    } catch (const std::system_error&) {
      // Fewer threads only make the scan slower.
    }
    work();
  }
  if (failure) std::rethrow_exception(failure);
}

std::vector<std::vector<CodeIntelLocation>> scan_files_for_patterns(
    std::string_view root, const std::vector<std::string>& candidates, std::span<const CodeScanPass> passes,
    std::string_view literal) {
  // found[pass][file]: each file's slot is written by the one thread that
  // scans it.
  std::vector<std::vector<std::vector<CodeIntelLocation>>> found(
      passes.size(), std::vector<std::vector<CodeIntelLocation>>(candidates.size()));
  // The callback runs on several threads at once. It reads `passes` and writes only to slots of
  // its own file index; the outer vectors are sized beforehand and never grow here.
  visit_code_files(root, candidates, [&](std::size_t index, const CodeFile& file) {
    if (!literal.empty() && !::memmem(file.text.data(), file.text.size(), literal.data(), literal.size()))
      return;
    CodeIntelLocator locator(root, file.path, file.text);
    for (std::size_t p = 0; p < passes.size(); ++p) {
      const CodeScanPass& pass = passes[p];
      if (!pass.pattern) continue;
      auto& out = found[p][index];
      pass.pattern->for_each_match(file.text, [&](const CodeMatch& m) {
        const std::size_t offset = m.group(1).start;
        if (offset == kNoOffset || (pass.accept && !pass.accept(file.text, offset))) return;
        if (auto location = locator.at(offset, pass.name_length)) out.push_back(std::move(*location));
      });
    }
  });
  std::vector<std::vector<CodeIntelLocation>> out;
  out.reserve(passes.size());
  for (auto& per_file : found) out.push_back(join_in_file_order(std::move(per_file)));
  return out;
}

std::vector<CodeIntelLocation> scan_file_for_pattern(std::string_view root,
                                                     const std::vector<std::string>& candidates,
                                                     const CodePattern& pattern, std::uint32_t name_length) {
  // No literal is known for a lone pattern, so the scan gets an empty one and matches every file
  // it can read.
  const CodeScanPass pass{&pattern, name_length, {}};
  return std::move(scan_files_for_patterns(root, candidates, std::span(&pass, 1), {}).front());
}

std::vector<CodeIntelLocation> join_in_file_order(std::vector<std::vector<CodeIntelLocation>> per_file) {
  std::size_t total = 0;
  for (const auto& f : per_file) total += f.size();
  std::vector<CodeIntelLocation> out;
  out.reserve(total);
  for (auto& f : per_file)
    for (auto& l : f) out.push_back(std::move(l));
  return out;
}

}  // namespace quarrow::workspace
