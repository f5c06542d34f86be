/*
 * Puts a finished walk's entries in the answer's order and cuts out the page that fits a byte
 * limit. plan_file_index sorts the entries, then adds up their estimated sizes from the offset on
 * to find where the page ends. file_index_record turns that range into paths and kind letters,
 * with the next offset if entries remain.
 */
#include "workspace/internal/file_index_plan.hpp"

#include <algorithm>
#include <utility>

#include "platform/job_tree.hpp"
#include "platform/large_buffers.hpp"
#include "process/utf8_text.hpp"
#include "records/json_text.hpp"
#include "workspace/internal/workspace_order.hpp"

namespace quarrow::workspace {

std::size_t answer_bytes(const WalkedEntry& e) {
  std::size_t text = e.path.size();
  if (!records::plain_json_text(e.path)) {
    std::string escaped;
    records::append_json_string_body(escaped, e.path);
    text = escaped.size();
  }
  // The 4 bytes are two quotes, a comma and the kind letter: "src/a.cpp" counts 9 + 4 = 13.
  return text + 4;
}

std::size_t answer_frame_bytes(const std::string& prefix) { return 2 * prefix.size() + 96; }

FileIndexPlan plan_file_index(const WorkspaceWalk& walk, unsigned threads, std::size_t offset,
                              std::size_t bound) {
  FileIndexPlan plan;
  plan.walk = &walk;
  const std::string root = process::decode_utf8_lossy(walk.root);
  // A root of "/" already ends in the separator.
  plan.prefix = root == "/" ? root : root + "/";
  // One sort of every entry: each folder's entries then come in its order as
  // well, for within a folder the walk meets them as the folder yielded them.
  const LargeVector<WalkedItem> walked = items_in_walk_order(walk);
  const auto positions = positions_in_order(walked.size(), threads, [&](std::size_t i) {
    const WalkedEntry& e = *walked[i].entry;
    // The flag is compared first and false is less than true, so directories compare lower than
    // files; lower_path decides within each group.
    return std::pair<bool, std::string_view>(!e.is_directory, e.lower_path);
  });
  plan.files = LargeVector<WalkedItem>(walked.size());
  for (std::size_t i = 0; i < plan.files.size(); ++i) plan.files[i] = walked[positions[i]];
  // An offset past the last entry gives an empty page instead of a range outside `files`.
  plan.begin = std::min(offset, plan.files.size());
  plan.end = plan.begin;
  std::size_t spent = answer_frame_bytes(plan.prefix);
  while (plan.end < plan.files.size()) {
    spent += answer_bytes(*plan.files[plan.end].entry);
    // With a bound of 200, a frame of 102 and entries of 40 the sums are 142, 182 and 222, so two
    // entries fit. The second condition keeps an oversized first entry, without which paging could
    // not advance.
    if (spent > bound && plan.end > plan.begin) break;
    ++plan.end;
  }
  return plan;
}

WorkspaceFileIndexResponse file_index_record(const FileIndexPlan& plan) {
  WorkspaceFileIndexResponse index;
  index.root = plan.prefix;
  index.paths.reserve(plan.end - plan.begin);
  for (std::size_t i = plan.begin; i < plan.end; ++i) {
    const WalkedEntry& e = *plan.files[i].entry;
    index.paths.emplace_back(e.path);
    index.kinds += plan.kind_letter(e);
  }
  if (plan.paged()) index.next_offset = plan.end;
  return index;
}

}  // namespace quarrow::workspace
