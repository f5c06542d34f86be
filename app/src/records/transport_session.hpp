#pragma once
// The handle of the session a CLI keeps on its side, as a terminal tab holds it
// per CLI and as the page sends it back inside command arguments.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/expected.hpp"
#include "records/record_kit.hpp"

namespace quarrow::records {

struct AgentTransportSession {
  std::string cli_id;
  std::string kind;
  std::optional<std::string> thread_id;
  std::optional<std::string> turn_id;
  std::optional<std::string> model;
  std::optional<std::string> permission_mode;
  std::optional<std::uint64_t> context_window_tokens;
  std::optional<std::string> last_sync_at;

  bool operator==(const AgentTransportSession&) const = default;
};

namespace field_lists {

// The eight keys of a session handle, also used by records that copy one.
// `Optional` says whether the six optional elements may be left off the end of
// the array form (use_default) or must be there, as null (NoDefault).
template <class S, class Optional>
constexpr auto transport_session(Optional optional) {
  return FieldList{field("cliId", &S::cli_id),
                   field("kind", &S::kind),
                   field("threadId", &S::thread_id, optional),
                   field("turnId", &S::turn_id, optional),
                   field("model", &S::model, optional),
                   field("permissionMode", &S::permission_mode, optional),
                   field("contextWindowTokens", &S::context_window_tokens, optional),
                   field("lastSyncAt", &S::last_sync_at, optional)};
}

}  // namespace field_lists

template <>
struct Record<AgentTransportSession> {
  static constexpr std::string_view name = "AgentTransportSession";
  static constexpr auto fields() {
    return field_lists::transport_session<AgentTransportSession>(NoDefault{});
  }
};

// A parsed value: an object by key, an array by position, anything else refused.
Expected<AgentTransportSession> deserialize_agent_transport_session(const Json& value);
Expected<AgentTransportSession> deserialize_agent_transport_session_from_json_text(std::string_view text);
std::string serialize_agent_transport_session(const AgentTransportSession& session);

}  // namespace quarrow::records
