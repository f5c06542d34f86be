#pragma once
// The file index's answer written straight from its plan: the bytes the record
// kit writes for file_index_record(plan), without the record. A workspace's
// index runs to tens of megabytes, and its many small texts, made and then
// copied once more into the answer, cost more than the walk.

#include <string>

#include "workspace/internal/file_index_plan.hpp"

namespace quarrow::workspace {

// Written in pieces on `threads` threads, then joined into one text.
std::string file_index_text(const FileIndexPlan& plan, unsigned threads);

}  // namespace quarrow::workspace
