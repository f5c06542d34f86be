#pragma once
// JSON-RPC over a child's standard streams: one JSON text per line out;
// line-delimited or Content-Length framed messages in.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/expected.hpp"
#include "platform/poison_mutex.hpp"
#include "process/child_process.hpp"
#include "records/json_text.hpp"

namespace quarrow::process {

using Json = nlohmann::json;

// Where one child's standard input is written; shared by every thread that
// writes to that child.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual Status write_all(std::string_view bytes) = 0;
};

class FdSink : public ByteSink {
 public:
  explicit FdSink(UniqueFd fd) : fd_(std::move(fd)) {}
  Status write_all(std::string_view bytes) override;

 private:
  UniqueFd fd_;
};

using StdinWriter = std::shared_ptr<PoisonMutex<std::unique_ptr<ByteSink>>>;
using RequestIdCounter = std::shared_ptr<PoisonMutex<std::uint64_t>>;

StdinWriter make_stdin_writer(std::unique_ptr<ByteSink> sink);
// A new session's counter holds 1.
RequestIdCounter make_request_id_counter();

Expected<std::uint64_t> next_jsonrpc_request_id(const RequestIdCounter& counter);
// Writes the value as compact JSON (members sorted by key) and "\n" under the
// writer's lock, so messages of different threads never interleave.
Status send_jsonrpc_request(const StdinWriter& writer, const Json& message);

// Bytes from a child's standard output.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes; 0 at the end of the stream.
  virtual Expected<std::size_t> read_some(char* buffer, std::size_t size) = 0;
};

class FdSource : public ByteSource {
 public:
  explicit FdSource(UniqueFd fd) : fd_(std::move(fd)) {}
  Expected<std::size_t> read_some(char* buffer, std::size_t size) override;

 private:
  UniqueFd fd_;
};

// Lines and bodies above this size are refused rather than read into memory.
inline constexpr std::size_t kMaxJsonRpcBody = std::size_t{256} * 1024 * 1024;

// The longest line of a CLI's turn stream that is read: far beyond any event
// a CLI writes for a turn (a tool's whole output, an image), and small enough
// that reading and parsing it stays cheap. Longer lines are skipped.
inline constexpr std::size_t kTurnStreamLineBytes = std::size_t{16} * 1024 * 1024;

// The most of one string an overlong line keeps when it is cut (a quarter of
// the reader's limit when that is less).
inline constexpr std::size_t kCutStringBytes = std::size_t{2} * 1024 * 1024;

// What a reader does with a line past its limit.
enum class OverlongLine {
  Fail,  // the read fails; the peer is then to be ended
  Skip,  // the line is read past and counted, never held
  // The line is read as JSON with its long strings cut (records/text_cut.hpp),
  // within the limit, and counted; one that still does not fit is skipped.
  Cut,
};

// The buffered reader of one child, owned by the one thread that reads it.
class MessageReader {
 public:
  // `limit`: the longest line (without its line feed) and body it takes.
  explicit MessageReader(std::unique_ptr<ByteSource> source, std::size_t limit = kMaxJsonRpcBody,
                         OverlongLine overlong = OverlongLine::Fail)
      : source_(std::move(source)), limit_(limit), overlong_(overlong) {}
  // One line including its "\n" (without one at the end of the stream); an
  // empty text at the end. A line longer than the limit fails once the limit
  // is passed, with only that much read; or, when skipping, is read to its
  // end without being kept and the next line is given.
  Expected<std::string> read_line();
  // How many lines were skipped, and the bytes they held.
  std::size_t skipped_lines() const { return skipped_lines_; }
  std::uint64_t skipped_bytes() const { return skipped_bytes_; }
  // How many lines were given with their long strings cut, and whether the
  // last line given was one.
  std::size_t cut_lines() const { return cut_lines_; }
  bool last_line_cut() const { return last_line_cut_; }
  // Exactly `size` bytes; the error is the I/O text.
  Expected<std::string> read_exact(std::size_t size);
  std::size_t limit() const { return limit_; }

  // Messages that were framed whole but could not be read as JSON: skipped,
  // counted, and the first one's reason kept for the one report of them.
  void note_unreadable(std::string reason) {
    if (unreadable_++ == 0) first_unreadable_ = std::move(reason);
  }
  std::size_t unreadable() const { return unreadable_; }
  // The halves without partners at the string edges of the last message read.
  const records::EdgeHalves& edge_halves() const { return edge_halves_; }
  void set_edge_halves(records::EdgeHalves edges) { edge_halves_ = edges; }

  // The count and the first reason, and starts counting again.
  std::pair<std::size_t, std::string> take_unreadable() {
    return {std::exchange(unreadable_, 0), std::exchange(first_unreadable_, {})};
  }

 private:
  Expected<bool> fill();
  Expected<bool> skip_rest_of_line();
  Expected<std::optional<std::string>> cut_rest_of_line(std::string head);
  std::unique_ptr<ByteSource> source_;
  std::size_t limit_;
  OverlongLine overlong_;
  std::size_t skipped_lines_ = 0;
  std::uint64_t skipped_bytes_ = 0;
  std::size_t cut_lines_ = 0;
  bool last_line_cut_ = false;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::size_t unreadable_ = 0;
  std::string first_unreadable_;
  records::EdgeHalves edge_halves_;
};

// One message, nothing at the end of the stream, or an error text. A message
// that is not JSON is noted on the reader and skipped, so the messages after
// it (a turn's end) still arrive.
Expected<std::optional<Json>> read_jsonrpc_message(MessageReader& reader);

// The one report of the messages skipped since the last one, naming the
// peer ("Codex app-server"); nothing when none was.
std::optional<std::string> take_unreadable_report(MessageReader& reader, std::string_view peer);

// Short text of a value: nothing for null and blank strings, a trimmed string,
// else the pretty JSON (two-space indentation).
std::optional<std::string> json_value_text(const Json& value);

}  // namespace quarrow::process
