// The Codex app-server's messages, any bytes: each line that reads as JSON
// goes through one exchange's state; a server request is answered with at
// most one line (an approval nobody waits for is denied), and nothing crashes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "line_counting_sink.hpp"
#include "platform/recording_event_sink.hpp"
#include "records/json_screen.hpp"
#include "runtimes/internal/codex_dispatch.hpp"

namespace qr = quarrow::runtimes;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  quarrow::RecordingEventSink sink;
  auto written = std::make_shared<std::size_t>(0);
  const auto writer =
      quarrow::process::make_stdin_writer(std::make_unique<quarrow::fuzz::LineCountingSink>(written));
  qr::CodexExchangeContext context;
  context.app = &sink;
  context.terminal_tab_id = "tab";
  context.message_id = "msg";
  context.stop_waiting = [] { return true; };
  qr::CodexTurnState state;
  while (!input.empty()) {
    const auto nl = input.find('\n');
    const std::string_view line = input.substr(0, nl);
    input.remove_prefix(nl == std::string_view::npos ? input.size() : nl + 1);
    auto message = quarrow::records::try_parse_json_text(line);
    if (!message) continue;
    const std::size_t before = *written;
    const auto status = qr::handle_codex_message(writer, context, *message, state);
    if (*written - before > 1) std::abort();
    if (qr::codex_message_kind(*message) != qr::CodexMessageKind::ServerRequest && *written != before)
      std::abort();
    if (!status.ok()) break;
  }
  return 0;
}
