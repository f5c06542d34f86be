#include "chat/tool_output_bound.hpp"

#include <algorithm>
#include <optional>

namespace quarrow::chat {

namespace {

using Block = ChatMessageBlock;

std::string left_out_line(std::size_t left_out, std::size_t bound) {
  return "\n[…… 中间 " + std::to_string(left_out) + " 字节没有保存：工具输出超过了 " +
         std::to_string(bound / 1024) + " KB 的保存上限，完整的输出在命令行接口自己的日志里。……]\n";
}

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The end of a start of `text` at most `room` long: after its last line
// feed when one is in its second half, else on a character boundary.
std::size_t start_end(std::string_view text, std::size_t room) {
  const std::size_t lf = text.substr(0, room).rfind('\n');
  if (lf != std::string_view::npos && lf + 1 > room / 2) return lf + 1;
  std::size_t end = room;
  while (end > 0 && continuation(text[end])) --end;
  return end;
}

// Where an end of `text` at most `room` long begins: after a line feed in
// its first half when there is one, else on a character boundary.
std::size_t end_start(std::string_view text, std::size_t room) {
  std::size_t from = text.size() - room;
  const std::size_t lf = text.find('\n', from);
  if (lf != std::string_view::npos && lf + 1 < from + room / 2) return lf + 1;
  while (from < text.size() && continuation(text[from])) ++from;
  return from;
}

// The outputs of a block, in order.
template <class B, class F>
void each_output(B& block, F&& f) {
  if (auto* c = block.template get_if<Block::Command>()) {
    if (c->output) f(*c->output);
  } else if (auto* d = block.template get_if<Block::FileChange>()) {
    f(d->diff);
  } else if (auto* t = block.template get_if<Block::Tool>()) {
    if (t->summary) f(*t->summary);
  }
}

// Visits each output with the bound it has in its list; stops when `f` says so.
template <class Blocks, class F>
void each_bounded_output(Blocks& blocks, F&& f) {
  std::size_t spent = 0;
  bool stop = false;
  for (auto& block : blocks) {
    each_output(block, [&](auto& out) {
      if (stop) return;
      const std::size_t left = spent < kToolOutputListBytes ? kToolOutputListBytes - spent : 0;
      const std::size_t bound = std::max(std::min(kToolOutputBytes, left), kToolOutputTailBytes);
      stop = !f(out, bound);
      spent += std::min(out.size(), bound);
    });
    if (stop) return;
  }
}

}  // namespace

std::string tool_output_within(std::string_view text, std::size_t bound) {
  if (text.size() <= bound) return std::string(text);
  // Room for the line with as many digits as the whole length has.
  const std::size_t line = left_out_line(text.size(), bound).size();
  if (line >= bound) return std::string(text.substr(0, start_end(text, bound)));
  const std::size_t room = bound - line;
  const std::size_t head = start_end(text, room / 2);
  const std::size_t tail = end_start(text, room - head);
  return std::string(text.substr(0, head)) + left_out_line(tail - head, bound) +
         std::string(text.substr(tail));
}

bool tool_outputs_within_bound(const std::vector<ChatMessageBlock>& blocks) {
  bool within = true;
  each_bounded_output(blocks, [&](const std::string& out, std::size_t bound) {
    within = out.size() <= bound;
    return within;
  });
  return within;
}

bool keep_tool_outputs_within_bound(std::vector<ChatMessageBlock>& blocks) {
  bool cut = false;
  each_bounded_output(blocks, [&](std::string& out, std::size_t bound) {
    if (out.size() > bound) {
      out = tool_output_within(out, bound);
      cut = true;
    }
    return true;
  });
  return cut;
}

}  // namespace quarrow::chat
