#pragma once
// Scanning the candidate files of a request: each candidate is read once, on
// several threads, and what is found in it is put back in candidate order, so
// the answer is the one a scan of one file after the other gives.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/code_intel_location.hpp"
#include "workspace/code_intel_records.hpp"
#include "workspace/internal/code_intel_pattern.hpp"

namespace quarrow::workspace {

// Hands every candidate that reads (read_code_file_if_small) to `visit` with
// its index in `candidates`. Calls for different files run at the same time;
// an exception thrown by one is rethrown once all have stopped.
void visit_code_files(std::string_view root, const std::vector<std::string>& candidates,
                      const std::function<void(std::size_t index, const CodeFile& file)>& visit);

// One pattern of a scan; its group 1 is the located name.
struct CodeScanPass {
  const CodePattern* pattern = nullptr;  // null: the pass finds nothing
  std::uint32_t name_length = 0;
  // When set, a match whose group starts at an offset this rejects is no
  // location.
  std::function<bool(std::string_view text, std::size_t name_offset)> accept;
};

// For each pass, the locations of its matches: candidates in list order,
// matches left to right. Every match of every pass contains `literal`
// (empty: no such text), so a file without it is not matched at all.
std::vector<std::vector<CodeIntelLocation>> scan_files_for_patterns(
    std::string_view root, const std::vector<std::string>& candidates, std::span<const CodeScanPass> passes,
    std::string_view literal);

// The common scan of one pattern over the candidates.
std::vector<CodeIntelLocation> scan_file_for_pattern(std::string_view root,
                                                     const std::vector<std::string>& candidates,
                                                     const CodePattern& pattern, std::uint32_t name_length);

// Joins per-file lists in file order.
std::vector<CodeIntelLocation> join_in_file_order(std::vector<std::vector<CodeIntelLocation>> per_file);

}  // namespace quarrow::workspace
