// Connections from anyone on the machine that never show the asset token or the
// launch key: they are few and short-lived, a failing accept does not spin, and
// the page, its terminals and its saves go on working while they sit.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.hpp"
#include "shell/headless_quarrow.hpp"
#include "shell/loopback_client.hpp"
#include "shell/loopback_server.hpp"
#include "shell/page_assets.hpp"
#include "support/programs.hpp"
#include "support/temp_dir.hpp"
#include "support/time_bound.hpp"
#include "support/wait.hpp"

namespace fs = std::filesystem;
using quarrow_test::half_of;
using namespace std::chrono_literals;
using namespace quarrow::shell;
using namespace quarrow_test::loopback;
using quarrow::UniqueFd;

namespace {

// Success means only that the kernel finished the handshake, which it can do before the server
// accepts. A valid descriptor therefore does not show that the server took the connection; on
// failure the result is empty.
UniqueFd connect_to(const std::string& host) {
  tcp::endpoint at = endpoint_of(host);
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fd;
  if (::connect(fd.get(), at.data(), static_cast<socklen_t>(at.size())) != 0) return UniqueFd();
  return fd;
}

// Open while the server neither closed nor reset it; what it sent waits unread.
bool still_open(int fd) {
  char byte;
  // MSG_PEEK leaves the byte queued, so a later read_reply still gets its answer whole.
  // MSG_DONTWAIT turns an idle connection into EAGAIN instead of a wait.
  ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  // An orderly close gives 0 and a reset gives another errno; both count as closed. Unread bytes
  // hide a close that follows them, so read the answer off before waiting for the close.
  return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}
bool closed_within(int fd, std::chrono::milliseconds limit) {
  return quarrow_test::wait_until([&] { return !still_open(fd); }, limit);
}

// MSG_NOSIGNAL turns a write to a closed connection into a failed send; SIGPIPE would end the
// whole test program. A partial send counts as failure too, and true means only that the kernel
// took the bytes.
bool send_text(int fd, const std::string& text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// No Connection header is sent, so HTTP/1.1 keeps the connection open after the answer. The tests
// rely on that to watch the same descriptor and to send a second request on it.
std::string request(const std::string& host, const std::string& target,
                    std::map<std::string, std::string> headers = {}) {
  std::string text = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
  for (auto& [k, v] : headers) text += k + ": " + v + "\r\n";
  return text + "\r\n";
}

// One answer read off `fd` within `limit` (status 0 when none came whole).
Reply read_reply(int fd, std::chrono::milliseconds limit) {
  // One end time covers the whole answer: each pass polls only for what is left of it, so an
  // answer that trickles in cannot stretch the limit.
  const auto until = std::chrono::steady_clock::now() + limit;
  std::string data;
  std::size_t body_at = std::string::npos, length = 0;
  // Runs until the blank line is found and the body is complete: with the body starting at byte
  // 100 and a length of 20, it stops once 120 bytes are in.
  while (body_at == std::string::npos || data.size() < body_at + length) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    // The check on `left` comes before poll because a negative timeout would make poll wait for
    // ever.
    if (left <= 0ms || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
    char chunk[65536];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return {};
    data.append(chunk, static_cast<std::size_t>(n));
    // The search covers all data so far, not just the new chunk, so a blank line split over two
    // reads is still found.
    if (body_at == std::string::npos && (body_at = data.find("\r\n\r\n")) != std::string::npos) {
      body_at += 4;
      auto at = data.find("Content-Length: ");
      // "Content-Length: " is 16 characters long, and stoul stops at the line's end. A missing
      // header gives npos, which is not below body_at, so the length is 0; a match inside the body
      // is ruled out the same way.
      length = at < body_at ? std::stoul(data.substr(at + 16)) : 0;
    }
  }
  Reply out;
  // "HTTP/1.1 " takes 9 characters, so the three digits of the status start at offset 9.
  out.status = static_cast<unsigned>(std::stoul(data.substr(9, 3)));
  std::size_t line = data.find("\r\n") + 2;
  // After the last header `line` stands on the blank line, at body_at - 2, and the loop ends.
  // Names keep the case they were sent in, and a repeated field keeps its last value.
  while (line + 2 < body_at) {
    std::size_t end = data.find("\r\n", line);
    std::string field = data.substr(line, end - line);
    auto colon = field.find(": ");
    if (colon != std::string::npos) out.headers[field.substr(0, colon)] = field.substr(colon + 2);
    line = end + 2;
  }
  out.body = data.substr(body_at, length);
  return out;
}

// A GET on a connection of its own, answered within `limit` or not at all.
Reply get_within(const std::string& host, const std::string& target,
                 std::map<std::string, std::string> headers, std::chrono::milliseconds limit) {
  // The descriptor closes on return, so the server sees this connection go after each call.
  // `limit` bounds the wait for the answer, not the connect.
  UniqueFd fd = connect_to(host);
  if (!fd || !send_text(fd.get(), request(host, target, std::move(headers)))) return {};
  return read_reply(fd.get(), limit);
}

// The span only points into `s`, which must outlive it unchanged.
std::span<const unsigned char> as_bytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Runs the server inside the test process. Each test calls start itself, since the limits under
// test differ, and start proves the secret over a web socket once to learn the asset token that
// later plain requests show.
class StrangerServer : public ::testing::Test {
 protected:
  void start(std::size_t strangers, std::chrono::milliseconds deadline, std::size_t connections = 0) {
    packed_ = {gzip_text("<!doctype html><html><head></head><body></body></html>"),
               gzip_text("window.__QUARROW_SHELL__ = {};")};
    // packed_ is filled first because these spans point into its strings; refilling it later would
    // leave them dangling.
    assets_ = {{"/index.html", as_bytes(packed_[0]), 0}, {"/__quarrow/bridge.js", as_bytes(packed_[1]), 0}};
    ServerOptions options;
    options.address = "127.0.0.1";
    options.secret = kSecret;
    options.ticket = kTicket;
    options.assets = assets_;
    options.stranger_limit = strangers;
    options.stranger_deadline = deadline;
    options.connection_limit = connections;
    // The handler answers every command alike. The inner quotes belong to the value, which is JSON
    // text, so the page reads the string "pong".
    auto started = LoopbackServer::start(
        options, [](const std::string&, nlohmann::json, quarrow::AnswerOnce a) { a.resolve("\"pong\""); });
    ASSERT_TRUE(started.ok()) << started.error();
    // Kept before the assertions that follow, so that TearDown stops the server even when one of
    // them leaves start early.
    server_ = *started;
    host_ = "127.0.0.1:" + std::to_string(server_->port());
    net::io_context ioc;
    json welcome;
    // The socket is a temporary that goes with this statement; only the welcome message is kept,
    // for its token.
    ASSERT_NE(open_page_ws(ioc, host_, {{"Origin", "http://" + host_}}, kSecret, &welcome), nullptr);
    token_ = welcome["welcome"]["assetToken"];
  }
  void TearDown() override {
    if (server_) server_->stop();
  }
  // A connection that showed the asset token and read the answer (no file is there).
  UniqueFd known_connection() {
    UniqueFd fd = connect_to(host_);
    EXPECT_TRUE(send_text(fd.get(), request(host_, "/__quarrow/asset/x?t=" + token_, {})));
    EXPECT_EQ(read_reply(fd.get(), 5s).status, 403u);
    return fd;
  }

  std::vector<std::string> packed_;
  std::vector<PageAsset> assets_;
  std::shared_ptr<LoopbackServer> server_;
  std::string host_, token_;
};

// Five of the seven cases stay strangers, one more than the limit of 4, so these can go by the
// limit or by the deadline. The two that show a valid token or key must survive both.
TEST_F(StrangerServer, OnlyConnectionsThatShowedTheSecretOutliveTheStrangerLimitAndDeadline) {
  start(4, 1500ms);
  struct Case {
    const char* what;
    std::function<void(int fd)> act;
    bool stays;
  };
  const std::string host = host_, token = token_;
  // Builds a step that sends one request and also takes its answer off the socket, so that a later
  // still_open sees a close and not leftover bytes.
  auto asks = [host](std::string target, std::map<std::string, std::string> headers, unsigned status) {
    return [=](int fd) {
      ASSERT_TRUE(send_text(fd, request(host, target, headers)));
      EXPECT_EQ(read_reply(fd, 5s).status, status) << target;
    };
  };
  // The status does not tell the token cases apart: a wrong token gets 403, and so does the right
  // one, as no such file exists. Only whether the connection stays open shows the difference.
  const std::vector<Case> cases = {
      {"sends nothing", [](int) {}, false},
      {"sends half a request", [](int fd) { ASSERT_TRUE(send_text(fd, "GET / HTTP/1.1\r\nHo")); }, false},
      {"loads the page", asks("/", {}, 200), false},
      {"offers a wrong key", asks("/?key=" + std::string(32, '0'), {}, 403), false},
      {"offers a wrong token", asks("/__quarrow/asset/x?t=" + std::string(64, '0'), {}, 403), false},
      {"shows the asset token", asks("/__quarrow/asset/x?t=" + token, {}, 403), true},
      {"opens the launch address", asks(std::string("/?key=") + kTicket, {}, 200), true},
  };
  std::vector<UniqueFd> fds;
  for (const auto& c : cases) {
    fds.push_back(connect_to(host_));
    ASSERT_TRUE(fds.back()) << c.what;
    c.act(fds.back().get());
  }
  net::io_context ioc;
  auto page = open_page_ws(ioc, host_, {{"Origin", "http://" + host_}});
  ASSERT_NE(page, nullptr);

  // More strangers than the limit, then the deadline: every stranger goes.
  std::vector<UniqueFd> idle;
  for (int i = 0; i < 6; ++i) idle.push_back(connect_to(host_));
  // Six against a limit of 4 push out the older ones, and the last four have only the deadline to
  // end them. The cases were opened earlier, so by then their deadline has passed as well.
  for (auto& fd : idle) EXPECT_TRUE(closed_within(fd.get(), quarrow_test::kVerdictWait));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (!cases[i].stays) {
      EXPECT_TRUE(closed_within(fds[i].get(), quarrow_test::kVerdictWait)) << cases[i].what;
      continue;
    }
    EXPECT_TRUE(still_open(fds[i].get())) << cases[i].what;
    // Still served, the secret not needed again on this connection.
    ASSERT_TRUE(send_text(fds[i].get(), request(host_, "/")));
    EXPECT_EQ(read_reply(fds[i].get(), 5s).status, 200u) << cases[i].what;
  }
  send_json(*page, {{"id", 1}, {"cmd", "ping"}, {"args", json::object()}});
  EXPECT_EQ(read_answer(*page)["result"], "pong");
}

// The deadline of 60 s is far longer than the waits here, so a close seen within half of it can
// come only from the limit of 4.
TEST_F(StrangerServer, TheOldestStrangerMakesRoomSoThePageGetsInWhileStrangersSit) {
  constexpr auto kDeadline = 60s;
  start(4, kDeadline);
  std::vector<UniqueFd> strangers;
  for (int i = 0; i < 5; ++i) strangers.push_back(connect_to(host_));
  // Long before the deadline, the fifth closed the first.
  EXPECT_TRUE(closed_within(strangers.front().get(), half_of(kDeadline)));
  // Exactly one stranger made room for the fifth; the others must not be dropped with it.
  for (std::size_t i = 1; i < strangers.size(); ++i) EXPECT_TRUE(still_open(strangers[i].get())) << i;

  // Not let in before a stranger's deadline, the page would wait for it.
  auto began = std::chrono::steady_clock::now();
  Reply page = get_within(host_, "/", {}, half_of(kDeadline));
  EXPECT_EQ(page.status, 200u);
  EXPECT_LT(std::chrono::steady_clock::now() - began, half_of(kDeadline));
  Reply entry = get_within(host_, std::string("/?key=") + kTicket, {}, 5s);
  EXPECT_EQ(entry.status, 200u);
}

TEST_F(StrangerServer, ARequestDrippedByteByByteIsCutAtTheDeadline) {
  start(32, 1s);
  UniqueFd fd = connect_to(host_);
  const std::string text = request(host_, "/");
  // A byte every half second: sent whole, the request would take this long.
  constexpr auto kByte = 500ms;
  // With a five-digit port the request is 41 bytes, so sending it whole takes 20.5 s. The bytes
  // come at half the deadline's length, so a deadline that started anew with each byte would never
  // cut it; one counted from the start does so after about 1 s.
  const auto whole = kByte * text.size();
  auto began = std::chrono::steady_clock::now();
  bool cut = false;
  for (std::size_t i = 0; i < text.size() && !cut; ++i) {
    // closed_within is also the pause between bytes: it waits up to kByte and returns early once
    // the server closes.
    cut = !send_text(fd.get(), text.substr(i, 1)) || closed_within(fd.get(), kByte);
  }
  EXPECT_TRUE(cut || closed_within(fd.get(), 5s));
  EXPECT_LT(std::chrono::steady_clock::now() - began, half_of(whole)) << "the deadline of 1 s cut it";
}

TEST_F(StrangerServer, AFullServerClosesNewConnectionsAndTakesThemAgainOnceOneGoes) {
  // The stranger limit of 32 and the 60 s deadline stay out of reach, so the connection limit of 3
  // is what closes the fourth connection.
  start(32, 60s, 3);
  std::vector<UniqueFd> known;
  for (int i = 0; i < 3; ++i) known.push_back(known_connection());
  UniqueFd refused = connect_to(host_);
  EXPECT_TRUE(closed_within(refused.get(), quarrow_test::kVerdictWait));
  for (auto& fd : known) EXPECT_TRUE(still_open(fd.get()));
  // Closes one known connection. The server notices that in its own time, so the request below is
  // tried anew until it is served.
  known.pop_back();
  EXPECT_TRUE(quarrow_test::wait_until([&] { return get_within(host_, "/", {}, 2s).status == 200u; }));
}

// CPU time the process spent so far, in clock ticks.
long cpu_ticks(pid_t pid) {
  std::string stat = quarrow_test::read_file("/proc/" + std::to_string(pid) + "/stat");
  // The process name stands in parentheses and may itself hold spaces or a ')', so the fields are
  // counted from the last one.
  auto after_name = stat.rfind(')');
  if (after_name == std::string::npos) return -1;
  std::istringstream fields(stat.substr(after_name + 2));
  std::string skip;
  // The stream starts at field 3, the state; skipping fields 3 to 13 leaves utime (14) and stime
  // (15) next.
  for (int i = 3; i < 14; ++i) fields >> skip;
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  return utime + stime;
}
long ticks_in(std::chrono::milliseconds span) { return sysconf(_SC_CLK_TCK) * span.count() / 1000; }

TEST(StrangerConnections, OutOfDescriptorsTheServerNeitherSpinsNorStaysDeaf) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::close(ready[0]);
    // Set before the server starts and in the child only, so the test itself keeps enough
    // descriptors for its 150 connections.
    rlimit low{64, 64};
    ::setrlimit(RLIMIT_NOFILE, &low);
    ServerOptions options;
    options.address = "127.0.0.1";
    options.secret = kSecret;
    options.stranger_limit = 1000;  // the descriptors run out first
    options.connection_limit = 1000;
    options.stranger_deadline = 60s;
    auto started = LoopbackServer::start(options, nullptr);
    // Port 0 tells the parent that the server did not start.
    std::uint16_t port = started ? (*started)->port() : 0;
    (void)!::write(ready[1], &port, sizeof port);
    // The child must never return into the test framework, which would run the rest of the tests a
    // second time; Reap ends it.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  std::uint16_t port = 0;
  // The parent's own write end is closed by now, so a child that died early gives end of file here
  // instead of a read that never returns.
  bool told = ::read(ready[0], &port, sizeof port) == sizeof port;
  ::close(ready[0]);
  // Ends the child on every way out of the test, failed assertions included. The kill comes first,
  // since waitpid alone would wait for ever on a child that only pauses.
  struct Reap {
    pid_t pid;
    ~Reap() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reap{pid};
  ASSERT_TRUE(told && port != 0);
  const std::string host = "127.0.0.1:" + std::to_string(port);

  std::vector<UniqueFd> idle;
  for (int i = 0; i < 150; ++i) idle.push_back(connect_to(host));
  // Held to the limit, the rest dropped one by one as the spare descriptor allows.
  EXPECT_TRUE(closed_within(idle.back().get(), 30s));
  // A spinning accept takes the core it runs on for the whole span.
  constexpr auto kSpan = 2s;
  long before = cpu_ticks(pid);
  std::this_thread::sleep_for(kSpan);  // the span measured, not a wait for a condition
  long spent = cpu_ticks(pid) - before;
  // At 100 ticks a second the span holds 200 ticks and the bound is 40, while a spinning thread
  // would use close to 200.
  EXPECT_LT(spent, ticks_in(kSpan) / 5) << "ticks in 2 s: " << spent;

  idle.clear();
  // The options held no assets, so 404 is the proper answer for "/" and proves that the server
  // accepts and serves again.
  EXPECT_TRUE(quarrow_test::wait_until([&] { return get_within(host, "/", {}, 2s).status == 404u; }));
}

// Kills the program when a step hangs, so a blocked read fails instead of
// holding the test.
class Watchdog {
 public:
  Watchdog(pid_t pid, std::chrono::seconds limit)
      : thread_([pid, limit](std::stop_token stop) {
          std::mutex mu;
          std::condition_variable_any cv;
          std::unique_lock lock(mu);
          // Nobody notifies and the predicate is constantly false, so the wait ends by the limit
          // or by a stop. The stop check tells these apart: the jthread's destructor requests a
          // stop and joins, and then nothing is killed.
          if (!cv.wait_for(lock, stop, limit, [] { return false; }) && !stop.stop_requested())
            ::kill(pid, SIGKILL);
        }) {}

 private:
  std::jthread thread_;
};

TEST(StrangerConnections, TwoThousandIdleStrangersLeaveThePageTerminalsAndSavesWorking) {
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  if (own.rlim_max != RLIM_INFINITY && own.rlim_max < 2300)
    GTEST_SKIP() << "this test needs 2,300 descriptors; the hard limit here is " << own.rlim_max;
  rlimit raised = own;
  // Only the soft limit changes: a hard limit of 3000 gives 3000, and one of 1048576 gives 65536.
  // With the hard limit untouched, Restore needs no privilege to put the old value back for later
  // tests.
  raised.rlim_cur = own.rlim_max == RLIM_INFINITY ? 4096 : std::min<rlim_t>(own.rlim_max, 65536);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
  struct Restore {
    rlimit was;
    ~Restore() { ::setrlimit(RLIMIT_NOFILE, &was); }
  } restore{own};

  // A hard limit above 1024 that this process may hand down.
  const rlim_t higher = own.rlim_max == RLIM_INFINITY ? 8192 : std::min<rlim_t>(own.rlim_max, 8192);
  // `start` is the soft and hard limit the program is launched with, `in_force` the soft limit it
  // must then run with: from 1024 under 8192 it has to raise itself to 8192.
  const struct {
    const char* what;
    rlimit start;
    rlim_t in_force;
  } cases[] = {
      {"a desktop's 1024 under a higher hard limit", {1024, higher}, higher},
      {"1024 and no more", {1024, 1024}, 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    quarrow_test::TempDir scratch("quarrow-strangers");
    fs::path root = scratch.path();
    fs::create_directories(root / "work");
    quarrow_test::HeadlessQuarrow quarrow(root, {"--headless"}, c.start);
    ASSERT_TRUE(quarrow.started()) << "quarrow did not start";
    // Declared after `quarrow`, so it is destroyed first and cannot fire at a pid that has already
    // been reaped.
    Watchdog watchdog(quarrow.pid(), 120s);
    const std::string host = quarrow.host();
    const std::string key = quarrow.url().substr(quarrow.url().find("?key=") + 5);
    std::string limits = quarrow_test::read_file("/proc/" + std::to_string(quarrow.pid()) + "/limits");
    // The first number after the name is the soft limit. The trailing space keeps 1024 from
    // matching a longer number such as 10240.
    EXPECT_NE(limits.find("Max open files            " + std::to_string(c.in_force) + " "), std::string::npos)
        << limits;

    std::vector<UniqueFd> strangers;
    for (int i = 0; i < 2000; ++i) {
      strangers.push_back(connect_to(host));
      ASSERT_TRUE(strangers.back()) << "connection " << i << ": " << std::strerror(errno);
    }

    // Let in only once strangers went at their deadline, the page would wait for it.
    const auto deadline = ServerOptions{}.stranger_deadline;
    auto began = std::chrono::steady_clock::now();
    Reply entry = get_within(host, "/?key=" + key, {}, deadline);
    ASSERT_EQ(entry.status, 200u);
    Reply page = get_within(host, "/", {}, deadline);
    EXPECT_EQ(page.status, 200u);
    EXPECT_NE(page.body.find("/__quarrow/bridge.js"), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - began, half_of(deadline));

    // Strangers served in a loop would take the core for the whole span.
    constexpr auto kSpan = 2s;
    long before = cpu_ticks(quarrow.pid());
    std::this_thread::sleep_for(kSpan);  // the span measured, not a wait for a condition
    long spent = cpu_ticks(quarrow.pid()) - before;
    EXPECT_LT(spent, ticks_in(kSpan) / 4) << "ticks in 2 s: " << spent;

    net::io_context ioc;
    auto ws = open_ws(ioc, host, {{"Origin", "http://" + host}});
    ASSERT_NE(ws, nullptr);
    ASSERT_TRUE(prove(*ws, key).contains("welcome"));
    began = std::chrono::steady_clock::now();
    send_json(*ws, {{"id", 1},
                    {"cmd", "ensure_pty_session"},
                    {"args", {{"request", {{"terminalTabId", "t1"}, {"cols", 80}, {"rows", 24}}}}}});
    json opened = read_answer(*ws);
    ASSERT_FALSE(opened.contains("error")) << opened.dump();
    // The terminal echoes what is typed, so the command must not contain the text awaited below.
    // The empty quotes and the substitution see to that: only the shell's own output reads
    // "pty-1024-files".
    send_json(*ws, {{"id", 2},
                    {"cmd", "write_pty_input"},
                    {"args",
                     {{"request", {{"terminalTabId", "t1"}, {"data", "echo pt''y-$(ulimit -n)-files\n"}}}}}});
    std::string terminal;
    bool written = false;
    // Its children get back the limit the program was started with.
    while (terminal.find("pty-1024-files") == std::string::npos) {
      json msg = read_json(*ws);
      if (msg.value("event", "") == "pty-output") terminal += msg["payload"].dump();
      // The answer to the write may come before, between or after the output events, so it is
      // noted here whenever it passes.
      if (msg.value("id", 0) == 2) {
        ASSERT_FALSE(msg.contains("error")) << msg.dump();
        written = true;
      }
    }
    // Reads on only if the answer has not passed yet; otherwise this would wait for an answer that
    // was already taken.
    EXPECT_TRUE(written || read_answer(*ws).contains("result"));
    send_json(
        *ws,
        {{"id", 3},
         {"cmd", "write_workspace_preview_file"},
         {"args",
          {{"projectRoot", (root / "work").string()}, {"relativePath", "saved.txt"}, {"content", "kept"}}}});
    json saved = read_answer(*ws);
    EXPECT_FALSE(saved.contains("error")) << saved.dump();
    EXPECT_EQ(quarrow_test::read_file((root / "work" / "saved.txt").string()), "kept");
    // Counted from before the terminal was opened, so the one bound covers terminal and save
    // together.
    EXPECT_LT(std::chrono::steady_clock::now() - began, quarrow_test::kVerdictWait);

    send_json(*ws, {{"id", 4}, {"cmd", "close_pty_session"}, {"args", {{"terminalTabId", "t1"}}}});
    EXPECT_FALSE(read_answer(*ws).contains("error"));
    ws.reset();
    strangers.clear();
    EXPECT_EQ(quarrow.terminate(std::chrono::seconds(10)), 0);
  }
}

}  // namespace
