#pragma once
// What a streaming reply's progress write sends the store: the change of its
// raw text and of its shown (normalised) text since the last write, found
// from what streamed since the stored raw text's last line break. Shown text
// split just after a line break normalises as its two parts do, so the part
// before it is never read again, and a write costs what streamed, not the
// reply's length.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chat/chat_message_block.hpp"
#include "platform/expected.hpp"
#include "process/active_turns.hpp"
#include "storage/store_connection.hpp"

namespace quarrow::turns {

class ReplyProgress {
 public:
  ReplyProgress(std::string terminal_tab_id, std::string message_id)
      : terminal_tab_id_(std::move(terminal_tab_id)), message_id_(std::move(message_id)) {}

  // Copies out of the turn's kept stream (its lock held) what the next write
  // needs: the text from the stored one's last line break on, or all of it
  // when the stream replaced its text or nothing is stored; the blocks when
  // they were set since.
  void take(const process::TurnStream& stream);
  // Writes what was taken. After any failure the next write sends the whole
  // text; refused() tells that the store held another text than this wrote
  // (another writer changed it), so that one is worth taking and writing now.
  Status write(const storage::TerminalStorage& storage, const std::string& updated_at);
  bool refused() const { return refused_; }

 private:
  std::string terminal_tab_id_;
  std::string message_id_;

  // What the store holds, as this wrote it.
  bool stored_ = false;
  bool refused_ = false;
  std::uint64_t text_replaced_ = 0;
  std::uint64_t blocks_set_ = 0;
  std::size_t raw_bytes_ = 0;
  std::uint64_t raw_units_ = 0;
  // The raw text's bytes up to its last line break, and of the shown text
  // they give: its units without the white space at its end, and that white
  // space; the shown text goes on with `beyond_`.
  std::size_t line_at_ = 0;
  std::uint64_t head_units_ = 0;
  std::string head_white_;
  std::string beyond_;

  // What was taken for the next write.
  bool whole_ = true;
  std::string taken_;  // the whole raw text, or its part from line_at_
  std::uint64_t taken_replaced_ = 0;
  std::uint64_t taken_blocks_set_ = 0;
  bool blocks_taken_ = false;
  std::optional<std::vector<chat::ChatMessageBlock>> blocks_;
};

}  // namespace quarrow::turns
