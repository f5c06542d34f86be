/*
 * Cuts the pieces of a body into lines wherever the pieces happen to split, collects the lines
 * into one pending event and hands it to the dispatch function at an empty line or at the end; the
 * first error stops the reading and is returned.
 */
#include "providers/sse_reader.hpp"

#include "platform/reply_bounds.hpp"
#include "process/utf8_text.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::providers {

namespace {

Error event_too_large() {
  return Error{"stream event is larger than " + std::to_string(kServerEventBytes >> 20) + " MiB"};
}

}  // namespace

Status SseReader::feed(std::string_view piece) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = piece.find('\n', start);
    if (nl == std::string_view::npos) {
      partial_.append(piece.substr(start));
      // Limits a line that never ends; a finished data line is measured once it has been added to
      // the event.
      if (partial_.size() + pending_.data.size() > kServerEventBytes) return event_too_large();
      return {};
    }
    Status handled;
    if (partial_.empty()) {
      handled = line(piece.substr(start, nl + 1 - start));
    } else {
      partial_.append(piece.substr(start, nl + 1 - start));
      const std::string whole = std::move(partial_);
      partial_.clear();
      handled = line(whole);
    }
    if (!handled) return handled;
    start = nl + 1;
  }
}

Status SseReader::finish() {
  if (!partial_.empty()) {
    const std::string last = std::move(partial_);
    partial_.clear();
    if (auto handled = line(last); !handled) return handled;
  }
  return dispatch_(pending_);
}

Status SseReader::line(std::string_view text) {
  // Checked per whole line, since a piece may end inside a multi-byte character and would then
  // fail although the text is valid.
  if (!process::is_valid_utf8(text)) return Error{kStreamNotUtf8};
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (text.empty()) return dispatch_(pending_);
  if (text.substr(0, 6) == "event:") {
    pending_.name = std::string(records::trim_unicode_whitespace_view(text.substr(6)));
  } else if (text.substr(0, 5) == "data:") {
    pending_.add_data_line(records::trim_unicode_whitespace_start(text.substr(5)));
    if (pending_.data.size() > kServerEventBytes) return event_too_large();
  }
  return {};
}

}  // namespace quarrow::providers
