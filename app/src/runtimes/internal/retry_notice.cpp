/*
 * Words the notices shown for a CLI and keeps the passing one in a single status block, which
 * showing and clearing find again through the position the caller stores in `at`.
 */
#include "runtimes/internal/retry_notice.hpp"

#include <utility>

namespace quarrow::runtimes {

std::string compaction_notice_text(std::string_view cli_name) {
  return std::string(cli_name) + " compacted the thread context.";
}

std::string compacting_notice_text(std::string_view cli_name) {
  return std::string(cli_name) + " 正在压缩对话上下文……";
}

using Block = chat::ChatMessageBlock;

std::string retry_notice_text(std::optional<std::uint64_t> attempt, std::optional<std::uint64_t> limit,
                              const std::string& reason) {
  // Quarrow's own words around the CLI's reason, which stays as it said it.
  std::string text = "正在重试";
  // Attempt 2 with limit 5 gives "（第 2/5 次）"; a limit without an attempt is left out.
  if (attempt) {
    text += "（第 " + std::to_string(*attempt);
    if (limit) text += "/" + std::to_string(*limit);
    text += " 次）";
  }
  return text + "：" + reason;
}

void show_retry_notice(std::vector<Block>& blocks, std::optional<std::size_t>& at, std::string text) {
  Block notice{Block::Status{"warning", std::move(text)}};
  // A position past the list's end counts as no notice: the block is appended and `at` set anew.
  if (at && *at < blocks.size()) {
    blocks[*at] = std::move(notice);
    return;
  }
  at = blocks.size();
  blocks.push_back(std::move(notice));
}

std::optional<std::size_t> clear_retry_notice(std::vector<Block>& blocks, std::optional<std::size_t>& at) {
  const std::optional<std::size_t> removed = at;
  // Forgotten before the range check, so even a stale position is not used again.
  at.reset();
  if (!removed || *removed >= blocks.size()) return std::nullopt;
  blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(*removed));
  return removed;
}

}  // namespace quarrow::runtimes
