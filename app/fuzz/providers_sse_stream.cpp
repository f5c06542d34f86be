// A provider's streamed reply body, any bytes: the events read the same
// however the body is cut into pieces, and each of the three dialects takes
// every event (or refuses it with a message) without a crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/recording_event_sink.hpp"
#include "providers/sse_reader.hpp"
#include "providers/stream_events.hpp"

namespace qp = quarrow::providers;

namespace {

using Events = std::vector<std::pair<std::string, std::string>>;

// Feeds the body in pieces of cut bytes and lists the events as name and data. cut must be above
// 0, or the loop would never advance.
Events read_events(std::string_view body, std::size_t cut) {
  Events events;
  qp::SseReader reader([&](qp::PendingSseEvent& e) {
    events.emplace_back(e.name.value_or("<none>"), e.data);
    // The reader hands over its pending event by reference; clearing it here keeps this name and
    // data out of the next event.
    e.name.reset();
    e.clear_data();
    return quarrow::Status{};
  });
  bool failed = false;
  for (std::size_t at = 0; at < body.size() && !failed; at += cut)
    failed = !reader.feed(body.substr(at, cut)).ok();
  if (!failed && !reader.finish().ok()) failed = true;
  // A failure becomes a last entry, so two readings are equal only if both fail, after the same
  // events, or neither does.
  if (failed) events.emplace_back("<failed>", "");
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets a piece size of 1 to 16 and is not part of the body: 18 gives 3, so a body
  // of 7 bytes arrives as 3, 3 and 1.
  const std::size_t cut = 1 + data[0] % 16;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  // One more than the size gives a single piece, and stays above 0 for an empty body.
  const Events whole = read_events(body, body.size() + 1);
  if (read_events(body, cut) != whole) std::abort();

  quarrow::RecordingEventSink sink;
  qp::ApiChatRequest request;
  request.stream_id = "s";
  const qp::ChatStreamTarget target{&sink, &request, "m"};
  using Handler =
      quarrow::Status (*)(qp::ProviderStreamState&, qp::PendingSseEvent&, const qp::ChatStreamTarget&);
  for (Handler handle : {&qp::handle_openai_stream_event, &qp::handle_anthropic_stream_event,
                         &qp::handle_gemini_stream_event}) {
    // Each dialect starts from a fresh state, and a refused event ends only that dialect's turn.
    qp::ProviderStreamState state;
    for (const auto& [name, text] : whole) {
      qp::PendingSseEvent event;
      // Turns the placeholder from read_events back into an event without a name.
      if (name != "<none>") event.name = name;
      event.add_data_line(text);
      if (!handle(state, event, target).ok()) break;
    }
  }
  return 0;
}
