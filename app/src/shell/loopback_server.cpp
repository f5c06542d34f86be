// The only translation unit with Boost.Beast / Asio: keep it that way, they are slow to compile.
#include "shell/loopback_server.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/ascii_text.hpp"
#include "platform/freed_memory.hpp"
#include "platform/loopback_peer.hpp"
#include "platform/message_queue.hpp"
#include "platform/outside_file.hpp"
#include "platform/path_text.hpp"
#include "platform/unique_fd.hpp"
#include "platform/worker_pool.hpp"
#include "records/json_screen.hpp"
#include "shell/access_guard.hpp"
#include "shell/byte_range.hpp"
#include "shell/connection_admission.hpp"
#include "shell/invocation_frames.hpp"
#include "shell/page_access.hpp"
#include "shell/shell_config.hpp"

namespace quarrow::shell {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

namespace {

constexpr std::string_view kIpcPath = "/__quarrow/ipc";
constexpr std::chrono::milliseconds kWorkerStopLimit{500};
constexpr std::string_view kBridgePath = "/__quarrow/bridge.js";
constexpr std::string_view kAssetPrefix = "/__quarrow/asset/";
constexpr std::string_view kBridgeTag = "<script src=\"/__quarrow/bridge.js\"></script>";
// How long a connection that showed the secret may sit between requests.
constexpr auto kKnownIdle = std::chrono::seconds(30);
constexpr auto kWriteLimit = std::chrono::seconds(30);
// What a page's socket may hold of events unsent before the page counts as gone;
// answers are bounded by their commands and queue beside it.
constexpr std::size_t kPageQueueBytes = std::size_t{16} << 20;
// A page whose socket took nothing for this long is no longer waited for by the
// sources that go at the slowest page's pace (a terminal): it falls behind, its
// bound closes it, and it reloads what it shows, the terminals' replay with it,
// when it reads again. Far longer than a reading page leaves a message waiting,
// and short enough that no other page or program notices it stopped.
constexpr auto kPaceStall = std::chrono::seconds(1);
// Events on their way to the socket thread; past this no page could take them all.
constexpr std::size_t kPostedEventBytes = std::size_t{64} << 20;
// How much of an asset is read and written at once.
constexpr std::size_t kAssetPiece = std::size_t{256} << 10;
// A failed accept (out of descriptors, out of memory) is tried again after this.
constexpr auto kAcceptPause = std::chrono::milliseconds(50);
constexpr std::string_view kUsedAddressPage =
    "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>Quarrow：这个地址已用过"
    "</title><style>body{font:15px/1.55 system-ui,sans-serif;max-width:38rem;margin:12vh "
    "auto;padding:0 1.25rem;color:#1f2328}code{background:#eef0f3;padding:0 .3em;border-radius:4px}"
    "</style></head><body><h1>这个 Quarrow 地址已用过</h1><p>Quarrow 启动时打印的地址只能打开一次页面："
    "它的密钥成为最先打开它的浏览器的访问权，此后这个地址就失效了，所以它的副本在别处打不开 Quarrow。</p>"
    "<p>要继续，请使用 Quarrow 自己的窗口，或再次启动 Quarrow（例如 <code>quarrow --browser</code>）："
    "已在运行的 Quarrow 会显示它的窗口、在你的浏览器里打开新页面，或者在它以 <code>--headless</code> "
    "运行时打印一个新地址。</p></body></html>";

constexpr std::string_view kOtherUser =
    "这个 Quarrow 只接受运行它的用户自己的连接：这个连接来自另一个用户。\n";

// What a connection Quarrow will not serve hears before it is closed.
std::string refusal_answer(std::string_view body) {
  return "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
         "Connection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

std::optional<std::string_view> header(const Request& req, http::field f) {
  auto it = req.find(f);
  if (it == req.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

// The bridge must run before the page's modules, so it goes first in <head>.
std::string inject_bridge(std::string html) {
  std::size_t at = std::string::npos;
  for (std::size_t i = 0; i + 5 <= html.size(); ++i) {
    if (html[i] != '<') continue;
    if (ascii_iequal(std::string_view(html).substr(i + 1, 4), "head") && i + 5 < html.size() &&
        (html[i + 5] == '>' || std::isspace(static_cast<unsigned char>(html[i + 5])))) {
      at = html.find('>', i);
      break;
    }
  }
  if (at == std::string::npos) return std::string(kBridgeTag) + html;
  html.insert(at + 1, kBridgeTag);
  return html;
}

}  // namespace

class WsSession;

// An asset a request may be sent: what it names and the token it showed.
struct AssetAsk {
  std::string encoded;
  AssetShown shown;
};

// An asset as the worker that opened it hands it to the socket's thread.
struct AssetReply {
  std::optional<Response> whole;          // a refusal, sent as it is
  http::response<http::empty_body> head;  // else the head of the file's bytes
  UniqueFd file;                          // absent for HEAD and an empty answer
  std::uint64_t next = 0;                 // the offset of the next byte to send
  std::uint64_t left = 0;
};

struct LoopbackServer::Impl {
  ServerOptions options;
  InvokeHandler handler;  // run only by invoke(), which takes a proven socket's AccessShown
  std::optional<AccessGuard> guard;
  std::optional<PageAccess> access;
  // Before the I/O context: sessions it still holds give their places back as it goes.
  std::optional<ConnectionAdmission> admission;
  LoopbackPeers peers;  // I/O thread only
  // Held for the moment the descriptors run out: closed, it lets one waiting
  // connection be accepted and closed, so it leaves the queue.
  UniqueFd spare;
  net::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  net::steady_timer accept_pause{ioc};
  std::vector<std::weak_ptr<WsSession>> sockets;  // touched on the I/O thread only
  // Events posted to the I/O thread and not yet handed to the sockets.
  std::atomic<std::size_t> posted_bytes{0};
  std::atomic<bool> shedding{false};
  // Per source, what the slowest page still waited for that asked for it has of events
  // unsent, as last measured.
  mutable std::mutex behind_mu;
  std::map<std::string, std::size_t, std::less<>> behind;
  std::atomic<bool> measuring{false};
  std::jthread io_thread;
  // Its threads start with the first invocations, so an idle program holds none.
  std::optional<WorkerPool> pool;
  bool abandoned = false;  // a worker outlived stop(): this stays for it
  std::mutex idle_mu;
  std::condition_variable idle_cv;
  int in_flight = 0;
  bool stopped = false;
  std::uint16_t port = 0;
  // Answers may come from other subsystems' threads after the server stopped: they
  // reach it only through this gate, which stop() closes first.
  struct Gate {
    std::mutex mu;
    Impl* impl = nullptr;
  };
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();

  void do_accept();
  void admit(tcp::socket socket);
  void shed_one_waiting();
  // `shown_access` is set when the request showed the launch key or the asset token;
  // `asset` to the asset to stream, which the answer then leaves to the caller.
  Response answer(const Request& req, bool& shown_access, std::optional<AssetAsk>* asset);
  Response plain(const Request& req, http::status status, std::string_view text);
  Response used_address(const Request& req);
  Response bridge(const Request& req);
  Response page_asset(const Request& req, std::string_view path);
  // Resolves and opens the file on a worker: roots and links may sit on a slow disk.
  AssetReply open_asset(const Request& req, const AssetAsk& ask);
  // To every page, or with a source to those that asked for it.
  void broadcast(const std::string& text, std::string_view source);
  void post_event(std::string_view event, std::string payload_json, std::string source);
  void measure();  // I/O thread only
  void invoke(std::shared_ptr<WsSession> session, std::string text, const AccessShown& proven);
};

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket socket, LoopbackServer::Impl* server, ConnectionAdmission::Place place)
      : ws_(std::move(socket)), timer_(ws_.get_executor()), server_(server), place_(std::move(place)) {}

  void run(Request req) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(256u * 1024 * 1024);  // attachments travel as base64 inside arguments
    // One frame per answer: the page puts a message of many megabytes together from 4 KiB
    // fragments far more slowly than it reads one frame.
    ws_.auto_fragment(false);
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->server_->sockets.push_back(self);
      // A socket that has not proven itself soon is a stranger's.
      self->timer_.expires_after(self->server_->options.stranger_deadline);
      self->timer_.async_wait([weak = std::weak_ptr<WsSession>(self)](beast::error_code wait_ec) {
        if (auto held = weak.lock(); held && !wait_ec && !held->proven_) held->drop();
      });
      self->do_read();
    });
  }

  const AccessShown* proven() const { return proven_ ? &*proven_ : nullptr; }

  // I/O thread only. A page that stopped reading (a frozen tab, a busy script) is
  // closed once its backlog of events passes the bound; it reconnects and loads anew.
  void send(std::string text) {
    if (closed_) return;
    if (!queue_.push(std::move(text))) {
      drop();
      return;
    }
    if (queue_.size() == 1) start_writing();
  }

  // I/O thread only. An answer the page asked for: never a reason to close it.
  void answer(std::string text) {
    if (closed_) return;
    queue_.push_answer(std::move(text));
    if (queue_.size() == 1) start_writing();
  }

  // I/O thread only. The sources whose events this page asked for.
  void ask_for(std::string source) { sources_.insert(std::move(source)); }
  bool asked_for(std::string_view source) const { return sources_.find(source) != sources_.end(); }
  const std::set<std::string, std::less<>>& sources() const { return sources_; }

  // The events this page has still to take, or nothing when it took none for long.
  std::size_t waited_for(std::chrono::steady_clock::time_point now) const {
    if (closed_ || queue_.empty() || now - moved_ > kPaceStall) return 0;
    return queue_.bytes();
  }

  // I/O thread only: a call of this page is running, and later its answer.
  void call_started() { ++due_; }
  void call_answered(std::string text) {
    answer(std::move(text));
    if (--due_ == 0 && ending_) close_when_written();
  }

  // I/O thread only. The page's access ended: it is sent nothing more and runs no
  // more calls, but hears the answers of those it made (the call that ended access
  // among them) before the socket closes, for a while at most.
  void end_access() {
    proven_.reset();
    ending_ = true;
    timer_.expires_after(server_->options.stranger_deadline);
    timer_.async_wait([weak = std::weak_ptr<WsSession>(shared_from_this())](beast::error_code ec) {
      if (auto self = weak.lock(); self && !ec) self->drop();
    });
    if (due_ == 0) close_when_written();
  }

  // Closes a page that fell behind; it reconnects and loads anew.
  void drop() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ec;
    // The write in flight ends with an error, and its handler lets the backlog go.
    beast::get_lowest_layer(ws_).socket().close(ec);
  }

 private:
  void do_read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      // The page went: what was freed for it (its answers, the reads behind them, on
      // whichever thread made them) goes back to the system, so no load keeps memory.
      if (ec) {
        give_back_freed_memory();
        return;
      }
      std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      if (!self->proven_) {
        if (!self->handshake(text)) return;
      } else {
        self->server_->invoke(self, std::move(text), *self->proven_);
      }
      self->do_read();
    });
  }

  // The exchange of page_access.hpp, before any call: {"hello"} is answered with
  // {"challenge"}, {"proof"} with {"welcome"}; anything else, or a failed step,
  // with {"refused"} and the end of the socket. False when it ended.
  bool handshake(const std::string& text) {
    auto refuse = [&](std::string why) {
      answer(nlohmann::json{{"refused", std::move(why)}}.dump());
      closing_ = true;
      return false;
    };
    auto parsed = records::try_parse_json_text(text);
    if (!parsed || !parsed->is_object()) return refuse("the socket's first frames are its handshake");
    const nlohmann::json& frame = *parsed;
    PageAccess& access = *server_->access;
    if (auto hello = frame.find("hello"); hello != frame.end() && hello->is_object()) {
      std::optional<std::string> id;
      if (auto c = hello->find("credential"); c != hello->end() && c->is_string()) id = c->get<std::string>();
      auto n = hello->find("nonce");
      if (n == hello->end() || !n->is_string()) return refuse("the hello has no nonce");
      auto challenge = exchange_.hello(access, id, n->get<std::string>());
      if (!challenge) return refuse(challenge.error());
      redeeming_ticket_ = !id;
      answer(nlohmann::json{
          {"challenge", {{"nonce", challenge->server_nonce}, {"proof", challenge->server_proof}}}}
                 .dump());
      return true;
    }
    auto proof = frame.find("proof");
    if (proof == frame.end() || !proof->is_string())
      return refuse("the socket's first frames are its handshake");
    auto proven = exchange_.prove(access, proof->get<std::string>());
    if (!proven) return refuse(proven.error());
    proven_ = proven->shown;
    if (redeeming_ticket_ && server_->options.on_ticket_redeemed) server_->options.on_ticket_redeemed();
    answer(welcome("welcome", proven->next));
    renew_later();
    return true;
  }

  std::string welcome(std::string_view kind, const PageCredential& credential) const {
    return nlohmann::json{{std::string(kind),
                           {{"credential", {{"id", credential.id}, {"key", credential.key}}},
                            {"assetToken", server_->access->asset_token(*proven_)}}}}
        .dump();
  }

  // A page that stays connected is given a new credential well before its last one
  // expires, so it can reconnect after a restart however long it was open.
  void renew_later() {
    timer_.expires_after(PageAccess::kRenewEvery);
    timer_.async_wait([weak = std::weak_ptr<WsSession>(shared_from_this())](beast::error_code ec) {
      auto self = weak.lock();
      // A renewal already due when access ended finds the page no longer proven.
      if (!self || ec || self->closed_ || !self->proven_) return;
      if (auto next = self->server_->access->issue(*self->proven_))
        self->answer(self->welcome("renew", *next));
      self->renew_later();
    });
  }

  void close_when_written() {
    if (closed_ || closing_) return;
    closing_ = true;
    if (queue_.empty())
      ws_.async_close(websocket::close_code::policy_error, [self = shared_from_this()](beast::error_code) {});
  }

  void start_writing() {
    moved_ = std::chrono::steady_clock::now();
    do_write();
  }

  void do_write() {
    ws_.text(true);
    ws_.async_write(
        net::buffer(queue_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
          if (ec) {
            const bool overflowed = self->closed_;
            self->closed_ = true;
            self->queue_.clear();
            if (overflowed) give_back_freed_memory();
            return;
          }
          self->queue_.pop();
          self->moved_ = std::chrono::steady_clock::now();
          if (!self->queue_.empty()) {
            self->do_write();
          } else if (self->closing_) {
            // A refusal said why; nothing more goes either way.
            self->ws_.async_close(websocket::close_code::policy_error, [self](beast::error_code) {});
          }
        });
  }

  websocket::stream<beast::tcp_stream> ws_;
  net::steady_timer timer_;  // the handshake's deadline, then the renewals
  PageAccess::Exchange exchange_;
  std::optional<AccessShown> proven_;
  bool redeeming_ticket_ = false;
  bool closing_ = false;  // refused or ended: closes once what is queued is out
  bool ending_ = false;   // its access ended: closes once its calls are answered
  std::size_t due_ = 0;   // calls of this page not answered yet
  beast::flat_buffer buffer_;
  MessageQueue queue_{kPageQueueBytes};
  std::set<std::string, std::less<>> sources_;
  std::chrono::steady_clock::time_point moved_;  // the last time the socket took a message
  bool closed_ = false;
  LoopbackServer::Impl* server_;
  ConnectionAdmission::Place place_;
};

class HttpSession : public std::enable_shared_from_this<HttpSession>, public AdmittedConnection {
 public:
  HttpSession(tcp::socket socket, LoopbackServer::Impl* server, ConnectionAdmission::Place place)
      : stream_(std::move(socket)), server_(server), place_(std::move(place)) {}

  void run() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->do_read(); });
  }

  bool shown_access() const override { return shown_access_; }
  void close_for_room() override {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->stream_.close(); });
  }

 private:
  void do_read() {
    parser_.emplace();
    parser_->body_limit(64 * 1024);
    // A stranger's whole request must come soon; the page's own connections may idle.
    if (shown_access_)
      stream_.expires_after(kKnownIdle);
    else
      stream_.expires_after(server_->options.stranger_deadline);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec) {
      stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
      return;
    }
    Request req = parser_->release();
    const AccessGuard& g = *server_->guard;
    if (websocket::is_upgrade(req)) {
      auto origin = header(req, http::field::origin);
      const auto host = header(req, http::field::host).value_or("");
      // The socket's own handshake decides who it serves.
      bool allowed = req.target() == kIpcPath && g.host_ok(host) && origin && g.origin_ok(origin, host);
      if (allowed) {
        stream_.expires_never();
        std::make_shared<WsSession>(stream_.release_socket(), server_, std::move(place_))
            ->run(std::move(req));
        return;
      }
      write(server_->plain(req, http::status::forbidden, "forbidden"));
      return;
    }
    std::optional<AssetAsk> asset;
    Response res = server_->answer(req, shown_access_, &asset);
    if (asset) {
      stream_asset(std::move(req), std::move(*asset));
      return;
    }
    if (req.method() == http::verb::head) {
      // Same headers as GET, no body.
      auto size = res.body().size();
      res.body().clear();
      res.content_length(size);
    }
    write(std::move(res));
  }

  void write(Response res) {
    auto sp = std::make_shared<Response>(std::move(res));
    stream_.expires_after(kWriteLimit);
    http::async_write(stream_, *sp, [self = shared_from_this(), sp](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->finish_response(sp->need_eof());
    });
  }

  // Files are read a piece at a time on the server's workers and written from
  // here, so a large one costs one piece of memory and the socket thread never
  // waits on a disk.
  void stream_asset(Request req, AssetAsk ask) {
    auto self = shared_from_this();
    auto posted = server_->pool->post([self, req = std::move(req), ask = std::move(ask)] {
      auto reply = std::make_shared<AssetReply>(self->server_->open_asset(req, ask));
      net::post(self->stream_.get_executor(), [self, reply] { self->send_asset_head(reply); });
    });
    if (posted != WorkerPool::Posted::Taken) stream_.close();
  }

  void send_asset_head(std::shared_ptr<AssetReply> reply) {
    if (reply->whole) {
      write(std::move(*reply->whole));
      return;
    }
    stream_.expires_after(kWriteLimit);
    http::async_write(stream_, reply->head,
                      [self = shared_from_this(), reply](beast::error_code ec, std::size_t) {
                        if (ec) return;
                        self->next_asset_piece(reply);
                      });
  }

  void next_asset_piece(std::shared_ptr<AssetReply> reply) {
    if (!reply->file || reply->left == 0) {
      finish_response(reply->head.need_eof());
      return;
    }
    auto self = shared_from_this();
    auto posted = server_->pool->post([self, reply] {
      self->piece_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(reply->left, kAssetPiece)));
      ssize_t got = ::pread(reply->file.get(), self->piece_.data(), self->piece_.size(),
                            static_cast<off_t>(reply->next));
      self->piece_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
      net::post(self->stream_.get_executor(), [self, reply] { self->write_asset_piece(reply); });
    });
    if (posted != WorkerPool::Posted::Taken) stream_.close();
  }

  void write_asset_piece(std::shared_ptr<AssetReply> reply) {
    // A file that shrank meanwhile cannot make up the length already promised.
    if (piece_.empty()) {
      stream_.close();
      return;
    }
    reply->next += piece_.size();
    reply->left -= piece_.size();
    stream_.expires_after(kWriteLimit);
    net::async_write(stream_, net::buffer(piece_),
                     [self = shared_from_this(), reply](beast::error_code ec, std::size_t) {
                       if (ec) return;
                       self->next_asset_piece(reply);
                     });
  }

  void finish_response(bool need_eof) {
    if (need_eof) {
      beast::error_code ec;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
      return;
    }
    do_read();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::string piece_;  // the asset bytes on their way; one worker or the socket thread at a time
  std::optional<http::request_parser<http::string_body>> parser_;
  LoopbackServer::Impl* server_;
  ConnectionAdmission::Place place_;
  bool shown_access_ = false;
};

// A connection of another user: it is told why and closed, once what it sent
// was taken (closing on unread bytes would reset the answer away).
class RefusedSession : public std::enable_shared_from_this<RefusedSession>, public AdmittedConnection {
 public:
  RefusedSession(tcp::socket socket, std::string answer, std::chrono::milliseconds deadline,
                 ConnectionAdmission::Place place)
      : stream_(std::move(socket)),
        answer_(std::move(answer)),
        deadline_(deadline),
        place_(std::move(place)) {}

  void run() {
    stream_.expires_after(deadline_);
    net::async_write(stream_, net::buffer(answer_),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) return;
                       self->stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
                       self->drain();
                     });
  }

  bool shown_access() const override { return false; }
  void close_for_room() override {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->stream_.close(); });
  }

 private:
  void drain() {
    stream_.async_read_some(net::buffer(sink_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (!ec) self->drain();
                            });
  }

  beast::tcp_stream stream_;
  std::string answer_;
  std::chrono::milliseconds deadline_;
  ConnectionAdmission::Place place_;
  std::array<char, 4096> sink_{};
};

void LoopbackServer::Impl::do_accept() {
  if (!acceptor.is_open()) return;
  acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;
    if (!ec || ec == net::error::connection_aborted) {
      if (!ec) admit(std::move(socket));
      do_accept();
      return;
    }
    // The listening socket stays readable while the failure lasts: trying
    // again at once would spin.
    if (ec == boost::system::errc::too_many_files_open ||
        ec == boost::system::errc::too_many_files_open_in_system)
      shed_one_waiting();
    accept_pause.expires_after(kAcceptPause);
    accept_pause.async_wait([this](beast::error_code wait_ec) {
      if (!wait_ec) do_accept();
    });
  });
}

void LoopbackServer::Impl::admit(tcp::socket socket) {
  auto place = admission->enter();
  if (!place) {
    beast::error_code ec;
    socket.close(ec);
    return;
  }
  // Another user's connection is turned away before anything of it is read: a
  // relay of theirs that passes a page's proof through gains nothing. A forward
  // (ssh -L) connects as the user who made it.
  auto owner = peers.owner(socket.native_handle());
  if (!owner || *owner != ::geteuid()) {
    std::string answer = refusal_answer(
        owner ? std::string(kOtherUser)
              : "这个 Quarrow 无法确认这个连接来自运行它的用户，所以不接受它：" + owner.error() + "\n");
    auto refused = std::make_shared<RefusedSession>(std::move(socket), std::move(answer),
                                                    options.stranger_deadline, std::move(*place));
    admission->add_stranger(refused);
    refused->run();
    return;
  }
  auto session = std::make_shared<HttpSession>(std::move(socket), this, std::move(*place));
  admission->add_stranger(session);
  session->run();
}

void LoopbackServer::Impl::shed_one_waiting() {
  spare.reset();
  int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd >= 0) ::close(fd);
  spare = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
}

Response LoopbackServer::Impl::plain(const Request& req, http::status status, std::string_view text) {
  Response res{status, req.version()};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.keep_alive(req.keep_alive());
  res.body() = std::string(text);
  res.prepare_payload();
  return res;
}

// The launch address works once; whoever opens it again learns why nothing
// happens and what to do instead.
Response LoopbackServer::Impl::used_address(const Request& req) {
  Response res{http::status::forbidden, req.version()};
  res.set(http::field::content_type, "text/html; charset=utf-8");
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "no-referrer");
  res.set("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
  res.keep_alive(req.keep_alive());
  res.body() = std::string(kUsedAddressPage);
  res.prepare_payload();
  return res;
}

Response LoopbackServer::Impl::answer(const Request& req, bool& shown_access,
                                      std::optional<AssetAsk>* asset) {
  AccessGuard& g = *guard;
  // DNS rebinding and cross-site requests stop here, before anything is looked up.
  const auto host = header(req, http::field::host).value_or("");
  if (!g.host_ok(host) || !g.origin_ok(header(req, http::field::origin), host))
    return plain(req, http::status::forbidden, "forbidden");
  if (req.method() != http::verb::get && req.method() != http::verb::head)
    return plain(req, http::status::method_not_allowed, "method not allowed");

  std::string_view target(req.target().data(), req.target().size());
  std::string_view path = target.substr(0, target.find('?'));
  std::string_view query = path.size() < target.size() ? target.substr(path.size() + 1) : std::string_view{};

  // The page's script redeems the launch key on its socket; the address only serves the page.
  if (auto key = query_value(query, "key")) {
    if (!access->ticket_open(*key)) return used_address(req);
    shown_access = true;
  }
  if (path == kBridgePath) return bridge(req);
  if (path.substr(0, kAssetPrefix.size()) == kAssetPrefix) {
    // The token a proven socket handed its page: an <img> can carry no other proof.
    auto token = query_value(query, "t");
    auto shown = token ? access->asset_access(*token) : std::nullopt;
    if (!shown) return plain(req, http::status::forbidden, "forbidden");
    shown_access = true;
    if (asset) *asset = AssetAsk{std::string(path.substr(kAssetPrefix.size())), *shown};
    return Response{};
  }
  if (path.substr(0, 11) == "/__quarrow/") return plain(req, http::status::not_found, "not found");
  return page_asset(req, path);
}

// The shell object's script, packed with the page like every asset (the page's
// build writes it to __quarrow/bridge.js); never cached, since it pairs with
// this program's own protocol.
Response LoopbackServer::Impl::bridge(const Request& req) {
  auto it = std::find_if(options.assets.begin(), options.assets.end(),
                         [](const PageAsset& a) { return a.path == kBridgePath; });
  if (it == options.assets.end()) return plain(req, http::status::not_found, "not found");
  auto text = gunzip(it->gzip);
  if (!text) return plain(req, http::status::internal_server_error, "corrupt page asset");
  Response res{http::status::ok, req.version()};
  res.set(http::field::content_type, "text/javascript; charset=utf-8");
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.keep_alive(req.keep_alive());
  res.body() = std::move(*text);
  res.prepare_payload();
  return res;
}

Response LoopbackServer::Impl::page_asset(const Request& req, std::string_view path) {
  auto decoded = percent_decode(path);
  if (!decoded) return plain(req, http::status::bad_request, "bad request");
  const PageAsset* asset = find_page_asset(options.assets, *decoded);
  if (!asset) return plain(req, http::status::not_found, "not found");
  std::string_view type = content_type_for(asset->path);
  bool html = type.substr(0, 9) == "text/html";

  Response res{http::status::ok, req.version()};
  res.set(http::field::content_type, std::string(type));
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "no-referrer");
  res.keep_alive(req.keep_alive());
  // Hashed bundle names change with their content; everything else is revalidated.
  res.set(http::field::cache_control, !html && asset->path.substr(0, 8) == "/assets/"
                                          ? "public, max-age=31536000, immutable"
                                          : "no-cache");
  auto accepts = header(req, http::field::accept_encoding).value_or("");
  if (html) {
    auto text = gunzip(asset->gzip);
    if (!text) return plain(req, http::status::internal_server_error, "corrupt page asset");
    res.set("Content-Security-Policy", options.content_security_policy);
    res.body() = inject_bridge(std::move(*text));
  } else if (accepts.find("gzip") != std::string_view::npos) {
    res.set(http::field::content_encoding, "gzip");
    res.set(http::field::vary, "Accept-Encoding");
    res.body().assign(reinterpret_cast<const char*>(asset->gzip.data()), asset->gzip.size());
  } else {
    auto text = gunzip(asset->gzip);
    if (!text) return plain(req, http::status::internal_server_error, "corrupt page asset");
    res.body() = std::move(*text);
  }
  res.prepare_payload();
  return res;
}

AssetReply LoopbackServer::Impl::open_asset(const Request& req, const AssetAsk& ask) {
  AssetReply reply;
  auto refuse = [&](http::status status, std::string_view text) {
    reply.whole = plain(req, status, text);
    if (req.method() == http::verb::head) {
      reply.whole->body().clear();
      reply.whole->content_length(text.size());
    }
    return std::move(reply);
  };
  auto requested = percent_decode(ask.encoded);
  if (!requested) return refuse(http::status::bad_request, "bad request");
  // A preview names its file in the page's form, which keeps the name's bytes.
  requested = path_from_page(*requested);
  Expected<AssetFile> file = Error{"asset path is outside the allowed scope"};
  if (options.asset_roots)
    for (const auto& root : options.asset_roots())
      if ((file = resolve_in_asset_scope(root, *requested))) break;
  if (!file) return refuse(http::status::forbidden, file.error());
  // Opened through the checked path with no link followed: served as checked.
  OutsideFile* opened = &file->file;
  const std::uint64_t size = opened->size;
  RangeAsked asked = parse_byte_range(header(req, http::field::range), size);
  reply.head = {asked.range ? http::status::partial_content : http::status::ok, req.version()};
  if (asked.unsatisfiable) reply.head.result(http::status::range_not_satisfiable);
  reply.head.set(http::field::content_type, std::string(content_type_for(file->path.string())));
  reply.head.set("X-Content-Type-Options", "nosniff");
  reply.head.set("Content-Security-Policy", options.asset_security_policy);
  reply.head.set(http::field::cache_control, "no-cache");
  reply.head.set(http::field::accept_ranges, "bytes");
  reply.head.keep_alive(req.keep_alive());
  if (asked.unsatisfiable) {
    reply.head.set(http::field::content_range, "bytes */" + std::to_string(size));
    reply.head.content_length(0);
    return reply;
  }
  ByteRange range = asked.range.value_or(ByteRange{0, size});
  if (asked.range)
    reply.head.set(http::field::content_range, "bytes " + std::to_string(range.first) + "-" +
                                                   std::to_string(range.first + range.length - 1) + "/" +
                                                   std::to_string(size));
  reply.head.content_length(range.length);
  reply.next = range.first;
  reply.left = range.length;
  if (req.method() != http::verb::head) reply.file = std::move(opened->fd);
  return reply;
}

void LoopbackServer::Impl::broadcast(const std::string& text, std::string_view source) {
  std::erase_if(sockets, [](const std::weak_ptr<WsSession>& w) { return w.expired(); });
  for (auto& weak : sockets)
    if (auto s = weak.lock(); s && s->proven() && (source.empty() || s->asked_for(source))) s->send(text);
}

void LoopbackServer::Impl::measure() {
  measuring = false;
  const auto now = std::chrono::steady_clock::now();
  std::map<std::string, std::size_t, std::less<>> most;
  for (auto& weak : sockets)
    if (auto s = weak.lock())
      if (const std::size_t waited = s->waited_for(now); waited > 0)
        for (const auto& source : s->sources()) most[source] = std::max(most[source], waited);
  std::lock_guard lock(behind_mu);
  behind = std::move(most);
}

void LoopbackServer::Impl::invoke(std::shared_ptr<WsSession> session, std::string text, const AccessShown&) {
  ReadFrame frame = read_invocation_frame(text);
  if (auto* refusal = std::get_if<FrameRefusal>(&frame)) {
    session->answer(std::move(refusal->answer));
    return;
  }
  auto* call = std::get_if<FrameCall>(&frame);
  if (!call) return;  // nothing to answer to
  // Before the call runs: what its source emits from here on reaches the page, and what
  // came before is in the call's answer.
  if (options.source_asked)
    if (auto source = options.source_asked(call->cmd, call->args)) session->ask_for(std::move(*source));
  {
    std::lock_guard lock(idle_mu);
    ++in_flight;
  }
  session->call_started();
  // The socket is only looked up: an answer kept past the server's end (a call
  // that ends while the program quits) must not be the last owner of a socket
  // whose I/O context is gone. A socket that closed meanwhile has nobody to answer.
  auto deliver = [gate = gate, weak = std::weak_ptr<WsSession>(session), id = call->id](CallAnswer answer) {
    std::lock_guard open(gate->mu);
    Impl* impl = gate->impl;
    if (!impl) return;
    net::post(impl->ioc, [weak, out = invocation_answer(id, std::move(answer))]() mutable {
      if (auto session = weak.lock()) session->call_answered(std::move(out));
    });
    std::lock_guard lock(impl->idle_mu);
    --impl->in_flight;
    impl->idle_cv.notify_all();
  };
  AnswerOnce answer(std::move(deliver), "the call was dropped before it was answered");
  // Command bodies may block (files, processes, network): never on the socket thread.
  // A call refused after stop() is answered by the drop of its answer.
  (void)pool->post([this, call = std::move(*call), answer = std::move(answer)]() mutable {
    try {
      handler(call.cmd, std::move(call.args), answer);
    } catch (const std::exception& e) {
      answer.reject(std::string("internal error: ") + e.what());
    }
  });
}

LoopbackServer::LoopbackServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LoopbackServer::~LoopbackServer() {
  stop();
  // A worker that never returned still uses the server's state: it keeps it.
  if (impl_ && impl_->abandoned) (void)impl_.release();
}

Expected<std::shared_ptr<LoopbackServer>> LoopbackServer::start(ServerOptions options,
                                                                InvokeHandler handler) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->handler = std::move(handler);
  impl->pool.emplace(WorkerPool::Limits{std::max(1u, impl->options.workers)});
  auto& acc = impl->acceptor;
  beast::error_code parse_ec;
  auto address = net::ip::make_address_v4(impl->options.address, parse_ec);
  if (parse_ec || !address.is_loopback())
    return make_error("not a loopback address: " + impl->options.address);
  auto bind = [&](std::uint16_t port) -> beast::error_code {
    beast::error_code ec;
    if (acc.is_open()) acc.close(ec);
    acc.open(tcp::v4(), ec);
    if (ec) return ec;
    acc.set_option(net::socket_base::reuse_address(true), ec);
    acc.bind(tcp::endpoint(address, port), ec);
    if (ec) return ec;
    acc.listen(net::socket_base::max_listen_connections, ec);
    return ec;
  };
  auto ec = bind(impl->options.port);
  // A system without the whole 127.0.0.0/8 on its loopback still has 127.0.0.1.
  if (ec == boost::system::errc::address_not_available && impl->options.fall_back_to_any) {
    address = net::ip::address_v4::loopback();
    ec = bind(impl->options.port);
  }
  if (ec && impl->options.port != 0 && impl->options.fall_back_to_any) ec = bind(0);
  if (ec)
    return make_error("cannot listen on " + address.to_string() + ":" + std::to_string(impl->options.port) +
                      ": " + ec.message());
  std::uint16_t port = acc.local_endpoint().port();
  impl->port = port;
  impl->guard.emplace(address.to_string(), port);
  impl->access.emplace(impl->options.secret, impl->options.ticket);
  impl->admission.emplace(impl->options.stranger_limit, impl->options.connection_limit);
  impl->spare = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  impl->gate->impl = impl.get();
  impl->do_accept();
  Impl* raw = impl.get();
  impl->io_thread = std::jthread([raw] { raw->ioc.run(); });
  return std::shared_ptr<LoopbackServer>(new LoopbackServer(std::move(impl)));
}

std::uint16_t LoopbackServer::port() const { return impl_->port; }
const std::string& LoopbackServer::address() const { return impl_->guard->address(); }
std::string LoopbackServer::origin() const { return impl_->guard->origin(); }
std::string LoopbackServer::launch_url() const {
  return origin() + "/?key=" + impl_->access->launch_ticket();
}
std::string LoopbackServer::renew_launch_url() {
  // No randomness: keep the key there is.
  if (auto ticket = new_launch_secret()) impl_->access->renew_ticket(std::move(*ticket));
  return launch_url();
}

std::string LoopbackServer::end_page_access(std::string secret) {
  impl_->access->replace_secret(std::move(secret));
  net::post(impl_->ioc, [impl = impl_.get()] {
    for (auto& weak : impl->sockets)
      if (auto s = weak.lock()) s->end_access();
  });
  return renew_launch_url();
}

void LoopbackServer::emit(std::string_view event, std::string payload_json) {
  impl_->post_event(event, std::move(payload_json), {});
}

void LoopbackServer::emit_from(std::string_view source, std::string_view event, std::string payload_json) {
  impl_->post_event(event, std::move(payload_json), std::string(source));
}

void LoopbackServer::Impl::post_event(std::string_view event, std::string payload_json, std::string source) {
  if (payload_json.empty()) payload_json = "null";
  std::string text =
      "{\"event\":" + nlohmann::json(std::string(event)).dump() + ",\"payload\":" + payload_json + "}";
  Impl* impl = this;
  const std::size_t size = text.size();
  // Events wait here for the socket thread before any page's own bound counts them. When
  // that thread falls this far behind, every page has: new events are let go, and once it
  // catches up every page is closed, to reconnect and load anew.
  if (impl->posted_bytes.fetch_add(size) + size > kPostedEventBytes) {
    impl->posted_bytes -= size;
    if (!impl->shedding.exchange(true))
      net::post(impl->ioc, [impl] {
        for (auto& weak : impl->sockets)
          if (auto s = weak.lock()) s->drop();
        impl->shedding = false;
      });
    return;
  }
  net::post(impl->ioc, [impl, text = std::move(text), source = std::move(source)] {
    impl->broadcast(text, source);
    impl->posted_bytes -= text.size();
  });
}

std::size_t LoopbackServer::unsent_bytes(std::string_view source) const {
  Impl* impl = impl_.get();
  if (!impl->measuring.exchange(true)) net::post(impl->ioc, [impl] { impl->measure(); });
  std::lock_guard lock(impl->behind_mu);
  const auto it = impl->behind.find(source);
  return impl->posted_bytes + (it == impl->behind.end() ? 0 : it->second);
}

bool LoopbackServer::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(impl_->idle_mu);
  return impl_->idle_cv.wait_for(lock, limit, [&] { return impl_->in_flight == 0; });
}

void LoopbackServer::stop() {
  if (!impl_ || impl_->stopped) return;
  impl_->stopped = true;
  {
    std::lock_guard closed(impl_->gate->mu);
    impl_->gate->impl = nullptr;
  }
  net::post(impl_->ioc, [impl = impl_.get()] {
    beast::error_code ec;
    impl->acceptor.close(ec);
  });
  impl_->ioc.stop();
  if (impl_->io_thread.joinable()) impl_->io_thread.join();
  // A call stuck in a body that never returns must not keep the program from ending.
  impl_->abandoned = !impl_->pool->stop(kWorkerStopLimit);
}

}  // namespace quarrow::shell
