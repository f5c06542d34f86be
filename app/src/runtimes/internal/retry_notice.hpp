#pragma once
// A CLI's own notices in a message. That it retries a failed model request,
// or works on compacting its context, is shown as one status block: the
// next notice replaces it and the reply removes it. That it compacted the
// conversation stays, in one form for every CLI.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_message_block.hpp"

namespace quarrow::runtimes {

// "正在重试（第 n/m 次）：reason", "正在重试（第 n 次）：reason" or "正在重试：reason".
std::string retry_notice_text(std::optional<std::uint64_t> attempt, std::optional<std::uint64_t> limit,
                              const std::string& reason);

// "<CLI> compacted the thread context.": the conversation's earlier turns now
// reach the model as the CLI's own summary.
std::string compaction_notice_text(std::string_view cli_name);
// "<CLI> 正在压缩对话上下文……", while it does.
std::string compacting_notice_text(std::string_view cli_name);

// Replaces the notice's block, or appends one and keeps its position in `at`.
void show_retry_notice(std::vector<chat::ChatMessageBlock>& blocks, std::optional<std::size_t>& at,
                       std::string text);

// Takes the notice's block out; the position it stood at, when there was one,
// so that the caller can move its own indexes of later blocks.
std::optional<std::size_t> clear_retry_notice(std::vector<chat::ChatMessageBlock>& blocks,
                                              std::optional<std::size_t>& at);

// After the block at `removed` was taken out: later positions move up by one.
template <class Key>
void forget_block_position(std::map<Key, std::size_t>& positions, std::size_t removed) {
  for (auto it = positions.begin(); it != positions.end();) {
    if (it->second == removed) {
      it = positions.erase(it);
      continue;
    }
    if (it->second > removed) --it->second;
    ++it;
  }
}

}  // namespace quarrow::runtimes
