#pragma once
// Whether the store holds a reply as it streamed and ended. A refused write of
// a turn's progress or end goes to every page at once ("reply-record-changed",
// with the store's own reason); an end the store refused is kept here whole
// and written again at the next writes of any turn and at quit, until the
// store takes it, and then every page hears that it is kept.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "records/page_event.hpp"
#include "records/record_kit.hpp"
#include "storage/store_connection.hpp"

namespace quarrow::turns {

struct ReplyRecordChange {
  std::string terminal_tab_id;
  std::string message_id;
  // The store's reason it refused the reply; null once it holds it.
  std::optional<std::string> error;
};
inline constexpr records::PageEvent<ReplyRecordChange> kReplyRecordEvent{"reply-record-changed"};

void tell_reply_record(EventSink* pages, const std::string& terminal_tab_id, const std::string& message_id,
                       std::optional<std::string> error);

// Writes a reply's end again; each of its writes may land twice. The answer
// tells whether the tab's stored state changed (for the pages to hear).
using EndWrite = std::function<Expected<bool>(const storage::TerminalStorage&)>;

// Keeps an end the store refused (in place of one kept for the same message).
void keep_unwritten_end(const storage::TerminalStorage& storage, const EventSinkPtr& pages,
                        const std::string& terminal_tab_id, const std::string& message_id, EndWrite write);

// Writes every kept end of the store again (every store's without one): those
// it takes leave and their pages hear so.
void write_unwritten_ends(const storage::TerminalStorage* storage = nullptr);

// The message ids of the kept ends.
std::vector<std::string> unwritten_ends();

}  // namespace quarrow::turns

template <>
struct quarrow::records::Record<quarrow::turns::ReplyRecordChange> {
  using T = quarrow::turns::ReplyRecordChange;
  static constexpr std::string_view name = "ReplyRecordChange";
  static constexpr auto fields() {
    return FieldList{field("terminalTabId", &T::terminal_tab_id), field("messageId", &T::message_id),
                     field("error", &T::error)};
  }
};
