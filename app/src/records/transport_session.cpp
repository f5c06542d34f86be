/*
 * Converts the CLI's session handle to and from JSON by its record's one field list, so both
 * readers and the writer share the same keys.
 */
#include "records/transport_session.hpp"

namespace quarrow::records {

Expected<AgentTransportSession> deserialize_agent_transport_session(const Json& value) {
  return read_json_value<AgentTransportSession>(value);
}

Expected<AgentTransportSession> deserialize_agent_transport_session_from_json_text(std::string_view text) {
  return read_json_text<AgentTransportSession>(text);
}

std::string serialize_agent_transport_session(const AgentTransportSession& session) {
  return to_json_compact(session);
}

}  // namespace quarrow::records
