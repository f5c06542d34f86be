/*
 * Reads and writes lists of compacted summaries as JSON by way of the record field table in the
 * header, so a key renamed there changes what can be read and what is written.
 */
#include "chat/compacted_summary.hpp"

namespace quarrow::chat {

Expected<std::vector<CompactedSummary>> deserialize_compacted_summary_list_seq(const records::Json& value) {
  return records::read_json_value<std::vector<CompactedSummary>>(value);
}

Expected<std::vector<CompactedSummary>> deserialize_compacted_summary_list_from_json_text(
    std::string_view text) {
  return records::read_json_text<std::vector<CompactedSummary>>(text);
}

std::string serialize_compacted_summary_list(const std::vector<CompactedSummary>& summaries) {
  return records::to_json_compact(summaries);
}

}  // namespace quarrow::chat
