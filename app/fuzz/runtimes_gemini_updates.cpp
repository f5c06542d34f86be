// What the Gemini CLI sends while a prompt is open, any bytes: session
// updates, permission requests and other agent requests go through one
// turn's state until the prompt's response or the end of the stream; every
// agent request is answered at most once, and nothing crashes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "line_counting_sink.hpp"
#include "platform/recording_event_sink.hpp"
#include "records/record_kit.hpp"
#include "runtimes/internal/gemini_acp_exchange.hpp"

namespace qp = quarrow::process;
namespace qr = quarrow::runtimes;

namespace {

class BytesSource : public qp::ByteSource {
 public:
  explicit BytesSource(std::string_view bytes) : bytes_(bytes) {}
  quarrow::Expected<std::size_t> read_some(char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, bytes_.size());
    std::copy_n(bytes_.data(), n, buffer);
    bytes_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  qp::MessageReader reader(std::make_unique<BytesSource>(input), 1 << 20);
  quarrow::RecordingEventSink sink;
  auto written = std::make_shared<std::size_t>(0);
  qr::GeminiExchange exchange;
  exchange.reader = &reader;
  exchange.writer = qp::make_stdin_writer(std::make_unique<quarrow::fuzz::LineCountingSink>(written));
  exchange.counter = qp::make_request_id_counter();
  exchange.app = &sink;
  exchange.terminal_tab_id = "tab";
  exchange.message_id = "msg";
  exchange.approval_mode = "default";
  exchange.approvals = quarrow::make_part<qr::GeminiApprovals>();
  exchange.stop_waiting = [] { return true; };
  qr::GeminiTurnState state;
  state.session_id = "s";
  (void)qr::handle_gemini_session_update(
      exchange, "session/prompt", {{"sessionId", "s"}, {"prompt", {{{"type", "text"}, {"text", "hi"}}}}},
      state, std::string("hi"));
  // The prompt itself, then at most one answer per line read.
  if (*written > 1 + static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n')) + 1) std::abort();
  return 0;
}
