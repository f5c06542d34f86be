#pragma once
// Server-sent events read line by line from the pieces of a reply body: an
// empty line hands the collected event on, "event:" names it, "data:" adds a
// line to it, and everything else (comments, "id:", "retry:") is passed over.
// One event (its lines and a line not ended yet) holds kServerEventBytes at
// most; a larger one ends the reading.

#include <functional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "platform/utf8_text.hpp"
#include "providers/stream_events.hpp"

namespace quarrow::providers {

inline constexpr const char* kStreamNotUtf8 = kNotUtf8Message;

class SseReader {
 public:
  // Handles one complete event and clears it; an error ends the reading.
  using Dispatch = std::function<Status(PendingSseEvent&)>;

  explicit SseReader(Dispatch dispatch) : dispatch_(std::move(dispatch)) {}

  // The next bytes of the body.
  Status feed(std::string_view piece);
  // The end of the body: a last line without "\n" and the event collected so
  // far are handled as if an empty line followed.
  Status finish();

 private:
  Status line(std::string_view line);

  Dispatch dispatch_;
  std::string partial_;  // a line whose "\n" has not come yet
  PendingSseEvent pending_;
};

}  // namespace quarrow::providers
