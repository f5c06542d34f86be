#include "workspace/internal/file_index_text.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/job_tree.hpp"
#include "platform/large_buffers.hpp"
#include "records/json_text.hpp"
#include "records/record_kit.hpp"

namespace quarrow::workspace {

namespace {

// What the steps below write for one piece, in a block of its own: most of
// it is short constant pieces, which a string's appends would each check
// and grow for in a call of their own.
class Piece {
 public:
  explicit Piece(std::size_t bytes) : block_(std::max<std::size_t>(bytes, 1)), at_(block_.data()) {}
  void put(std::string_view part) {
    if (part.size() > static_cast<std::size_t>(block_.data() + block_.size() - at_)) grow(part.size());
    std::memcpy(at_, part.data(), part.size());
    at_ += part.size();
  }
  void text(std::string_view text) {
    if (records::plain_json_text(text)) return put(text);
    escaped_.clear();
    records::append_json_string_body(escaped_, text);
    put(escaped_);
  }
  std::string_view written() const {
    return std::string_view(block_.data(), static_cast<std::size_t>(at_ - block_.data()));
  }

 private:
  void grow(std::size_t more) {
    const auto used = static_cast<std::size_t>(at_ - block_.data());
    LargeBlock larger(std::max(2 * block_.size(), used + more));
    std::memcpy(larger.data(), block_.data(), used);
    block_ = std::move(larger);
    at_ = block_.data() + used;
  }

  LargeBlock block_;
  char* at_;
  std::string escaped_;
};

// About what one path writes: room a piece's text starts with.
constexpr std::size_t kUnitBytes = 64;
// A piece's block is made of 2 MiB pages, each cleared whole at its first
// write: a piece is given about a page of paths.
constexpr std::size_t kPieceUnits = (std::size_t{2} << 20) / kUnitBytes;

}  // namespace

std::string file_index_text(const FileIndexPlan& plan, unsigned threads) {
  const std::size_t count = plan.end - plan.begin;
  const std::size_t pieces = std::clamp<std::size_t>(count / kPieceUnits, 1, threads ? threads : 1);
  auto piece_begin = [&](std::size_t p) { return plan.begin + count * p / pieces; };

  // The paths in pieces on several threads, then every piece into the
  // answer: a long tree's entries lie far apart in memory and are met once.
  std::vector<std::optional<Piece>> texts(pieces);
  for_each_piece(
      pieces, static_cast<unsigned>(pieces),
      [&](std::size_t begin, std::size_t end) {
        for (std::size_t p = begin; p < end; ++p) {
          Piece& text = texts[p].emplace((piece_begin(p + 1) - piece_begin(p)) * kUnitBytes);
          for (std::size_t i = piece_begin(p); i < piece_begin(p + 1); ++i) {
            text.put(i == plan.begin ? "\"" : ",\"");
            text.text(plan.files[i].entry->path);
            text.put("\"");
          }
        }
      },
      1);
  Piece head(plan.prefix.size() + 32);
  head.put(R"({"root":")");
  head.text(plan.prefix);
  head.put(R"(","paths":[)");
  std::string tail = R"(],"kinds":")";
  for (std::size_t i = plan.begin; i < plan.end; ++i) tail += plan.kind_letter(*plan.files[i].entry);
  tail += '"';
  if (plan.paged()) tail += R"(,"nextOffset":)" + std::to_string(plan.end);
  tail += '}';

  std::vector<std::size_t> at(pieces + 1, head.written().size());
  for (std::size_t p = 0; p < pieces; ++p) at[p + 1] = at[p] + texts[p]->written().size();
  std::string out;
  reserve_large(out, at[pieces] + tail.size());
  out.resize(at[pieces] + tail.size());
  std::memcpy(out.data(), head.written().data(), head.written().size());
  for_each_piece(
      pieces, static_cast<unsigned>(pieces),
      [&](std::size_t begin, std::size_t end) {
        for (std::size_t p = begin; p < end; ++p) {
          const std::string_view written = texts[p]->written();
          std::memcpy(out.data() + at[p], written.data(), written.size());
        }
      },
      1);
  std::memcpy(out.data() + at[pieces], tail.data(), tail.size());
  return out;
}

}  // namespace quarrow::workspace
