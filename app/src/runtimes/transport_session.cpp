/*
 * Builds a CLI's transport record by laying an update over the previous record, if there is one.
 * The stored kind is kept unless it is blank or is the one the CLI's driver marks as outdated;
 * then the driver's current kind replaces it. Every record gets a new sync time, even when the
 * update is empty.
 */
#include "runtimes/transport_session.hpp"

#include <utility>

#include "platform/time_text.hpp"
#include "records/record_helpers.hpp"
#include "runtimes/cli_driver.hpp"

namespace quarrow::runtimes {

std::string transport_kind_for_cli(std::string_view cli_id) {
  const CliDriver* driver = find_cli_driver(cli_id);
  return driver ? std::string(driver->transport_kind) : "browser-fallback";
}

namespace {

template <class T>
void take_if_present(std::optional<T>& target, std::optional<T>& given) {
  // An absent field keeps the previous value, so an update can replace a thread id but not clear
  // it.
  if (given) target = std::move(given);
}

}  // namespace

records::AgentTransportSession build_transport_session(std::string cli_id,
                                                       std::optional<records::AgentTransportSession> previous,
                                                       TransportSessionUpdate update) {
  std::string fresh_kind = transport_kind_for_cli(cli_id);
  records::AgentTransportSession session;
  if (previous) {
    session = std::move(*previous);
  } else {
    session.kind = fresh_kind;
  }
  const CliDriver* driver = find_cli_driver(cli_id);
  bool outdated =
      driver && !driver->outdated_transport_kind.empty() && session.kind == driver->outdated_transport_kind;
  if (outdated || records::trim_unicode_whitespace(session.kind).empty())
    session.kind = std::move(fresh_kind);
  // Moved only now, because both driver lookups above still read the id.
  session.cli_id = std::move(cli_id);
  take_if_present(session.thread_id, update.thread_id);
  take_if_present(session.turn_id, update.turn_id);
  take_if_present(session.model, update.model);
  take_if_present(session.permission_mode, update.permission_mode);
  take_if_present(session.context_window_tokens, update.context_window_tokens);
  session.last_sync_at = now_rfc3339_local_nanos();
  return session;
}

}  // namespace quarrow::runtimes
