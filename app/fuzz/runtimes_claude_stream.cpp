// The Claude CLI's stream-json lines, any bytes: each line that reads as JSON
// goes through one turn's state; a permission request is answered (denied,
// since nobody waits) with exactly one line, and nothing crashes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "line_counting_sink.hpp"
#include "platform/recording_event_sink.hpp"
#include "records/json_screen.hpp"
#include "runtimes/internal/claude_stream_events.hpp"

namespace qr = quarrow::runtimes;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  quarrow::RecordingEventSink sink;
  auto written = std::make_shared<std::size_t>(0);
  qr::ClaudeStreamContext context;
  context.app = &sink;
  context.stdin_writer =
      quarrow::process::make_stdin_writer(std::make_unique<quarrow::fuzz::LineCountingSink>(written));
  context.terminal_tab_id = "tab";
  context.message_id = "msg";
  context.workspace_root = "/w";
  context.approval_rules = quarrow::make_part<quarrow::core::ClaudeApprovalRules>();
  context.pending_approvals = quarrow::make_part<qr::PendingApprovals>();
  context.stop_waiting = [] { return true; };
  qr::ClaudeTurnState state;
  while (!input.empty()) {
    const auto nl = input.find('\n');
    const std::string_view line = input.substr(0, nl);
    input.remove_prefix(nl == std::string_view::npos ? input.size() : nl + 1);
    auto event = quarrow::records::try_parse_json_text(line);
    if (!event) continue;
    const std::size_t before = *written;
    const auto status = qr::handle_claude_stream_event(context, *event, state);
    if (*written - before > 1) std::abort();
    if (!status.ok()) break;
  }
  return 0;
}
