/*
 * Feeds byte streams to the JSON-RPC message reader and checks what comes out, then does the same
 * for the writer. Scripted text passes through a source that decides how many bytes each read
 * returns, because a result must not depend on where reads happen to split. Most framing cases
 * drain the stream into a list of compact dumps, with an error text as the last entry if reading
 * failed. The tests for overlong lines call `read_line` directly, to see the skip and cut policies
 * and their counters. The writer is tested over real pipes, with several threads and with a closed
 * reader.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "process/jsonrpc.hpp"
#include "records/record_kit.hpp"

using namespace quarrow::process;

namespace {

// Hands out the text in pieces whose sizes follow `cuts` (then the rest).
class PieceSource : public ByteSource {
 public:
  PieceSource(std::string text, std::vector<std::size_t> cuts)
      : text_(std::move(text)), cuts_(std::move(cuts)) {}
  // Each call uses up one cut, even when the buffer or the remaining text makes the piece smaller.
  // With ten bytes of text and cuts {3}, the calls return 3, then 7, then 0. The 0 is the end of
  // the stream and repeats on later calls.
  quarrow::Expected<std::size_t> read_some(char* buffer, std::size_t size) override {
    std::size_t want = text_.size() - pos_;
    if (next_ < cuts_.size()) want = std::min(want, cuts_[next_++]);
    want = std::min(want, size);
    std::copy_n(text_.data() + pos_, want, buffer);
    pos_ += want;
    return want;
  }

 private:
  std::string text_;
  std::vector<std::size_t> cuts_;
  // `pos_` counts the bytes handed out and never passes the text's size, so the subtraction in
  // `read_some` cannot wrap. `next_` is the cut to use next.
  std::size_t pos_ = 0, next_ = 0;
};

// Drains a stream. An error ends the list as its last entry, so callers look at `back()`; a clean
// end adds nothing. Dumps are compact with sorted keys, so messages compare equal whatever their
// framing or spacing.
std::vector<std::string> read_all(const std::string& text, std::vector<std::size_t> cuts,
                                  std::size_t limit = kMaxJsonRpcBody) {
  MessageReader reader(std::make_unique<PieceSource>(text, std::move(cuts)), limit);
  std::vector<std::string> out;
  for (;;) {
    auto m = read_jsonrpc_message(reader);
    if (!m.ok()) {
      out.push_back("error: " + m.error());
      return out;
    }
    if (!*m) return out;
    out.push_back((*m)->dump());
  }
}

}  // namespace

TEST(JsonRpc, BothFramingsParseTheSameAtEveryByteBoundary) {
  const std::string body = R"({"id":2,"result":{"text":"h\u00e9 \n"}})";
  const std::string stream =
      "\n   \r\n{\"id\":1,\"method\":\"a\"}\r\n"
      "X-Other: 1\r\ncontent-length: 3\r\n"
      "Content-Length: +" +
      std::to_string(body.size()) + "\r\n\r\n" + body + "\r\n{\"b\":[1,2]}";
  const std::vector<std::string> want = {R"({"id":1,"method":"a"})", R"({"id":2,"result":{"text":"hé \n"}})",
                                         R"({"b":[1,2]})"};
  EXPECT_EQ(read_all(stream, {}), want);
  // Splits the stream in two at each inner position, so every token, line ending and header is
  // broken somewhere.
  for (std::size_t cut = 1; cut < stream.size(); ++cut)
    EXPECT_EQ(read_all(stream, {cut}), want) << "cut " << cut;
  EXPECT_EQ(read_all(stream, std::vector<std::size_t>(stream.size(), 1)), want) << "one byte per read";
}

TEST(JsonRpc, ReadFailures) {
  struct Case {
    // `last` is the start of the final entry, which lets the last row leave the system's own
    // wording open. In the first row the leading space makes the line a header instead of a
    // message, so the blank line after it ends headers that name no length.
    std::string stream, last;
  } cases[] = {
      {" {\"a\":1}\n\n", "error: Missing Content-Length header in JSON-RPC message"},
      {"Content-Length: -3\n\n", "error: Invalid Content-Length header: invalid digit found in string"},
      {"Content-Length:\n\n", "error: Invalid Content-Length header: cannot parse integer from empty string"},
      {"Content-Length: 1 0\n\n", "error: Invalid Content-Length header: invalid digit found in string"},
      {"Content-Length: 99999999999999999999\n\n",
       "error: Invalid Content-Length header: number too large to fit in target type"},
      {"Content-Length: 10\n\n{}", "error: Failed to read JSON-RPC body: failed to fill whole buffer"},
      {"Content-Length: 2\n", "error: Unexpected EOF while reading JSON-RPC headers"},
      {"Content-Length: 99999999999\n\n", "error: Failed to read JSON-RPC body: "},
  };
  for (const auto& c : cases) {
    auto got = read_all(c.stream, {});
    ASSERT_FALSE(got.empty()) << c.stream;
    EXPECT_EQ(got.back().substr(0, c.last.size()), c.last) << c.stream;
  }
  EXPECT_TRUE(read_all("", {}).empty());
  EXPECT_TRUE(read_all("\n  \n", {}).empty()) << "the stream ends between messages";
}

// A message that is framed whole but is not JSON is skipped and noted once:
// the messages after it (a turn's end) still arrive.
TEST(JsonRpc, UnreadableMessagesAreSkippedAndReportedOnce) {
  // The first, third and fifth messages are unreadable: trailing text, an empty body and a bare
  // word. A lone surrogate is not among them; it is read as U+FFFD, and the proper pair becomes
  // one character.
  const std::string stream =
      "{\"a\":1} x\n"
      "{\"t\":\"cut \\ud83d\"}\n"
      "Content-Length: 0\n\n"
      "{\"t\":\"\\ud83d\\ude00\"}\n"
      "{nope}\n"
      "{\"id\":9,\"result\":null}\n";
  MessageReader reader(std::make_unique<PieceSource>(stream, std::vector<std::size_t>{}));
  std::vector<std::string> got;
  for (;;) {
    auto m = read_jsonrpc_message(reader);
    ASSERT_TRUE(m.ok()) << m.error();
    // An empty result is the end of the stream. Skipped messages never show up here, neither as an
    // error nor as an end.
    if (!*m) break;
    got.push_back((*m)->dump());
  }
  const std::vector<std::string> want = {"{\"t\":\"cut \xEF\xBF\xBD\"}", "{\"t\":\"\xF0\x9F\x98\x80\"}",
                                         "{\"id\":9,\"result\":null}"};
  EXPECT_EQ(got, want);
  const auto report = take_unreadable_report(reader, "The peer");
  // The report gives the count of three and the reason for the first one only. Taking it also
  // clears it.
  ASSERT_TRUE(report);
  EXPECT_EQ(report->rfind("The peer 发来 3 条无法读取的消息，已跳过。第一条："
                          "Failed to decode line-delimited JSON-RPC message: trailing characters",
                          0),
            0u)
      << *report;
  EXPECT_FALSE(take_unreadable_report(reader, "The peer")) << "reported once";
}

TEST(JsonRpc, LinesAreBoundedLikeBodies) {
  constexpr std::size_t kLimit = 1024 * 1024;
  // The text around the x's is 8 bytes, six before and two after, so the line is exactly `size`
  // bytes without its newline.
  const auto line_of = [](std::size_t size) { return "{\"a\":\"" + std::string(size - 8, 'x') + "\"}"; };
  const std::string too_long =
      "error: Failed to read JSON-RPC message: line exceeds the limit of 1048576 bytes";
  // The limit itself passes and one byte more fails; the newline is not counted. A line that never
  // ends, a header line and an announced body are held to the same limit.
  struct Case {
    std::string stream, last;
  } cases[] = {
      {line_of(kLimit) + "\n", line_of(kLimit)},
      {line_of(kLimit + 1) + "\n", too_long},
      {std::string(kLimit + 1, '{'), too_long},
      {"X-Padding: " + std::string(kLimit, 'h') + "\nContent-Length: 2\n\n{}", too_long},
      {"Content-Length: 1048577\n\n",
       "error: Failed to read JSON-RPC body: message of 1048577 bytes exceeds the limit of 1048576 bytes"},
  };
  for (const auto& c : cases) {
    auto got = read_all(c.stream, {}, kLimit);
    ASSERT_FALSE(got.empty()) << c.stream.substr(0, 40);
    EXPECT_EQ(got.back(), c.last) << c.stream.substr(0, 40);
  }
}

// A skipping reader reads past a line over its limit, at any piece size, and
// gives the next line; the lines it skipped are counted with their bytes.
TEST(JsonRpc, ASkippingReaderReadsPastLongLines) {
  constexpr std::size_t kLimit = 64;
  const std::string long_line(kLimit + 1, 'x');
  // `skipped_bytes` includes the newline: a line of 65 bytes counts as 66, which is `kLimit + 2`.
  // The last row has no newline, so it counts its 640 bytes alone. The 64 y's sit exactly at the
  // limit and are given even though the stream ends without a newline.
  struct Case {
    std::string stream;
    std::vector<std::string> lines;
    std::size_t skipped;
    std::uint64_t skipped_bytes;
  } cases[] = {
      {"a\n" + long_line + "\nb\n", {"a\n", "b\n"}, 1, kLimit + 2},
      {long_line + "\n" + long_line + "\n" + std::string(kLimit, 'y'),
       {std::string(kLimit, 'y')},
       2,
       2 * (kLimit + 2)},
      {"a\n" + std::string(10 * kLimit, 'z'), {"a\n"}, 1, 10 * kLimit},  // the stream ends inside it
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{8192}}) {
      // 10000 cuts are more than the longest stream needs, so the piece size holds to the end. At
      // 8192 a single piece can hold the whole stream.
      MessageReader reader(std::make_unique<PieceSource>(c.stream, std::vector<std::size_t>(10000, piece)),
                           kLimit, OverlongLine::Skip);
      std::vector<std::string> lines;
      for (;;) {
        auto line = reader.read_line();
        ASSERT_TRUE(line.ok()) << line.error();
        // A given line keeps its newline, so an empty string can only mean the end.
        if (line->empty()) break;
        lines.push_back(*line);
      }
      EXPECT_EQ(lines, c.lines) << c.stream.substr(0, 20) << " in pieces of " << piece;
      EXPECT_EQ(reader.skipped_lines(), c.skipped);
      EXPECT_EQ(reader.skipped_bytes(), c.skipped_bytes);
    }
  }
}

// A cutting reader gives a line over its limit as JSON with its long strings
// cut, says so for that line alone, and skips a line that stays too long.
TEST(JsonRpc, ACuttingReaderKeepsLongLinesAsJson) {
  constexpr std::size_t kLimit = 64;
  const std::string long_text(200, 'x');
  // The first line is long because of one string and can be shortened. The second is a 200-digit
  // number with no string to cut, so it has to be skipped. The third fits as it is.
  const std::string stream = R"({"path":"/w/a","content":")" + long_text + "\"}\n" + "[" +
                             std::string(200, '1') + "]\n" + R"({"next":1})" + "\n";
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{8192}}) {
    MessageReader reader(std::make_unique<PieceSource>(stream, std::vector<std::size_t>(10000, piece)),
                         kLimit, OverlongLine::Cut);
    auto cut = reader.read_line();
    ASSERT_TRUE(cut.ok()) << cut.error();
    EXPECT_TRUE(reader.last_line_cut());
    auto event = quarrow::records::parse_json_text(*cut);
    ASSERT_TRUE(event.ok()) << *cut;
    EXPECT_EQ((*event)["path"], "/w/a");
    // A quarter of the limit, 16 x's, is kept from the string, and a note opening with "[" follows
    // on a new line.
    EXPECT_TRUE((*event)["content"].get<std::string>().starts_with(std::string(kLimit / 4, 'x') + "\n["));
    // This one call passes over the number line and returns the third. The cut flag therefore goes
    // back to false, while the counters keep one cut and one skipped line.
    auto next = reader.read_line();
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(*next, R"({"next":1})"
                     "\n")
        << "in pieces of " << piece;
    EXPECT_FALSE(reader.last_line_cut());
    EXPECT_EQ(reader.cut_lines(), 1u);
    EXPECT_EQ(reader.skipped_lines(), 1u);
  }
}

TEST(JsonRpc, ARunawayLineStopsAtTheDefaultLimit) {
  // A peer that writes without ever ending its line.
  MessageReader reader(
      std::make_unique<FdSource>(quarrow::UniqueFd(::open("/dev/zero", O_RDONLY | O_CLOEXEC))));
  // /dev/zero never gives a newline or an end, so only the limit can stop this read. 268435456 is
  // 256 times 1024 times 1024.
  auto got = read_jsonrpc_message(reader);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "Failed to read JSON-RPC message: line exceeds the limit of 268435456 bytes");
}

TEST(JsonRpc, WritesWholeSortedLinesFromManyThreads) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto writer = make_stdin_writer(std::make_unique<FdSink>(quarrow::UniqueFd(fds[1])));
  auto counter = make_request_id_counter();
  EXPECT_EQ(*next_jsonrpc_request_id(counter), 1u);
  EXPECT_EQ(*next_jsonrpc_request_id(counter), 2u);
  EXPECT_EQ(*next_jsonrpc_request_id(counter), 3u);

  const std::string big(20000, 'x');  // larger than the pipe's atomic write size
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) ASSERT_TRUE(send_jsonrpc_request(writer, {{"z", t}, {"a", big}}).ok());
    });
  }
  // Twenty messages of about 20 kB are more than a pipe holds by default on Linux, so the writers
  // block until they are read. Reading has to come before the joins.
  MessageReader reader(std::make_unique<FdSource>(quarrow::UniqueFd(fds[0])));
  for (int n = 0; n < 20; ++n) {
    auto line = reader.read_line();
    ASSERT_TRUE(line.ok());
    ASSERT_EQ(line->substr(0, 6), "{\"a\":\"");
    // Besides the x's there are 15 bytes: six before them, eight for the closing quote and the
    // one-digit "z" member with its brace, and the newline. Pieces of two messages mixed together
    // would break this size or the start checked above.
    ASSERT_EQ(line->size(), big.size() + 15);
    ASSERT_EQ(line->back(), '\n');
  }
  for (auto& th : threads) th.join();
  writer.reset();
}

// With the read end closed, a write raises SIGPIPE, which by default would end the test program.
// Ignoring the signal turns it into the error checked here.
TEST(JsonRpc, SendToAClosedPipeFails) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  ::signal(SIGPIPE, SIG_IGN);
  auto writer = make_stdin_writer(std::make_unique<FdSink>(quarrow::UniqueFd(fds[1])));
  auto sent = send_jsonrpc_request(writer, {{"a", 1}});
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), "Broken pipe (os error 32)");
}

// Null and blank strings give no text, and other strings are trimmed. Other values become their
// JSON, indented by two spaces when they have members.
TEST(JsonRpc, ValueTexts) {
  EXPECT_EQ(json_value_text(nullptr), std::nullopt);
  EXPECT_EQ(json_value_text("   "), std::nullopt);
  EXPECT_EQ(json_value_text("  word \n"), "word");
  EXPECT_EQ(json_value_text(true), "true");
  EXPECT_EQ(json_value_text(Json::array()), "[]");
  EXPECT_EQ(json_value_text({{"k", 1}}), "{\n  \"k\": 1\n}");
}
