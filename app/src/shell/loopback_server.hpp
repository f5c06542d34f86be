#pragma once
// The loopback HTTP and WebSocket server that serves the page and carries its
// invocations and events. Boost stays inside loopback_server.cpp.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/answer_once.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "shell/page_assets.hpp"

namespace quarrow::shell {

// Starts on a worker thread of the server's pool, never on the socket thread;
// it may answer later from any thread. An answer dropped unanswered reaches the
// page as an error.
using InvokeHandler = std::function<void(const std::string& cmd, nlohmann::json args, AnswerOnce answer)>;

struct ServerOptions {
  std::string address = "127.0.0.1";  // a loopback address (see shell_config.hpp)
  std::uint16_t port = 0;             // 0: any free port
  bool fall_back_to_any = true;       // when `port` is taken, take any free one instead of failing
  std::string secret;                 // what a page's credentials derive from (page_access.hpp)
  std::string ticket;                 // the launch address's one-time key
  std::span<const PageAsset> assets;
  // The folders the asset route serves regular files from, asked on every request.
  std::function<std::vector<std::filesystem::path>()> asset_roots;
  std::string content_security_policy;
  std::string asset_security_policy;
  unsigned workers = 4;
  // Connections that have not shown the launch key or a proof: how many at
  // once (a new one closes the oldest) and how long each may take to send a
  // request.
  std::size_t stranger_limit = 32;
  std::chrono::milliseconds stranger_deadline{5000};
  // Every connection at once; 0: what the open-file limit leaves after a
  // reserve for Quarrow's own work.
  std::size_t connection_limit = 0;
  // Called on the socket thread once a page's socket redeemed the launch key.
  std::function<void()> on_ticket_redeemed;
  // The source a page's call asks the events of (a terminal it attaches to), if any: from
  // then on that page takes them and sets their pace; no other page does.
  std::function<std::optional<std::string>(std::string_view cmd, const nlohmann::json& args)> source_asked;
};

class LoopbackServer : public EventSink {
 public:
  static Expected<std::shared_ptr<LoopbackServer>> start(ServerOptions options, InvokeHandler handler);
  ~LoopbackServer() override;

  std::uint16_t port() const;
  const std::string& address() const;
  std::string origin() const;
  std::string launch_url() const;
  // A fresh one-time key for another page; the old address stops working.
  std::string renew_launch_url();
  // Every page's access ends for good: `secret` replaces the one credentials came
  // from, the launch key is dropped and every page socket closed. Answers a fresh
  // launch address for the page Quarrow shows itself (its window), which would
  // otherwise be left without access too.
  [[nodiscard]] std::string end_page_access(std::string secret);

  // Sends {event, payload} to every connected page; safe from any thread.
  void emit(std::string_view event, std::string payload_json) override;
  // To the pages that asked for `source` only; safe from any thread.
  void emit_from(std::string_view source, std::string_view event, std::string payload_json) override;
  // The events the slowest page asking for `source` that still takes events has not
  // taken; safe from any thread.
  std::size_t unsent_bytes(std::string_view source) const override;
  // Waits until no invocation is in flight, at most `limit`; true when idle.
  bool wait_idle(std::chrono::milliseconds limit);
  void stop();

  struct Impl;

 private:
  explicit LoopbackServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarrow::shell
