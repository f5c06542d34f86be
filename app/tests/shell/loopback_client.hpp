#pragma once
// A client of the loopback server for tests: plain GETs and the invocation
// socket, against the server's own "ADDRESS:PORT".

#include <sys/socket.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "shell/page_access.hpp"

namespace quarrow_test::loopback {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using json = nlohmann::json;

struct Reply {
  unsigned status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
};

using Socket = websocket::stream<tcp::socket>;

// The secret and the launch ticket the tests give the servers they start.
inline constexpr const char* kSecret = "0123456789abcdef0123456789abcdef";
inline constexpr const char* kTicket = "fedcba9876543210fedcba9876543210";

// The server's endpoint from its "ADDRESS:PORT".
inline tcp::endpoint endpoint_of(const std::string& host) {
  auto colon = host.rfind(':');
  return tcp::endpoint(net::ip::make_address_v4(host.substr(0, colon)),
                       static_cast<std::uint16_t>(std::stoi(host.substr(colon + 1))));
}

// GET from the server at `host` ("ADDRESS:PORT", also the Host header unless one is given).
inline Reply http_get(const std::string& host, const std::string& target,
                      std::map<std::string, std::string> headers = {}) {
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.connect(endpoint_of(host));
  http::request<http::empty_body> req{http::verb::get, target, 11};
  if (!headers.count("Host")) req.set(http::field::host, host);
  for (auto& [k, v] : headers)
    if (!v.empty()) req.set(k, v);
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(stream, buffer, res);
  Reply out{res.result_int(), {}, res.body()};
  for (auto& field : res) out.headers[std::string(field.name_string())] = std::string(field.value());
  return out;
}

// Opens the invocation socket; nullptr when the server refuses the upgrade.
inline std::unique_ptr<Socket> open_ws(net::io_context& ioc, const std::string& host,
                                       std::map<std::string, std::string> headers,
                                       const std::string& target = "/__quarrow/ipc") {
  auto ws = std::make_unique<Socket>(ioc);
  ws->read_message_max(std::size_t{256} << 20);  // as the page, which takes answers of any size
  ws->next_layer().connect(endpoint_of(host));
  std::string host_header = headers.count("Host") ? headers["Host"] : host;
  ws->set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
    for (auto& [k, v] : headers)
      if (k != "Host" && !v.empty()) req.set(k, v);
  }));
  beast::error_code ec;
  ws->handshake(host_header, target, ec);
  if (ec) return nullptr;
  return ws;
}

// A credential a server started with `secret` takes, made the way it makes them.
inline quarrow::shell::PageCredential mint_credential(const std::string& secret = kSecret) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  static std::atomic<unsigned> count{0};
  char tail[33];
  std::snprintf(tail, sizeof tail, "%032x", ++count);
  const std::string id = std::to_string(ms) + "." + tail;
  return {id, quarrow::shell::hmac_hex(secret, "quarrow-credential\n" + id)};
}

// The page's handshake on `ws` with `key` (`id` empty: the launch key): the
// server's welcome, its refusal, or {"impostor":..} when the server's proof is wrong.
inline json prove(Socket& ws, const std::string& key, const std::string& id = "") {
  using quarrow::shell::handshake_message;
  using quarrow::shell::hmac_hex;
  const std::string nonce(64, 'a');
  ws.write(net::buffer(
      json{{"hello", {{"credential", id.empty() ? json() : json(id)}, {"nonce", nonce}}}}.dump()));
  beast::flat_buffer buffer;
  ws.read(buffer);
  json challenge = json::parse(beast::buffers_to_string(buffer.data()));
  if (!challenge.contains("challenge")) return challenge;
  const std::string theirs = challenge["challenge"]["nonce"];
  if (challenge["challenge"]["proof"] != hmac_hex(key, handshake_message("server", nonce, theirs)))
    return json{{"impostor", challenge}};
  ws.write(net::buffer(json{{"proof", hmac_hex(key, handshake_message("page", nonce, theirs))}}.dump()));
  buffer.clear();
  ws.read(buffer);
  return json::parse(beast::buffers_to_string(buffer.data()));
}

// Opens the invocation socket and proves itself as a page does, with a fresh
// credential of `secret`; nullptr when refused. `welcome` gets the server's grant.
inline std::unique_ptr<Socket> open_page_ws(net::io_context& ioc, const std::string& host,
                                            std::map<std::string, std::string> headers,
                                            const std::string& secret = kSecret, json* welcome = nullptr) {
  auto ws = open_ws(ioc, host, std::move(headers));
  if (!ws) return nullptr;
  const auto credential = mint_credential(secret);
  json answer = prove(*ws, credential.key, credential.id);
  if (welcome) *welcome = answer;
  if (!answer.contains("welcome")) return nullptr;
  return ws;
}

// A page of a running program opened with its printed address `url`: the page
// is served and its socket redeems the address's key. nullptr when refused.
inline std::unique_ptr<Socket> open_launched_page(net::io_context& ioc, const std::string& host,
                                                  const std::string& url, json* welcome = nullptr) {
  const std::string key = url.substr(url.find("?key=") + 5);
  if (http_get(host, "/?key=" + key).status != 200u) return nullptr;
  auto ws = open_ws(ioc, host, {{"Origin", "http://" + host}});
  if (!ws) return nullptr;
  json answer = prove(*ws, key);
  if (welcome) *welcome = answer;
  return answer.contains("welcome") ? std::move(ws) : nullptr;
}

// What a page heard until its connection ended.
struct Drained {
  std::size_t bytes = 0;
  beast::error_code ended;  // set when the connection ended
  bool timed_out = false;   // nothing came and nothing ended for the whole limit
};

// Reads `ws` until its connection ends or `cap` bytes came. A watch shuts the
// socket down once `limit` has passed, so a server that neither sends nor
// closes fails the read at the limit instead of holding the test until its
// runner kills it.
inline Drained drain(Socket& ws, std::size_t cap, std::chrono::milliseconds limit) {
  Drained out;
  std::mutex mu;
  std::condition_variable_any cv;
  std::atomic<bool> timed_out{false};
  {
    std::jthread watch([&, fd = ws.next_layer().native_handle()](std::stop_token stop) {
      std::unique_lock lock(mu);
      cv.wait_for(lock, stop, limit, [] { return false; });
      if (stop.stop_requested()) return;
      timed_out = true;
      ::shutdown(fd, SHUT_RDWR);
    });
    while (!out.ended && out.bytes < cap) {
      beast::flat_buffer buffer;
      ws.read(buffer, out.ended);
      out.bytes += buffer.size();
    }
  }
  out.timed_out = timed_out;
  return out;
}

inline json read_json(Socket& ws) {
  beast::flat_buffer buffer;
  ws.read(buffer);
  return json::parse(beast::buffers_to_string(buffer.data()));
}
// The answer to a call, passing over the events a running program pushes meanwhile
// (its start-up "app-state" may come before or after any answer).
inline json read_answer(Socket& ws) {
  for (;;) {
    json msg = read_json(ws);
    if (!msg.contains("event")) return msg;
  }
}
inline void send_json(Socket& ws, const json& msg) { ws.write(net::buffer(msg.dump())); }

// The asset route's address of a file: every byte but letters and digits escaped.
inline std::string asset_target(const std::string& path) {
  std::string target = "/__quarrow/asset/";
  for (unsigned char c : path) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%%%02X", c);
    target += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(buf);
  }
  return target;
}

}  // namespace quarrow_test::loopback
