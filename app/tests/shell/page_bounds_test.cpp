// What one page may cost the real program: a page that stops reading while a
// terminal floods it is closed at its bound, a huge file on the asset route is
// streamed without being held while the page's other calls still answer, and a
// model chat sends its reply as deltas, stops when asked and ends at its body
// bound however long the provider streams.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "peers/peer_support.hpp"
#include "shell/headless_quarrow.hpp"
#include "shell/loopback_client.hpp"
#include "support/process_memory.hpp"
#include "support/programs.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace fs = std::filesystem;
using namespace quarrow_test::loopback;
using Clock = std::chrono::steady_clock;
using quarrow_test::PeakSampler;
using quarrow_test::resident_bytes;
using std::chrono::milliseconds;

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// An endpoint as /proc/net/tcp writes it: the address's four bytes in host order, then the port.
std::string proc_endpoint(const tcp::endpoint& at) {
  const auto bytes = at.address().to_v4().to_bytes();
  char text[16];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X:%04X", bytes[3], bytes[2], bytes[1], bytes[0],
                at.port());
  return text;
}

// The two ends of the page's connection, read while it is surely open: once
// the program resets it, the page's socket no longer knows its peer.
struct ConnectionEnds {
  std::string server, page;
};
ConnectionEnds ends_of(const Socket& ws) {
  return {proc_endpoint(ws.next_layer().remote_endpoint()), proc_endpoint(ws.next_layer().local_endpoint())};
}

// Whether the program closed its end of the page's connection: the row whose
// local end is the program's and whose remote end is the page's is gone or no
// longer ESTABLISHED ("01"). Both ends are matched: a row of another
// connection that reused the page's port would otherwise answer. A peer that
// reads nothing never sees the FIN, which waits behind the data it left unread.
bool server_closed(const ConnectionEnds& ends) {
  const auto& [server, page] = ends;
  std::istringstream table(quarrow_test::read_file("/proc/net/tcp"));
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream row(line);
    std::string slot, local, remote, state;
    row >> slot >> local >> remote >> state;
    if (local == server && remote == page) return state != "01";
  }
  return true;
}

class PageBounds : public ::testing::Test {
 public:
  void SetUp() override {
    for (const char* dir : {"home", "xdg", "data", "home/work"}) fs::create_directories(root / dir);
    before_start();
    quarrow = std::make_unique<quarrow_test::HeadlessQuarrow>(root);
    ASSERT_TRUE(quarrow->started()) << "quarrow did not start";
    // The test holds the data folder, so it makes its pages' credentials as the program does.
    secret = quarrow_test::read_file((root / "data" / "shell-secret").string());
    while (!secret.empty() && secret.back() == '\n') secret.pop_back();
  }

  virtual void before_start() {}

  std::unique_ptr<Socket> page() {
    json welcome;
    auto ws = open_page_ws(ioc, quarrow->host(), {{"Origin", "http://" + quarrow->host()}}, secret, &welcome);
    if (ws) token = welcome["welcome"]["assetToken"];
    return ws;
  }
  int send(Socket& ws, const std::string& cmd, json args) {
    const int id = next_id++;
    send_json(ws, {{"id", id}, {"cmd", cmd}, {"args", std::move(args)}});
    return id;
  }
  json call(Socket& ws, const std::string& cmd, json args) {
    const int id = send(ws, cmd, std::move(args));
    for (;;) {
      json msg = read_json(ws);
      if (msg.contains("id") && msg["id"] == id) return msg;
    }
  }
  json type(Socket& ws, const std::string& text) {
    return call(ws, "write_pty_input", {{"request", {{"terminalTabId", "tab-1"}, {"data", text}}}});
  }

  quarrow_test::TempDir scratch{"quarrow-page-bounds"};
  fs::path root = scratch.path();
  std::unique_ptr<quarrow_test::HeadlessQuarrow> quarrow;
  std::string secret, token;
  net::io_context ioc;
  int next_id = 1;
};

TEST_F(PageBounds, APageThatStopsReadingIsClosedAtItsBoundWhileATerminalFloodsIt) {
  auto stalled = page();
  ASSERT_NE(stalled, nullptr);
  json opened =
      call(*stalled, "ensure_pty_session",
           {{"request",
             {{"terminalTabId", "tab-1"}, {"cwd", (root / "home").string()}, {"cols", 80}, {"rows", 24}}}});
  ASSERT_TRUE(opened.contains("result")) << opened.dump();
  ASSERT_TRUE(type(*stalled, "yes\n").contains("result"));
  const ConnectionEnds stalled_ends = ends_of(*stalled);

  // From here the page reads nothing, as a frozen tab would.
  PeakSampler sampler(quarrow->pid());
  // It is waited for as long as a write may take (30 s), then left to its bound.
  const bool closed =
      quarrow_test::wait_until([&] { return server_closed(stalled_ends); }, std::chrono::seconds(90));
  // Past the close, the flood goes on to nobody for a while.
  const auto flooding_until = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < flooding_until) std::this_thread::sleep_for(milliseconds(100));
  const std::size_t peak = sampler.stop();
  EXPECT_TRUE(closed) << "the stalled page's socket is still open";
  EXPECT_LT(peak, 200 * kMiB) << "peak " << peak / kMiB << " MiB";

  // Another page is served at once and stops the flood; the stalled one reads
  // its backlog and then the end of the connection.
  auto fresh = page();
  ASSERT_NE(fresh, nullptr);
  const auto asked = Clock::now();
  EXPECT_TRUE(call(*fresh, "get_settings", json::object()).contains("result"));
  // Held behind the stalled page, the call would wait as long as it stalls.
  EXPECT_LT(Clock::now() - asked, quarrow_test::kVerdictWait);
  EXPECT_TRUE(type(*fresh, "\x03").contains("result"));

  const Drained drained = drain(*stalled, 256 * kMiB, std::chrono::seconds(60));
  EXPECT_FALSE(drained.timed_out) << "the stalled socket neither carried events nor ended for a minute";
  EXPECT_TRUE(drained.ended) << "the stalled socket still carried events after " << drained.bytes / kMiB
                             << " MiB";
  EXPECT_LT(drained.bytes, 64 * kMiB);
}

// What a page hears of tab-1 until "done" shows or its socket ends: the Qs among it.
struct Heard {
  std::size_t qs = 0;
  bool done = false, ended = false;
};
Heard hear_terminal(Socket& ws) {
  Heard heard;
  std::string tail;
  while (!heard.done) {
    json msg;
    try {
      msg = read_json(ws);
    } catch (const std::exception&) {
      heard.ended = true;
      break;
    }
    if (msg.value("event", "") != "pty-output" || msg["payload"]["terminalTabId"] != "tab-1") continue;
    const std::string data = msg["payload"]["data"].get<std::string>();
    heard.qs += static_cast<std::size_t>(std::count(data.begin(), data.end(), 'Q'));
    tail += data;
    heard.done = tail.find("done") != std::string::npos;
    if (tail.size() > 3) tail.erase(0, tail.size() - 3);  // a "done" split across pieces
  }
  return heard;
}

// Two pages show one terminal and one stops reading: the other is sent every byte the terminal
// prints while the stopped one is behind, and the stopped one, read again, gets the rest, or,
// closed at its bound, the terminal's kept output to its end. (How long either takes is a
// benchmark's question; here what each page is sent.)
TEST_F(PageBounds, APageThatStopsReadingHoldsNoOtherPageShowingTheSameTerminal) {
  auto stopped = page();
  auto awake = page();
  ASSERT_NE(stopped, nullptr);
  ASSERT_NE(awake, nullptr);
  const json request = {
      {"request",
       {{"terminalTabId", "tab-1"}, {"cwd", (root / "home").string()}, {"cols", 80}, {"rows", 24}}}};
  ASSERT_TRUE(call(*stopped, "ensure_pty_session", request).contains("result"));
  ASSERT_TRUE(call(*awake, "ensure_pty_session", request).contains("result"));

  // From here `stopped` reads nothing. Neither the echo of the command nor the prompt holds a Q or "done".
  constexpr std::size_t kPrinted = 10'000'000;
  // Sent without waiting for its answer, which output may overtake.
  send(
      *awake, "write_pty_input",
      {{"request",
        {{"terminalTabId", "tab-1"},
         {"data", "head -c " + std::to_string(kPrinted) + " /dev/zero | tr '\\0' '\\121'; echo do''ne\n"}}}});
  const Heard heard = hear_terminal(*awake);
  EXPECT_TRUE(heard.done && !heard.ended);
  EXPECT_EQ(heard.qs, kPrinted);

  const Heard caught_up = hear_terminal(*stopped);
  if (caught_up.done) {
    EXPECT_EQ(caught_up.qs, kPrinted);
  } else {
    // Closed at its bound: a page that comes back attaches to the output kept to the end.
    EXPECT_TRUE(caught_up.ended);
    auto again = page();
    ASSERT_NE(again, nullptr);
    const json attached = call(*again, "ensure_pty_session", request);
    ASSERT_TRUE(attached.contains("result")) << attached.dump().substr(0, 200);
    EXPECT_NE(attached["result"]["output"].get<std::string>().find("done"), std::string::npos);
  }
}

// Reads the body of GET `target` a piece at a time: its size, first and last bytes.
struct Streamed {
  unsigned status = 0;
  std::uint64_t size = 0;
  std::string head, tail;
};

// `arrived`, when given, follows the body's bytes as they come.
Streamed stream_get(const std::string& host, const std::string& target,
                    std::atomic<std::uint64_t>* arrived = nullptr) {
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.connect(endpoint_of(host));
  http::request<http::empty_body> req{http::verb::get, target, 11};
  req.set(http::field::host, host);
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response_parser<http::buffer_body> parser;
  parser.body_limit(boost::none);
  http::read_header(stream, buffer, parser);
  Streamed out{parser.get().result_int(), 0, {}, {}};
  std::vector<char> piece(1 << 20);
  while (!parser.is_done()) {
    parser.get().body().data = piece.data();
    parser.get().body().size = piece.size();
    beast::error_code ec;
    http::read(stream, buffer, parser, ec);
    if (ec && ec != http::error::need_buffer) break;
    const std::size_t got = piece.size() - parser.get().body().size;
    if (out.head.size() < 8) out.head.append(piece.data(), std::min<std::size_t>(got, 8 - out.head.size()));
    out.tail.append(piece.data(), got);
    if (out.tail.size() > 8) out.tail.erase(0, out.tail.size() - 8);
    out.size += got;
    if (arrived) *arrived = out.size;
  }
  return out;
}

TEST_F(PageBounds, AHugeImageIsStreamedWithoutBeingHeldAndOtherCallsStillAnswer) {
  const fs::path skills = root / "home" / ".claude" / "skills";
  fs::create_directories(skills);
  const fs::path image = skills / "huge.png";
  constexpr std::uint64_t kSize = 1536ull * kMiB;
  {
    int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "\x89PNG\r\n\x1a\n", 8, 0), 8);
    ASSERT_EQ(::pwrite(fd, "THE--END", 8, static_cast<off_t>(kSize - 8)), 8);  // sparse between
    ::close(fd);
  }
  auto ws = page();
  ASSERT_NE(ws, nullptr);
  // Answered once the program's store is open, which is when it knows its roots.
  ASSERT_TRUE(call(*ws, "get_settings", json::object()).contains("result"));

  PeakSampler sampler(quarrow->pid());
  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> arrived{0};
  Streamed got;
  std::thread reader([&] {
    got = stream_get(quarrow->host(), asset_target(image.string()) + "?t=" + token, &arrived);
    done = true;
  });
  // While the file goes out, settings still answer: a call asked once the
  // first bytes came is answered before half of them did. A socket thread
  // busy with the file would hold every call until the transfer ends.
  int answered = 0;
  int answered_early = 0;
  while (!done) {
    const std::uint64_t asked_at = arrived;
    EXPECT_TRUE(call(*ws, "get_settings", json::object()).contains("result"));
    ++answered;
    if (asked_at > 0 && arrived < kSize / 2) ++answered_early;
  }
  reader.join();
  const std::size_t peak = sampler.stop();

  EXPECT_EQ(got.status, 200u);
  EXPECT_EQ(got.size, kSize);
  EXPECT_EQ(got.head, std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(got.tail, "THE--END");
  EXPECT_LT(peak, 100 * kMiB) << "peak " << peak / kMiB << " MiB";
  EXPECT_GT(answered_early, 0) << answered << " calls during the transfer, none in its first half";
}

// The program with a Claude provider at the fake model server, which the test scripts.
class ModelChatBounds : public PageBounds {
 public:
  void before_start() override {
    auto started = quarrow_test::peers::FakeModels::start();
    ASSERT_TRUE(started.ok()) << started.error();
    models = std::move(*started);
    json settings = {
        {"cliPaths", {{"codex", "auto"}, {"claude", "auto"}, {"gemini", "auto"}}},
        {"projectRoot", (root / "home" / "work").string()},
        {"maxTurnsPerAgent", 50},
        {"maxOutputCharsPerTurn", 100000},
        {"processTimeoutMs", 300000},
        {"claudeProviders", {{{"id", "cl"}, {"baseUrl", models->base_url() + "/v1"}, {"apiKey", "sk-cl"}}}}};
    quarrow_test::write_file((root / "data" / "settings.json").string(), settings.dump());
  }

  // Sends a chat on stream "s1"; the answer comes later.
  int send_chat(Socket& ws) {
    json request = {
        {"selection", {{"serviceType", "claude"}, {"providerId", "cl"}, {"modelId", "claude-a"}}},
        {"messages",
         {{{"id", "u1"}, {"role", "user"}, {"content", "Hi"}, {"timestamp", "2026-01-01T00:00:00Z"}}}},
        {"streamId", "s1"}};
    return send(ws, "send_api_chat_message", {{"request", std::move(request)}});
  }

  // What came over the socket up to the answer to `id`; `on_event` sees each
  // stream event as it comes.
  struct Heard {
    json answer;
    std::size_t event_bytes = 0;
    std::string joined;  // the chunks of the stream's events, in order
    std::vector<json> finals;
  };
  Heard listen(Socket& ws, int id, const std::function<void(const Heard&)>& on_event = {}) {
    Heard heard;
    for (;;) {
      beast::flat_buffer buffer;
      ws.read(buffer);
      const std::string text = beast::buffers_to_string(buffer.data());
      json msg = json::parse(text);
      if (msg.contains("id") && msg["id"] == id) {
        heard.answer = std::move(msg);
        return heard;
      }
      if (msg.value("event", "") != "api-chat-stream") continue;
      heard.event_bytes += text.size();
      const json& payload = msg["payload"];
      if (payload["done"] == true) heard.finals.push_back(payload);
      heard.joined += payload["chunk"].get<std::string>();
      if (on_event) on_event(heard);
    }
  }

  std::unique_ptr<quarrow_test::peers::FakeModels> models;
};

TEST_F(ModelChatBounds, AReplyGoesOutAsItsDeltasAndThePageJoinsThemToTheReply) {
  // 20 KB in 2,000 pieces: each event carrying the reply so far made 20 MB.
  json deltas = json::array();
  for (int i = 0; i < 2000; ++i) deltas.push_back(std::string("word") + std::to_string(i % 10) + "     ");
  models->set_script({{"anthropic", {{{"deltas", deltas}}}}});
  auto ws = page();
  ASSERT_NE(ws, nullptr);
  Heard heard = listen(*ws, send_chat(*ws));
  ASSERT_TRUE(heard.answer.contains("result")) << heard.answer.dump();
  const std::string content = heard.answer["result"]["message"]["content"];
  EXPECT_EQ(content.size(), 2000u * 10 - 5);  // the trailing blanks are trimmed
  EXPECT_EQ(heard.joined.substr(0, content.size()), content);
  ASSERT_EQ(heard.finals.size(), 1u);
  EXPECT_EQ(heard.finals[0]["content"], content);
  EXPECT_LT(heard.event_bytes, 1u << 20) << heard.event_bytes << " bytes of events";
}

TEST_F(ModelChatBounds, AnEndlessReplyStopsWhenAskedAndKeepsWhatCame) {
  models->set_script(
      {{"anthropic", {{{"deltas", {std::string(1000, 'x')}}, {"endless", true}, {"delta_interval_ms", 1}}}}});
  auto ws = page();
  ASSERT_NE(ws, nullptr);
  const int chat = send_chat(*ws);
  PeakSampler sampler(quarrow->pid());
  bool asked = false;
  Heard heard = listen(*ws, chat, [&](const Heard& so_far) {
    // Once a megabyte came, the page asks to stop (its answer is passed over).
    if (so_far.joined.size() < kMiB || asked) return;
    asked = true;
    send(*ws, "stop_api_chat_message", {{"streamId", "s1"}});
  });
  const std::size_t peak = sampler.stop();
  ASSERT_TRUE(asked);
  // Not stopped, the reply would run on to the reply bound of 32 MiB and end
  // in its error; stopped, it ends as a reply far short of it.
  ASSERT_TRUE(heard.answer.contains("result")) << heard.answer.dump().substr(0, 400);
  const std::string content = heard.answer["result"]["message"]["content"];
  EXPECT_GE(content.size(), kMiB);
  EXPECT_LT(content.size(), 16 * kMiB) << "the stop came late";
  EXPECT_EQ(content, heard.joined);
  EXPECT_LT(peak, 300 * kMiB) << "peak " << peak / kMiB << " MiB";
  // Nothing runs under that stream any more.
  EXPECT_EQ(call(*ws, "stop_api_chat_message", {{"streamId", "s1"}})["result"], false);
}

TEST_F(ModelChatBounds, AnEndlessReplyEndsAtTheBodyBoundWithLittleMemory) {
  // Paced at about 16 MB/s: unpaced, the fake server outran a test reader that a
  // busy machine held back, and the program closed the page at its own bound
  // before the reply reached the body bound.
  models->set_script(
      {{"anthropic",
        {{{"deltas", {std::string(16000, 'y')}}, {"endless", true}, {"delta_interval_ms", 1}}}}});
  auto ws = page();
  ASSERT_NE(ws, nullptr);
  PeakSampler sampler(quarrow->pid());
  Heard heard = listen(*ws, send_chat(*ws));
  const std::size_t peak = sampler.stop();
  ASSERT_TRUE(heard.answer.contains("error")) << heard.answer.dump().substr(0, 400);
  EXPECT_NE(heard.answer["error"].get<std::string>().find("larger than 32 MiB"), std::string::npos)
      << heard.answer["error"];
  EXPECT_GT(heard.joined.size(), 30 * kMiB);
  EXPECT_LT(heard.event_bytes, 40 * kMiB);
  EXPECT_LT(peak, 300 * kMiB) << "peak " << peak / kMiB << " MiB";
}

}  // namespace
