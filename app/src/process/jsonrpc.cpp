/*
 * Sends JSON messages to a child's standard input and reads its replies back as parsed messages.
 * Outgoing values are turned to text and written with a line feed while the shared writer's lock
 * is held. Incoming bytes go from the source into the reader's buffer, from there into lines or
 * exact-size bodies, and then to the JSON parser. The reader's buffer and position are plain
 * shared state of its methods, so a header block and its body must be read in order by the same
 * thread. Messages framed whole but not parseable are noted on the reader and passed over, while
 * I/O and framing errors end the read.
 */
#include "process/jsonrpc.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/ascii_text.hpp"
#include "process/sigpipe_held.hpp"
#include "process/utf8_text.hpp"
#include "records/record_helpers.hpp"
#include "records/record_kit.hpp"
#include "records/text_cut.hpp"

namespace quarrow::process {

// Loops because write may take fewer bytes than offered: each pass drops what was taken and offers
// the rest. An interrupted call is repeated, and an empty text succeeds without a system call.
Status FdSink::write_all(std::string_view bytes) {
  // A child that ended leaves a pipe without reader: the write fails instead.
  const SigpipeHeld held;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{os_error_text(errno)};
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// A signal that interrupts the read must not look like an error or the stream's end, so EINTR
// repeats it; a 0 goes through as the end.
Expected<std::size_t> FdSource::read_some(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_.get(), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return Error{os_error_text(errno)};
  }
}

StdinWriter make_stdin_writer(std::unique_ptr<ByteSink> sink) {
  return std::make_shared<PoisonMutex<std::unique_ptr<ByteSink>>>(std::move(sink));
}

RequestIdCounter make_request_id_counter() { return std::make_shared<PoisonMutex<std::uint64_t>>(1); }

// Gives the value before the increment, so a new counter yields 1 and then holds 2. Taking the
// number under the lock keeps two threads from getting the same id.
Expected<std::uint64_t> next_jsonrpc_request_id(const RequestIdCounter& counter) {
  auto guard = counter->lock();
  if (!guard.ok()) return Error{guard.error()};
  return (**guard)++;
}

Status send_jsonrpc_request(const StdinWriter& writer, const Json& message) {
  auto guard = writer->lock();
  if (!guard.ok()) return Error{guard.error()};
  std::string text;
  try {
    // The whole text is built before any byte is written. dump throws on a string that is not
    // valid UTF-8, and then the child has received nothing of the message.
    text = message.dump();
  } catch (const std::exception& e) {
    return Error{e.what()};
  }
  ByteSink* sink = (**guard).get();
  // A writer whose sink was taken away reports the same text as a pipe without a reader.
  if (!sink) return Error{os_error_text(EPIPE)};
  if (auto s = sink->write_all(text); !s.ok()) return s;
  return sink->write_all("\n");
}

// Appends one chunk, or gives false at the end of the stream. The callers use up the buffer before
// they call, so it is emptied here first and holds no more than one chunk of 8192 bytes, however
// long the line or body is.
Expected<bool> MessageReader::fill() {
  if (pos_ > 0 && pos_ == buffer_.size()) {
    buffer_.clear();
    pos_ = 0;
  }
  char chunk[8192];
  auto n = source_->read_some(chunk, sizeof chunk);
  if (!n.ok()) return Error{n.error()};
  if (*n == 0) return false;
  buffer_.append(chunk, *n);
  return true;
}

// Drops bytes through the next line feed; false when the stream ended first.
Expected<bool> MessageReader::skip_rest_of_line() {
  for (;;) {
    const auto nl = buffer_.find('\n', pos_);
    if (nl != std::string::npos) {
      skipped_bytes_ += nl + 1 - pos_;
      pos_ = nl + 1;
      return true;
    }
    skipped_bytes_ += buffer_.size() - pos_;
    pos_ = buffer_.size();
    auto more = fill();
    if (!more.ok()) return Error{more.error()};
    if (!*more) return false;
  }
}

// Reads the rest of an overlong line through the cutter: the line with its
// long strings cut, or none when even that does not fit (its bytes are then
// counted as skipped). The stream's end ends the line too.
Expected<std::optional<std::string>> MessageReader::cut_rest_of_line(std::string head) {
  // A few long strings fit within the line's own limit.
  records::JsonStringCutter cutter(std::min(kCutStringBytes, limit_ / 4), limit_);
  // The head was already taken out of the buffer by read_line, so its bytes are counted and fed
  // before the buffered ones.
  std::uint64_t bytes = head.size();
  cutter.feed(head);
  head = std::string();  // its memory goes
  bool ended_line = false;
  for (;;) {
    const auto nl = buffer_.find('\n', pos_);
    const std::size_t end = nl == std::string::npos ? buffer_.size() : nl;
    // Feeding piece by piece keeps the overlong line from being held whole; what is kept is left
    // to the cutter's two bounds.
    cutter.feed(std::string_view(buffer_).substr(pos_, end - pos_));
    bytes += end - pos_;
    if (nl != std::string::npos) {
      pos_ = nl + 1;
      ended_line = true;
      break;
    }
    pos_ = buffer_.size();
    auto more = fill();
    if (!more.ok()) return Error{more.error()};
    if (!*more) break;
  }
  if (cutter.overflowed()) {
    ++skipped_lines_;
    skipped_bytes_ += bytes;
    return std::optional<std::string>{};
  }
  ++cut_lines_;
  // The line feed is put back only if one was read, so a cut line looks to the caller like any
  // other line from read_line.
  return std::optional<std::string>{cutter.take() + (ended_line ? "\n" : "")};
}

Expected<std::string> MessageReader::read_line() {
  std::string line;
  last_line_cut_ = false;
  for (;;) {
    const auto nl = buffer_.find('\n', pos_);
    // The length so far without the line feed: what earlier chunks gave plus what the buffer adds.
    // With a limit of 10, 8 bytes held and 3 more before the line feed make 11, which is too long;
    // exactly 10 passes. Checking before the append keeps the held line within the limit.
    const std::size_t content = line.size() + (nl == std::string::npos ? buffer_.size() : nl) - pos_;
    if (content > limit_) {
      if (overlong_ == OverlongLine::Fail)
        return Error{"Failed to read JSON-RPC message: line exceeds the limit of " + std::to_string(limit_) +
                     " bytes"};
      if (overlong_ == OverlongLine::Cut) {
        auto cut = cut_rest_of_line(std::move(line));
        if (!cut.ok()) return Error{cut.error()};
        // The line was moved from, so it is set to a known empty state; the next pass measures the
        // following line from its size.
        line = std::string();
        if (*cut) {
          last_line_cut_ = true;
          return std::move(**cut);
        }
        continue;  // skipped
      }
      ++skipped_lines_;
      skipped_bytes_ += line.size();
      line = std::string();  // its memory goes too
      auto ended = skip_rest_of_line();
      if (!ended.ok()) return Error{ended.error()};
      // The stream ended inside the skipped line, and the empty text tells the caller so.
      if (!*ended) return std::string();
      continue;
    }
    if (nl != std::string::npos) {
      line.append(buffer_, pos_, nl + 1 - pos_);
      pos_ = nl + 1;
      return line;
    }
    line.append(buffer_, pos_, std::string::npos);
    pos_ = buffer_.size();
    auto more = fill();
    if (!more.ok()) return Error{more.error()};
    // At the end of the stream an unfinished last line is still given, without a line feed. The
    // call after it finds nothing and returns the empty text.
    if (!*more) return line;
  }
}

// Unlike a line, a body cut short by the stream's end is an error. The size is not checked against
// the limit here; the caller does that first.
Expected<std::string> MessageReader::read_exact(std::size_t size) {
  std::string out;
  while (out.size() < size) {
    if (pos_ == buffer_.size()) {
      auto more = fill();
      if (!more.ok()) return Error{more.error()};
      if (!*more) return Error{"failed to fill whole buffer"};
    }
    // Takes no more than the body still needs, so bytes of the next message stay buffered. For a
    // body of 10000 with 300 buffered, it takes 300, then 8192 from a full chunk, then 1508 of the
    // one after.
    const std::size_t take = std::min(size - out.size(), buffer_.size() - pos_);
    out.append(buffer_, pos_, take);
    pos_ += take;
  }
  return out;
}

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim_view(std::string_view s) {
  while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view strip_line_end(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Unsigned decimal with an optional leading "+", with the usual texts.
Expected<std::uint64_t> parse_length(std::string_view v) {
  if (v.empty()) return Error{"cannot parse integer from empty string"};
  std::string_view digits = v;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return Error{"invalid digit found in string"};
  std::uint64_t n = 0;
  bool overflow = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return Error{"invalid digit found in string"};
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so n never wraps. With n at 1844674407370955161, a next digit 5
    // still fits and gives UINT64_MAX, while 6 does not. The loop goes on after an overflow so
    // that a later non-digit is still reported as an invalid digit.
    if (n > (UINT64_MAX - d) / 10) overflow = true;
    if (!overflow) n = n * 10 + d;
  }
  if (overflow) return Error{"number too large to fit in target type"};
  return n;
}

void note_edge_halves(MessageReader& reader, std::string_view text) {
  reader.set_edge_halves(text.find("\\u") == std::string_view::npos
                             ? records::EdgeHalves{}
                             : records::lone_halves_at_string_edges(text));
}

// An empty result has two meanings, told apart by `unreadable`: set, a message was consumed but
// did not parse; not set, the stream ended.
Expected<std::optional<Json>> read_one_message(MessageReader& reader, bool& unreadable) {
  std::string first;
  for (;;) {
    auto line = reader.read_line();
    if (!line.ok()) return Error{line.error()};
    // A blank line arrives as "\n", so an empty text means the end of the stream. Blank lines
    // between messages are passed over next.
    if (line->empty()) return std::optional<Json>{};
    if (trim_view(*line).empty()) continue;
    first = std::move(*line);
    break;
  }
  const std::string_view head = strip_line_end(first);
  // The first character picks the framing: a brace means the line is the whole message, and
  // anything else starts a header block.
  if (!head.empty() && head.front() == '{') {
    auto parsed = records::parse_json_text(head);
    note_edge_halves(reader, head);
    if (!parsed.ok()) {
      unreadable = true;
      reader.note_unreadable(
          process::decode_utf8_lossy("Failed to decode line-delimited JSON-RPC message: " + parsed.error()));
      return std::optional<Json>{};
    }
    return std::optional<Json>(std::move(*parsed));
  }

  std::optional<std::uint64_t> length;
  std::string current = std::move(first);
  for (;;) {
    const std::string_view h = strip_line_end(current);
    // An empty line ends the headers. Header names are compared without case, other headers are
    // ignored, and a repeated Content-Length replaces the earlier one.
    if (h.empty()) break;
    const auto colon = h.find(':');
    if (colon != std::string_view::npos) {
      if (ascii_iequal(trim_view(h.substr(0, colon)), "content-length")) {
        auto n = parse_length(trim_view(h.substr(colon + 1)));
        if (!n.ok()) return Error{"Invalid Content-Length header: " + n.error()};
        length = *n;
      }
    }
    auto next = reader.read_line();
    if (!next.ok()) return Error{next.error()};
    if (next->empty()) return Error{"Unexpected EOF while reading JSON-RPC headers"};
    current = std::move(*next);
  }
  if (!length) return Error{"Missing Content-Length header in JSON-RPC message"};
  // Checked before the body is read, so a huge announced length costs no memory.
  if (*length > reader.limit()) {
    return Error{"Failed to read JSON-RPC body: message of " + std::to_string(*length) +
                 " bytes exceeds the limit of " + std::to_string(reader.limit()) + " bytes"};
  }
  auto body = reader.read_exact(static_cast<std::size_t>(*length));
  if (!body.ok()) return Error{"Failed to read JSON-RPC body: " + body.error()};
  auto parsed = records::parse_json_text(*body);
  note_edge_halves(reader, *body);
  // The body has been consumed in full by now, so the next read starts at the following message
  // even though this one is dropped.
  if (!parsed.ok()) {
    unreadable = true;
    reader.note_unreadable(process::decode_utf8_lossy("Failed to decode JSON-RPC body: " + parsed.error()));
    return std::optional<Json>{};
  }
  return std::optional<Json>(std::move(*parsed));
}

}  // namespace

Expected<std::optional<Json>> read_jsonrpc_message(MessageReader& reader) {
  // Repeats only for messages marked unreadable; a message, the stream's end and an error all
  // leave the loop.
  for (;;) {
    bool unreadable = false;
    auto read = read_one_message(reader, unreadable);
    if (!unreadable) return read;
  }
}

std::optional<std::string> take_unreadable_report(MessageReader& reader, std::string_view peer) {
  // Taking resets the count and the reason, so each skipped message is reported once.
  auto [count, first] = reader.take_unreadable();
  if (count == 0) return std::nullopt;
  return std::string(peer) + " 发来 " + std::to_string(count) + " 条无法读取的消息，已跳过。第一条：" + first;
}

std::optional<std::string> json_value_text(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_string()) {
    const std::string t = records::trim_unicode_whitespace(value.get_ref<const std::string&>());
    if (t.empty()) return std::nullopt;
    return t;
  }
  // dump throws when a nested string is not valid UTF-8; such a value gives no text instead of an
  // exception.
  try {
    return value.dump(2);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace quarrow::process
