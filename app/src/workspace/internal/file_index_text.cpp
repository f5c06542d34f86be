#include "workspace/internal/file_index_text.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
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

constexpr std::string_view kHead = R"({"entriesByParent":{)";
constexpr std::string_view kBetween = R"(},"files":[)";

// One member of entriesByParent: a folder's rows, or none for a folder the
// walk did not enter.
struct Member {
  std::string_view key;
  std::span<const WalkedEntry* const> rows;
};

// The answer cut into units that pieces on several threads write: per member
// its rows and its closing bracket, then the text between the two lists, then
// each candidate.
class Units {
 public:
  Units(const FileIndexPlan& plan, std::vector<Member> members) : plan_(plan), members_(std::move(members)) {
    starts_.reserve(members_.size() + 1);
    starts_.push_back(0);
    for (const Member& m : members_) starts_.push_back(starts_.back() + m.rows.size() + 1);
    records::append_json_string_body(prefix_, plan.prefix);
  }

  std::size_t count() const { return starts_.back() + 1 + plan_.files.size(); }

  template <class Sink>
  void emit(std::size_t begin, std::size_t end, Sink& sink) const {
    const std::size_t rows_end = starts_.back();
    std::size_t u = begin;
    if (u < rows_end) {
      std::size_t m =
          static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), u) - starts_.begin()) - 1;
      for (; u < std::min(end, rows_end); ++u) {
        const Member& member = members_[m];
        const std::size_t j = u - starts_[m];
        if (j == 0) {
          if (m) sink.put(",");
          sink.put("\"");
          sink.text(member.key);
          sink.put("\":[");
        }
        if (j < member.rows.size()) {
          if (j) sink.put(",");
          row(*member.rows[j], sink);
        } else {
          sink.put("]");
          ++m;
        }
      }
    }
    if (u == rows_end && u < end) {
      sink.put(kBetween);
      ++u;
    }
    for (; u < end; ++u) {
      const std::size_t k = u - rows_end - 1;
      if (k) sink.put(",");
      candidate(*plan_.files[k].entry, sink);
    }
  }

 private:
  // A key's lead-in (the text that closes what came before and opens the
  // value) and the value's text.
  template <class Sink>
  static void then(Sink& sink, std::string_view lead, std::string_view text) {
    sink.put(lead);
    sink.text(text);
  }

  template <class Sink>
  void row(const WalkedEntry& e, Sink& sink) const {
    then(sink, R"({"name":")", e.name);
    then(sink, R"(","path":")", e.path);
    sink.put(e.is_directory ? R"(","kind":"directory","hasChildren":)" : R"(","kind":"file","hasChildren":)");
    sink.put(plan_.has_children(e) ? "true}" : "false}");
  }

  template <class Sink>
  void candidate(const WalkedEntry& e, Sink& sink) const {
    then(sink, R"({"id":")", e.path);
    then(sink, R"(","name":")", e.name);
    then(sink, R"(","relativePath":")", e.path);
    // The root is text already and the path too, so each escapes alike
    // apart or joined.
    sink.put(R"(","absolutePath":")");
    then(sink, prefix_, e.path);
    sink.put(e.is_directory ? R"(","kind":"directory"})" : R"(","kind":"file"})");
  }

  const FileIndexPlan& plan_;
  std::vector<Member> members_;
  std::vector<std::size_t> starts_;  // each member's first unit, then the end of the rows
  std::string prefix_;
};

// The members in the map's order, or none when two share a key, which only
// the record's map puts together.
std::optional<std::vector<Member>> members_of(const FileIndexPlan& plan) {
  std::vector<Member> members;
  const auto& folders = plan.walk->folders;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (!plan.lists_folder(i)) continue;
    for (const WalkedEntry* e : plan.listed(i))
      if (e->is_directory && e->folder < 0) members.push_back({e->path, {}});
    members.push_back({folders[i].path, plan.listed(i)});
  }
  std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
  for (std::size_t i = 1; i < members.size(); ++i)
    if (members[i].key == members[i - 1].key) return std::nullopt;
  return members;
}

// About what one unit writes, a row or a candidate with its paths: room a
// piece's text starts with.
constexpr std::size_t kUnitBytes = 160;
// A piece's block is made of 2 MiB pages, each cleared whole at its first
// write: a piece is given about a page of units.
constexpr std::size_t kPieceUnits = (std::size_t{2} << 20) / kUnitBytes;

}  // namespace

std::string file_index_text(const FileIndexPlan& plan, unsigned threads) {
  auto members = members_of(plan);
  if (!members) return records::to_json_compact(file_index_record(plan));
  const Units units(plan, std::move(*members));
  const std::size_t count = units.count();
  const std::size_t pieces = std::clamp<std::size_t>(count / kPieceUnits, 1, threads ? threads : 1);
  auto piece_begin = [&](std::size_t p) { return count * p / pieces; };

  // Each piece into a text of its own, then all of them into the answer: the
  // entries are met once, in the answer's order and far apart in memory,
  // and the pieces are copied in order, which costs less than meeting them
  // twice to measure first.
  std::vector<std::optional<Piece>> texts(pieces);
  for_each_piece(
      pieces, static_cast<unsigned>(pieces),
      [&](std::size_t begin, std::size_t end) {
        for (std::size_t p = begin; p < end; ++p) {
          texts[p].emplace((piece_begin(p + 1) - piece_begin(p)) * kUnitBytes);
          units.emit(piece_begin(p), piece_begin(p + 1), *texts[p]);
        }
      },
      1);
  const std::string_view tail = plan.truncated ? R"(],"truncated":true})" : "]}";
  std::vector<std::size_t> at(pieces + 1, kHead.size());
  for (std::size_t p = 0; p < pieces; ++p) at[p + 1] = at[p] + texts[p]->written().size();

  std::string out;
  reserve_large(out, at[pieces] + tail.size());
  out.resize(at[pieces] + tail.size());
  std::memcpy(out.data(), kHead.data(), kHead.size());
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
