// The loopback server over real sockets: page files, policy headers, the asset
// route, and who may open the invocation socket.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <signal.h>
#include <sys/wait.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/path_text.hpp"
#include "shell/headless_quarrow.hpp"
#include "shell/loopback_client.hpp"
#include "shell/loopback_server.hpp"
#include "shell/page_assets.hpp"
#include "shell/shell_config.hpp"
#include "support/build_paths.hpp"
#include "support/process_memory.hpp"
#include "support/programs.hpp"
#include "support/time_bound.hpp"
#include "support/wait.hpp"

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace net = boost::asio;
using namespace quarrow::shell;
using namespace quarrow_test::loopback;
using nlohmann::json;

namespace {

class ServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = scratch_.path();
    images_ = tmp_ / "generated-images";
    workspace_ = tmp_ / "workspace";
    fs::create_directories(images_);
    fs::create_directories(workspace_ / "docs");
    std::ofstream(images_ / "shot.png") << "PNGDATA";
    std::ofstream(tmp_ / "outside.png") << "OUTSIDE";

    packed_ = {gzip_text("<!doctype html><html><head><title>Quarrow</title></head><body><div "
                         "id=\"root\"></div></body></html>"),
               gzip_text("console.log('main bundle');"), gzip_text("window.__QUARROW_SHELL__ = {};")};
    assets_ = {{"/index.html", as_bytes(packed_[0]), 0},
               {"/assets/index-abc.js", as_bytes(packed_[1]), 0},
               {"/__quarrow/bridge.js", as_bytes(packed_[2]), 0}};

    ServerOptions options;
    options.address = "127.66.77.88";  // an address of its own, as the program picks one
    options.secret = kSecret;
    options.ticket = kTicket;
    options.assets = assets_;
    options.asset_roots = [this] { return std::vector<fs::path>{images_, workspace_}; };
    ShellConfig config;
    options.content_security_policy = std::string(config.content_security_policy);
    options.asset_security_policy = std::string(config.asset_security_policy);
    // "attach" asks for the events of the source its args name.
    options.source_asked = [](std::string_view cmd, const json& args) -> std::optional<std::string> {
      if (cmd == "large_then_events") return "t";
      if (cmd != "attach") return std::nullopt;
      return args.at("source").get<std::string>();
    };
    // Runs on the socket thread: a test may hold that thread here.
    options.on_ticket_redeemed = [this] {
      std::unique_lock lock(mu_);
      io_held_ = hold_io_;
      cv_.notify_all();
      cv_.wait(lock, [&] { return !hold_io_; });
    };
    auto started =
        LoopbackServer::start(options, [this](const std::string& cmd, json args, quarrow::AnswerOnce answer) {
          if (cmd == "answer_later") {  // answered from another thread after the handler returned
            std::thread([answer] {
              answer.resolve("\"late\"");
              answer.resolve("\"twice\"");
            }).detach();
            return;
          }
          if (cmd == "end_access") {  // as the settings' button: every page's access ends
            (void)server_->end_page_access(std::string(64, '9'));
            answer.resolve("true");
            return;
          }
          if (cmd == "drop") return;         // never answered: the page still hears back
          if (cmd == "large_then_events") {  // a large answer, and output queued behind it
            answer.resolve("\"" + std::string(std::size_t{20} << 20, 'a') + "\"");
            const std::string piece = "\"" + std::string(std::size_t{1} << 20, 'e') + "\"";
            for (int i = 0; i < 12; ++i) server_->emit_from("t", "pty-output", piece);
            return;
          }
          if (cmd == "attach") {
            answer.resolve("true");
            return;
          }
          if (cmd == "hold") {  // kept by the test, answered when it likes
            std::lock_guard lock(mu_);
            held_ = std::make_unique<quarrow::AnswerOnce>(std::move(answer));
            cv_.notify_all();
            return;
          }
          auto result = handle(cmd, args);
          if (result)
            answer.resolve(*result);
          else
            answer.reject(result.error());
        });
    ASSERT_TRUE(started.ok()) << started.error();
    server_ = *started;
    host_ = "127.66.77.88:" + std::to_string(server_->port());
    origin_ = "http://" + host_;
  }
  void TearDown() override {
    if (server_) server_->stop();
  }

  static std::span<const unsigned char> as_bytes(const std::string& s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
  }

  quarrow::Expected<std::string> handle(const std::string& cmd, const json& args) {
    if (cmd == "get_storage_info") return json{{"dataDir", "/tmp/q"}, {"echo", args}}.dump();
    if (cmd == "ordered") return std::string(R"({"z":1,"a":2})");
    if (cmd == "fail") return quarrow::make_error("Workspace not found.");
    if (cmd == "wait_for_release") {  // blocks until another call releases it
      std::unique_lock lock(mu_);
      bool released = cv_.wait_for(lock, std::chrono::seconds(5), [&] { return released_; });
      return json(released).dump();
    }
    if (cmd == "release") {
      std::lock_guard lock(mu_);
      released_ = true;
      cv_.notify_all();
      return std::string("true");
    }
    return quarrow::make_error("unknown command: " + cmd);
  }

  Reply get(const std::string& target, std::map<std::string, std::string> headers = {}) {
    return http_get(host_, target, std::move(headers));
  }
  std::unique_ptr<Socket> open_socket(std::map<std::string, std::string> headers,
                                      const std::string& target = "/__quarrow/ipc") {
    return open_ws(client_ioc_, host_, std::move(headers), target);
  }
  std::unique_ptr<Socket> open_page_socket() {
    return open_page_ws(client_ioc_, host_, {{"Origin", origin_}});
  }
  // What a proven socket hands its page for the asset route.
  const std::string& token() {
    if (token_.empty()) {
      json welcome;
      open_page_ws(client_ioc_, host_, {{"Origin", origin_}}, kSecret, &welcome);
      token_ = welcome["welcome"]["assetToken"];
    }
    return token_;
  }
  Reply asset_get(const std::string& target, std::map<std::string, std::string> headers = {},
                  bool token = true) {
    return get(target + (token ? "?t=" + this->token() : std::string()), std::move(headers));
  }

  quarrow_test::TempDir scratch_{"quarrow-server"};
  fs::path tmp_, images_, workspace_;
  std::vector<std::string> packed_;
  std::vector<PageAsset> assets_;
  std::shared_ptr<LoopbackServer> server_;
  std::string host_, origin_, token_;
  net::io_context client_ioc_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  bool hold_io_ = false;
  bool io_held_ = false;
  std::unique_ptr<quarrow::AnswerOnce> held_;
};

}  // namespace

TEST_F(ServerFixture, EntryPageCarriesPolicyAndBridgeAndServesEveryRoute) {
  // Page paths never reach the file system: anything unknown is the entry page.
  for (const char* route : {"/", "/index.html", "/terminal", "/settings/general", "/assets/index-outdated.js",
                            "/etc/hostname", "/../../etc/hostname", "/assets/..%2F..%2Fetc%2Fhostname"}) {
    Reply r = get(route);
    ASSERT_EQ(r.status, 200u) << route;
    EXPECT_EQ(r.headers["Content-Type"], "text/html; charset=utf-8") << route;
    EXPECT_EQ(r.headers["Content-Security-Policy"],
              "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self'; "
              "script-src 'self'; frame-ancestors 'none'");
    EXPECT_EQ(r.body.find("<head><script src=\"/__quarrow/bridge.js\"></script><title>Quarrow</title>"),
              r.body.find("<head>"))
        << r.body;
  }
}

TEST_F(ServerFixture, BundleIsServedCompressedOrPlain) {
  Reply zipped = get("/assets/index-abc.js", {{"Accept-Encoding", "gzip, deflate"}});
  ASSERT_EQ(zipped.status, 200u);
  EXPECT_EQ(zipped.headers["Content-Encoding"], "gzip");
  EXPECT_EQ(zipped.headers["Content-Type"], "text/javascript; charset=utf-8");
  EXPECT_EQ(*gunzip(as_bytes(zipped.body)), "console.log('main bundle');");
  Reply plain = get("/assets/index-abc.js");
  EXPECT_EQ(plain.headers.count("Content-Encoding"), 0u);
  EXPECT_EQ(plain.body, "console.log('main bundle');");

  // The shell object's script is the page's own asset, served plain and never cached.
  Reply bridge = get("/__quarrow/bridge.js", {{"Accept-Encoding", "gzip"}});
  ASSERT_EQ(bridge.status, 200u);
  EXPECT_EQ(bridge.body, "window.__QUARROW_SHELL__ = {};");
  EXPECT_EQ(bridge.headers["Content-Type"], "text/javascript; charset=utf-8");
  EXPECT_EQ(bridge.headers["Cache-Control"], "no-store");
  EXPECT_EQ(get("/__quarrow/unknown").status, 404u);
}

TEST_F(ServerFixture, ForeignHostOrOriginIsRefusedEverywhere) {
  struct Case {
    std::string host, origin;
  } cases[] = {
      {"evil.example", ""},  // DNS rebinding names
      {"evil.example:" + std::to_string(server_->port()), ""},
      {host_, "http://evil.example"},
      {host_, "http://localhost:" + std::to_string(server_->port())},  // another origin than the Host's
      {host_, "http://127.0.0.1:3000"},                                // another local server's page
  };
  for (const auto& c : cases)
    for (const char* target : {"/", "/assets/index-abc.js", "/__quarrow/bridge.js"})
      EXPECT_EQ(get(target, {{"Host", c.host}, {"Origin", c.origin}}).status, 403u)
          << c.host << " " << c.origin;
  EXPECT_EQ(get("/", {{"Origin", origin_}}).status, 200u);
  // Through a port forward the page names the server by a loopback name on another port.
  EXPECT_EQ(get("/", {{"Host", "localhost:18555"}, {"Origin", "http://localhost:18555"}}).status, 200u);
  EXPECT_EQ(get("/", {{"Host", "127.0.0.1:18555"}}).status, 200u);
}

TEST_F(ServerFixture, LaunchAddressServesThePageUntilItsSocketRedeemsTheKeyOnce) {
  EXPECT_EQ(server_->launch_url(), origin_ + "/?key=" + kTicket);
  EXPECT_EQ(get(std::string("/?key=") + kSecret).status, 403u);  // the secret itself is no ticket
  EXPECT_EQ(get("/terminal?key=wrong").status, 403u);
  Reply ok = get(std::string("/terminal?key=") + kTicket);
  EXPECT_EQ(ok.status, 200u);
  EXPECT_EQ(ok.headers.count("Set-Cookie"), 0u);
  auto redeem = [&](const std::string& key) {
    auto ws = open_socket({{"Origin", origin_}});
    return ws ? prove(*ws, key) : json();
  };
  json welcome = redeem(kTicket);
  ASSERT_TRUE(welcome.contains("welcome")) << welcome.dump();
  EXPECT_TRUE(redeem(kTicket).contains("refused"));
  Reply again = get(std::string("/?key=") + kTicket);
  EXPECT_EQ(again.status, 403u);  // a copied address is worth nothing later
  // ...and says so, with what to do instead.
  EXPECT_EQ(again.headers["Content-Type"], "text/html; charset=utf-8");
  EXPECT_NE(again.body.find("<h1>这个 Quarrow 地址已用过</h1>"), std::string::npos);
  EXPECT_NE(again.body.find("quarrow --browser"), std::string::npos);
  EXPECT_EQ(again.headers["Content-Security-Policy"], "default-src 'none'; style-src 'unsafe-inline'");

  // A second start asks for a new key: it works once, whether the old one was used or not.
  std::string renewed = server_->renew_launch_url();
  std::string key = renewed.substr(renewed.find("?key=") + 5);
  EXPECT_NE(key, kTicket);
  EXPECT_EQ(get("/?key=" + key).status, 200u);
  EXPECT_TRUE(redeem(key).contains("welcome"));
  EXPECT_EQ(get("/?key=" + key).status, 403u);
}

TEST_F(ServerFixture, AssetRouteServesRegularFilesOfEveryRootThroughLinks) {
  // A preview image over the inline limit, inside a workspace root.
  std::string big(5u * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7919 % 251);
  quarrow_test::write_file((workspace_ / "docs" / "diagram.png").string(), big);
  fs::create_symlink(workspace_ / "docs" / "diagram.png", images_ / "linked.png");
  fs::create_symlink(tmp_ / "outside.png", workspace_ / "escape.png");
  auto asset = [&](const fs::path& path, bool with_token = true) {
    return asset_get(asset_target(path.string()), {}, with_token);
  };
  Reply ok = asset(workspace_ / "docs" / "diagram.png");
  ASSERT_EQ(ok.status, 200u);
  EXPECT_EQ(ok.body.size(), big.size());
  EXPECT_TRUE(ok.body == big);
  EXPECT_EQ(ok.headers["Content-Type"], "image/png");
  EXPECT_EQ(asset(images_ / "linked.png").status, 200u);  // a link whose target lies in a root
  EXPECT_EQ(asset(workspace_ / "docs" / "diagram.png", false).status, 403u);
  EXPECT_EQ(asset(workspace_ / "escape.png").status, 403u);  // a link leading out of every root
  EXPECT_EQ(asset(workspace_ / "docs").status, 403u);        // a folder is no file

  // Names outside UTF-8 come in the page's form of the preview's answer, each its own file.
  for (const std::string name : {"a\xff.png", "a\xfe.png"})
    quarrow_test::write_file((workspace_ / name).string(), name);
  for (const std::string name : {"a\xff.png", "a\xfe.png"}) {
    Reply named = asset(quarrow::path_for_page((workspace_ / name).string()));
    EXPECT_EQ(named.status, 200u);
    EXPECT_EQ(named.body, name);
  }
}

// A folder of a root traded for a link out of every root and back as fast as
// the system renames, while the page fetches a file below it: each answer is
// the file inside or a refusal, never the file outside.
TEST_F(ServerFixture, AssetFetchesBelowAFolderFlippingToALinkServeNothingOutside) {
  fs::create_directories(workspace_ / "sub");
  fs::create_directories(tmp_ / "elsewhere");
  quarrow_test::write_file((workspace_ / "sub" / "x.png").string(), "inside");
  quarrow_test::write_file((tmp_ / "elsewhere" / "x.png").string(), "outside");
  fs::create_directory_symlink(tmp_ / "elsewhere", workspace_ / "sub-link");
  std::atomic<bool> stop{false};
  std::atomic<long> flips{0};
  std::thread flipper([&] {
    const std::string a = (workspace_ / "sub").string(), b = (workspace_ / "sub-link").string();
    while (!stop)
      if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++flips;
  });
  const std::string target = asset_target((workspace_ / "sub" / "x.png").string());
  int served = 0;
  std::map<unsigned, int> refused;
  for (int i = 0; i < 3000; ++i) {
    Reply r = asset_get(target);
    if (r.status == 200u) {
      ++served;
      EXPECT_EQ(r.body, "inside") << "fetch " << i;
    } else {
      ++refused[r.status];
      EXPECT_NE(r.body, "outside") << "fetch " << i;
    }
  }
  stop = true;
  flipper.join();
  EXPECT_GT(flips.load(), 0);
  EXPECT_GT(served, 0) << "fetches that met the folder were served";
  for (const auto& [status, count] : refused) EXPECT_TRUE(status == 403u || status == 404u) << status;
}

TEST_F(ServerFixture, AssetRouteAnswersOneByteRangeOfAFileLargerThanOnePiece) {
  std::string big(3u * 1024 * 1024 + 5, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7919 % 251);
  quarrow_test::write_file((images_ / "big.png").string(), big);
  const std::string target = asset_target((images_ / "big.png").string());
  const std::size_t size = big.size();
  struct Case {
    std::string range;
    unsigned status;
    std::size_t first, length;  // of the body, for 200 and 206
    std::string content_range;
  };
  const std::string total = "/" + std::to_string(size);
  const std::vector<Case> cases = {
      {"", 200, 0, size, ""},
      {"bytes=0-0", 206, 0, 1, "bytes 0-0" + total},
      {"bytes=1048570-2097160", 206, 1048570, 1048591, "bytes 1048570-2097160" + total},
      {"bytes=3145000-", 206, 3145000, size - 3145000, "bytes 3145000-" + std::to_string(size - 1) + total},
      {"bytes=-7", 206, size - 7, 7,
       "bytes " + std::to_string(size - 7) + "-" + std::to_string(size - 1) + total},
      {"bytes=5-99999999", 206, 5, size - 5, "bytes 5-" + std::to_string(size - 1) + total},
      {"bytes=" + std::to_string(size) + "-", 416, 0, 0, "bytes */" + std::to_string(size)},
      {"bytes=0-1,5-6", 200, 0, size, ""},  // several ranges: the whole file
      {"lines=1-2", 200, 0, size, ""},
  };
  for (const Case& c : cases) {
    Reply r = asset_get(target, {{"Range", c.range}});
    EXPECT_EQ(r.status, c.status) << c.range;
    EXPECT_EQ(r.headers["Accept-Ranges"], "bytes") << c.range;
    EXPECT_EQ(r.headers["Content-Range"], c.content_range) << c.range;
    if (c.status == 416) continue;
    EXPECT_EQ(r.body.size(), c.length) << c.range;
    EXPECT_TRUE(r.body == big.substr(c.first, c.length)) << c.range;
  }
}

TEST_F(ServerFixture, AssetRouteServesOnlyGeneratedImagesToThePage) {
  auto asset = [&](const std::string& path, bool with_token = true) {
    return asset_get(asset_target(path), {}, with_token);
  };
  Reply ok = asset((images_ / "shot.png").string());
  ASSERT_EQ(ok.status, 200u);
  EXPECT_EQ(ok.body, "PNGDATA");
  EXPECT_EQ(ok.headers["Content-Type"], "image/png");
  EXPECT_EQ(ok.headers["X-Content-Type-Options"], "nosniff");
  EXPECT_NE(ok.headers["Content-Security-Policy"].find("default-src 'none'"), std::string::npos);

  EXPECT_EQ(asset((images_ / "shot.png").string(), false).status, 403u);  // no token
  EXPECT_EQ(get(asset_target((images_ / "shot.png").string()) + "?t=" + std::string(64, '0')).status, 403u);
  for (std::string refused : {std::string("/etc/hostname"), images_.string() + "/../outside.png",
                              (tmp_ / "outside.png").string(), std::string("relative.png")})
    EXPECT_EQ(asset(refused).status, 403u) << refused;
  // A raw "../" in the request line is refused as well, not normalised into the scope.
  EXPECT_EQ(asset_get("/__quarrow/asset/" + images_.string() + "/../outside.png").status, 403u);
  EXPECT_EQ(asset_get("/__quarrow/asset/%2Fetc%2Fhostname").status, 403u);
}

TEST_F(ServerFixture, InvocationSocketNeedsItsProofOwnOriginAndHost) {
  std::string port = std::to_string(server_->port());
  struct Case {
    const char* why;
    std::map<std::string, std::string> headers;
    std::string target = "/__quarrow/ipc";
  } cases[] = {
      {"no origin", {}},
      {"foreign origin", {{"Origin", "http://evil.example"}}},
      {"foreign host", {{"Host", "evil.example:" + port}, {"Origin", origin_}}},
      {"origin not the host's", {{"Host", "localhost:18555"}, {"Origin", origin_}}},
      {"other path", {{"Origin", origin_}}, "/ws"},
  };
  for (const auto& c : cases) EXPECT_EQ(open_socket(c.headers, c.target), nullptr) << c.why;
  // A call before the proof is refused and the socket ends; so is a credential of another secret.
  auto early = open_socket({{"Origin", origin_}});
  ASSERT_NE(early, nullptr);
  send_json(*early, {{"id", 1}, {"cmd", "get_storage_info"}, {"args", json::object()}});
  EXPECT_TRUE(read_json(*early).contains("refused"));
  EXPECT_EQ(open_page_ws(client_ioc_, host_, {{"Origin", origin_}}, std::string(32, 'e')), nullptr);
  EXPECT_NE(open_page_socket(), nullptr);
  // A page reached through a port forward.
  EXPECT_NE(
      open_page_ws(client_ioc_, host_, {{"Host", "localhost:18555"}, {"Origin", "http://localhost:18555"}}),
      nullptr);
}

TEST_F(ServerFixture, InvocationsAreAnsweredOnceThroughTheHandler) {
  auto ws = open_page_socket();
  ASSERT_NE(ws, nullptr);
  send_json(*ws, {{"id", 1}, {"cmd", "get_storage_info"}, {"args", json::object()}});
  EXPECT_EQ(read_json(*ws), (json{{"id", 1}, {"result", {{"dataDir", "/tmp/q"}, {"echo", json::object()}}}}));
  send_json(*ws, {{"id", 2}, {"cmd", "fail"}, {"args", {{"workspaceId", "w"}}}});
  EXPECT_EQ(read_json(*ws), (json{{"id", 2}, {"error", "Workspace not found."}}));
  send_json(*ws, {{"id", 3}, {"cmd", "get_storage_info"}});  // no args: an empty object
  EXPECT_EQ(read_json(*ws)["result"]["echo"], json::object());
  send_json(*ws, {{"id", "s-5"}, {"cmd", "ordered"}});  // the writer's key order is kept
  beast::flat_buffer raw;
  ws->read(raw);
  EXPECT_EQ(beast::buffers_to_string(raw.data()), R"({"id":"s-5","result":{"z":1,"a":2}})");
  send_json(*ws, {{"id", 4}, {"args", json::object()}});
  EXPECT_EQ(read_json(*ws), (json{{"id", 4}, {"error", "invalid invocation: missing command name"}}));
  send_json(*ws, {{"id", 5}, {"cmd", "answer_later"}});
  EXPECT_EQ(read_json(*ws), (json{{"id", 5}, {"result", "late"}}));
  send_json(*ws, {{"id", 6}, {"cmd", "drop"}});
  EXPECT_EQ(read_json(*ws), (json{{"id", 6}, {"error", "the call was dropped before it was answered"}}));
  send_json(*ws,
            {{"id", 7}, {"cmd", "get_storage_info"}});  // nothing of id 5's second answer came in between
  EXPECT_EQ(read_json(*ws)["id"], 7);
}

TEST_F(ServerFixture, EndingAccessAnswersTheCallThatEndedItThenClosesEveryPage) {
  auto asking = open_page_socket();
  auto other = open_page_socket();
  ASSERT_TRUE(asking && other);
  send_json(*asking, {{"id", 1}, {"cmd", "end_access"}});
  // The page that asked hears it was done, not a lost connection.
  EXPECT_EQ(read_json(*asking), (json{{"id", 1}, {"result", true}}));
  for (Socket* ws : {asking.get(), other.get()}) {
    const Drained rest = drain(*ws, std::size_t{1} << 20, quarrow_test::kVerdictWait);
    EXPECT_TRUE(rest.ended && !rest.timed_out) << "a page kept its socket after its access ended";
  }
  EXPECT_EQ(open_page_socket(), nullptr) << "a credential of the old secret still works";
}

TEST_F(ServerFixture, AnAnswerKeptPastTheServersEndGoesNowhere) {
  // As a call that ends while the program quits: its answer outlives the server
  // and its I/O, and answering and letting go of it then is harmless.
  auto ws = open_page_socket();
  ASSERT_NE(ws, nullptr);
  send_json(*ws, {{"id", 1}, {"cmd", "hold"}});
  std::unique_ptr<quarrow::AnswerOnce> held;
  {
    std::unique_lock lock(mu_);
    ASSERT_TRUE(cv_.wait_for(lock, std::chrono::seconds(10), [&] { return held_ != nullptr; }));
    held = std::move(held_);
  }
  server_->stop();
  server_.reset();
  held->resolve("\"late\"");
  held.reset();
}

TEST_F(ServerFixture, FramesTheReaderRefusesAreAnsweredWhenTheirIdCanBeRead) {
  auto ws = open_page_socket();
  ASSERT_NE(ws, nullptr);
  auto send_text = [&](const std::string& text) { ws->write(net::buffer(text)); };
  // An escape the reader does not know.
  send_text(R"({"id":41,"cmd":"append_chat_messages","args":{"request":{"text":"cut \q"}}})");
  json lone = read_json(*ws);
  EXPECT_EQ(lone["id"], 41);
  // The reader's own text, with where it stopped.
  EXPECT_EQ(lone["error"], "invalid invocation: invalid escape at line 1 column 71");
  // Nested far beyond the reader's depth budget: an answer, not a crash.
  std::string deep = R"({"id":"deep","cmd":"get_storage_info","args":)" + std::string(100000, '[') +
                     std::string(100000, ']') + "}";
  send_text(deep);
  json refused = read_json(*ws);
  EXPECT_EQ(refused["id"], "deep");
  EXPECT_NE(refused["error"].get<std::string>().find("recursion limit exceeded"), std::string::npos)
      << refused.dump();
  // A frame whose id cannot be read has nobody to answer; the socket goes on.
  send_text("{\"cmd\":\"get_storage_info\",\"id\":7,\"args\":[}");
  send_text("not json at all");
  send_json(*ws, {{"id", 42}, {"cmd", "get_storage_info"}});
  EXPECT_EQ(read_json(*ws)["id"], 42);
}

TEST_F(ServerFixture, CallsRunOnWorkersConcurrentlyNotOnTheSocketThread) {
  // The first call blocks until the second one runs: serialised calls would never finish.
  auto ws = open_page_socket();
  ASSERT_NE(ws, nullptr);
  send_json(*ws, {{"id", 1}, {"cmd", "wait_for_release"}, {"args", json::object()}});
  send_json(*ws, {{"id", 2}, {"cmd", "release"}, {"args", json::object()}});
  std::map<int, json> answers;
  for (int i = 0; i < 2; ++i) {
    json a = read_json(*ws);
    answers[a["id"].get<int>()] = a["result"];
  }
  EXPECT_EQ(answers[1], true);
  EXPECT_EQ(answers[2], true);
  EXPECT_TRUE(server_->wait_idle(std::chrono::milliseconds(500)));
}

TEST_F(ServerFixture, EventsReachEveryOpenPage) {
  auto a = open_page_socket();
  auto b = open_page_socket();
  ASSERT_TRUE(a && b);
  // A round trip makes sure both sockets are registered before the event goes out.
  for (auto* ws : {a.get(), b.get()}) {
    send_json(*ws, {{"id", 9}, {"cmd", "get_storage_info"}});
    read_json(*ws);
  }
  server_->emit("app-state", R"({"project":{"name":"demo"}})");
  server_->emit("terminal-line", "");
  for (auto* ws : {a.get(), b.get()}) {
    EXPECT_EQ(read_json(*ws), (json{{"event", "app-state"}, {"payload", {{"project", {{"name", "demo"}}}}}}));
    EXPECT_EQ(read_json(*ws), (json{{"event", "terminal-line"}, {"payload", nullptr}}));
  }
}

TEST_F(ServerFixture, EventsTheSocketThreadCannotTakeAreLetGoAndEveryPageIsClosed) {
  auto ws = open_page_socket();
  ASSERT_NE(ws, nullptr);
  send_json(*ws, {{"id", 1}, {"cmd", "get_storage_info"}});
  read_json(*ws);
  // The socket thread is held in the launch key's trade, as a slow moment would hold it.
  {
    std::lock_guard lock(mu_);
    hold_io_ = true;
  }
  std::thread redeem([&] {
    net::io_context ioc;
    if (auto page = open_ws(ioc, host_, {{"Origin", origin_}})) prove(*page, kTicket);
  });
  {
    std::unique_lock lock(mu_);
    ASSERT_TRUE(cv_.wait_for(lock, std::chrono::seconds(10), [&] { return io_held_; }));
  }
  const std::size_t before = quarrow_test::resident_bytes(::getpid());
  const std::string payload = "\"" + std::string(std::size_t{1} << 20, 'x') + "\"";
  for (int i = 0; i < 256; ++i) server_->emit("terminal-line", payload);
  const std::size_t after = quarrow_test::resident_bytes(::getpid());
  const std::size_t grown = after > before ? after - before : 0;
  {
    std::lock_guard lock(mu_);
    hold_io_ = false;
    cv_.notify_all();
  }
  redeem.join();
  EXPECT_LT(grown, std::size_t{128} << 20) << (grown >> 20) << " MiB held for 256 MiB of events";

  // The page hears what got through, then the end of its connection.
  const Drained heard = drain(*ws, std::size_t{512} << 20, std::chrono::seconds(60));
  EXPECT_FALSE(heard.timed_out) << "the page's socket neither carried events nor ended for a minute";
  EXPECT_TRUE(heard.ended);
  EXPECT_LT(heard.bytes, std::size_t{80} << 20);
  // A page that comes back is served.
  auto again = open_page_socket();
  ASSERT_NE(again, nullptr);
  send_json(*again, {{"id", 2}, {"cmd", "get_storage_info"}});
  EXPECT_EQ(read_json(*again)["id"], 2);
}

// A 20 MiB answer and 12 MiB of output queued behind it, more than the page's bound together: the
// page is not closed, and while it reads nothing the output waiting for it is what the sources
// that keep to its pace see.
TEST_F(ServerFixture, OutputQueuedBehindAnAnswerNeverClosesThePage) {
  auto ws = open_page_socket();
  ASSERT_NE(ws, nullptr);
  send_json(*ws, {{"id", 1}, {"cmd", "large_then_events"}});
  EXPECT_TRUE(quarrow_test::wait_until([&] { return server_->unsent_bytes("t") >= (std::size_t{8} << 20); }))
      << server_->unsent_bytes("t");
  const json answer = read_json(*ws);
  EXPECT_EQ(answer["id"], 1);
  EXPECT_EQ(answer["result"].get<std::string>().size(), std::size_t{20} << 20);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(read_json(*ws)["event"], "pty-output");
  send_json(*ws, {{"id", 2}, {"cmd", "get_storage_info"}});
  EXPECT_EQ(read_json(*ws)["id"], 2);
  EXPECT_TRUE(quarrow_test::wait_until([&] { return server_->unsent_bytes("t") == 0; }));
}

// Two pages, each attached to a source of its own, one of them reading nothing: the other
// hears its source's events whatever the first owes, the first's backlog is the pace of its
// own source alone, and neither page is sent the other's source.
TEST_F(ServerFixture, ASourceGoesOnlyToThePagesThatAskedForItAndAtTheirPace) {
  auto stopped = open_page_socket();
  auto awake = open_page_socket();
  ASSERT_NE(stopped, nullptr);
  ASSERT_NE(awake, nullptr);
  send_json(*stopped, {{"id", 1}, {"cmd", "attach"}, {"args", {{"source", "held"}}}});
  EXPECT_EQ(read_json(*stopped)["id"], 1);
  send_json(*awake, {{"id", 1}, {"cmd", "attach"}, {"args", {{"source", "mine"}}}});
  EXPECT_EQ(read_json(*awake)["id"], 1);

  // From here `stopped` reads nothing.
  const std::string piece = "\"" + std::string(std::size_t{1} << 20, 'h') + "\"";
  for (int i = 0; i < 4; ++i) server_->emit_from("held", "pty-output", piece);
  for (int i = 0; i < 4; ++i) server_->emit_from("mine", "pty-output", "\"m" + std::to_string(i) + "\"");
  for (int i = 0; i < 4; ++i) {
    const json event = read_json(*awake);
    EXPECT_EQ(event["payload"], "m" + std::to_string(i)) << event.dump().substr(0, 80);
  }
  // Once every event is on its way, what the stopped page owes counts for its source only.
  ASSERT_TRUE(quarrow_test::wait_until([&] { return server_->unsent_bytes("mine") == 0; }));
  EXPECT_EQ(server_->unsent_bytes("nobody's"), 0u);

  // Read again, the stopped page gets all of its own source and nothing of the other's.
  for (int i = 0; i < 4; ++i) {
    const json event = read_json(*stopped);
    EXPECT_EQ(event["payload"].get<std::string>().size(), std::size_t{1} << 20);
  }
  send_json(*stopped, {{"id", 2}, {"cmd", "get_storage_info"}});
  EXPECT_EQ(read_json(*stopped)["id"], 2) << "an event of a source it never asked for came first";
}

TEST(LoopbackServerStart, FixedPortInUseFailsAndRememberedPortFallsBack) {
  ServerOptions first;
  first.secret = kSecret;
  auto a = LoopbackServer::start(first, nullptr);
  ASSERT_TRUE(a.ok());
  ServerOptions fixed = first;
  fixed.port = (*a)->port();
  fixed.fall_back_to_any = false;
  EXPECT_FALSE(LoopbackServer::start(fixed, nullptr).ok());
  fixed.fall_back_to_any = true;
  auto b = LoopbackServer::start(fixed, nullptr);
  ASSERT_TRUE(b.ok());
  EXPECT_NE((*b)->port(), (*a)->port());
}

TEST(HeadlessProgram, PageReachesTheDispatcherAndHearsItsEvents) {
  quarrow_test::TempDir scratch("quarrow-headless");
  fs::path root = scratch.path();
  {
    quarrow_test::HeadlessQuarrow quarrow(root);
    ASSERT_TRUE(quarrow.started()) << "quarrow did not start";
    std::string host = quarrow.host();
    std::string key = quarrow.url().substr(quarrow.url().find("?key=") + 5);

    Reply entry = http_get(host, "/?key=" + key);
    ASSERT_EQ(entry.status, 200u);
    Reply page = http_get(host, "/terminal");
    EXPECT_EQ(page.status, 200u);
    EXPECT_NE(page.body.find("/__quarrow/bridge.js"), std::string::npos);
    // The script the page's build made is the one the program carries.
    Reply script = http_get(host, "/__quarrow/bridge.js");
    EXPECT_EQ(script.status, 200u);
    EXPECT_EQ(script.body,
              quarrow_test::read_file(quarrow_test::source_dir() + "/web/dist/__quarrow/bridge.js"));
    EXPECT_NE(script.body.find("__QUARROW_SHELL__"), std::string::npos);

    net::io_context ioc;
    auto ws = open_ws(ioc, host, {{"Origin", "http://" + host}});
    ASSERT_NE(ws, nullptr);
    ASSERT_TRUE(prove(*ws, key).contains("welcome"));
    send_json(*ws, {{"id", 1}, {"cmd", "get_storage_info"}, {"args", json::object()}});
    json info = read_answer(*ws);
    ASSERT_TRUE(info.contains("result")) << info.dump();
    EXPECT_EQ(info["result"]["dataDir"], (root / "data").string());

    send_json(*ws, {{"id", 2}, {"cmd", "load_app_state"}, {"args", {{"refreshRuntime", false}}}});
    bool heard_state = false, answered = false;
    while (!answered) {
      json msg = read_json(*ws);
      if (msg.value("event", "") == "app-state") heard_state = true;
      if (msg.contains("id")) {
        answered = true;
        EXPECT_TRUE(msg.contains("result")) << msg.dump();
      }
    }
    EXPECT_TRUE(heard_state);

    send_json(*ws, {{"id", 3}, {"cmd", "no_such_command"}});
    EXPECT_TRUE(read_answer(*ws).contains("error"));
    send_json(*ws, {{"id", 4}, {"cmd", "plugin:app|version"}});
    EXPECT_EQ(read_answer(*ws)["result"], "0.1.0");
    send_json(*ws, {{"id", 5}, {"cmd", "plugin:window|minimize"}});
    EXPECT_EQ(read_answer(*ws)["error"], "Quarrow has no native window in this mode.");

    EXPECT_EQ(quarrow.terminate(std::chrono::seconds(5)), 0);
    // Address and port are remembered, so the page's origin (and its local storage) survives a restart.
    EXPECT_EQ(quarrow_test::read_file((root / "data" / "shell-address").string()), host + "\n");
    EXPECT_EQ(host.rfind("127.", 0), 0u);
    EXPECT_NE(host.rfind("127.0.0.1:", 0), 0u);
  }
}
