#pragma once
// A page of the running program: entered with its access key, on a socket
// that calls commands as the page does.

#include <memory>
#include <string>

#include "shell/headless_quarrow.hpp"
#include "shell/loopback_client.hpp"

namespace quarrow_test {

class ProgramPage {
 public:
  explicit ProgramPage(HeadlessQuarrow& program) {
    using namespace loopback;
    ws_ = open_launched_page(ioc_, program.host(), program.url(), &welcome_);
  }
  // Another page of the same browser: it enters with the credential the first was given.
  ProgramPage(HeadlessQuarrow& program, const ProgramPage& first) {
    using namespace loopback;
    if (!first.welcome_.contains("welcome")) return;
    const auto& credential = first.welcome_["welcome"]["credential"];
    ws_ = open_ws(ioc_, program.host(), {{"Origin", "http://" + program.host()}});
    if (!ws_) return;
    welcome_ = prove(*ws_, credential["key"], credential["id"]);
    if (!welcome_.contains("welcome")) ws_.reset();
  }
  bool open() const { return ws_ != nullptr; }
  // Sends a command and gives its id, for answer(); its answer may also be left unread.
  int send(const std::string& cmd, const loopback::json& args) {
    const int id = next_id_++;
    loopback::send_json(*ws_, {{"id", id}, {"cmd", cmd}, {"args", args}});
    return id;
  }
  // The answer of call `id`: {"id":..,"result":..} or {"id":..,"error":..}; events and
  // other answers in between are passed over.
  loopback::json answer(int id) {
    for (;;) {
      loopback::json msg = loopback::read_json(*ws_);
      if (msg.contains("id") && msg["id"] == id) return msg;
    }
  }
  loopback::json call(const std::string& cmd, const loopback::json& args) { return answer(send(cmd, args)); }

 private:
  loopback::net::io_context ioc_;
  std::unique_ptr<loopback::Socket> ws_;
  loopback::json welcome_;
  int next_id_ = 1;
};

}  // namespace quarrow_test
