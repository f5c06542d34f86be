/*
 * These functions turn chat and terminal values into the JSON text of their columns and back.
 * Encoding is plain serialisation, except that blocks are cut to the tool output bound first.
 * Decoding goes through one helper that trades a parse failure for an empty value.
 */
#include "storage/terminal_records.hpp"

#include <cmath>

namespace quarrow::storage {

namespace {

// The fallback replaces the whole value, so one list entry that fails to parse costs the entire
// list.
template <class T>
T read_or(std::string_view text, T fallback) {
  auto value = records::read_json_text<T>(text);
  return value.ok() ? std::move(value).value() : std::move(fallback);
}

}  // namespace

std::optional<std::string> encode_json_optional_blocks(const std::optional<BlockList>& blocks) {
  if (!blocks) return std::nullopt;
  // The check comes first so that blocks already within the bound are written without a copy. Only
  // oversized ones are copied and cut, which leaves the caller's blocks whole.
  if (chat::tool_outputs_within_bound(*blocks)) return records::to_json_compact(*blocks);
  BlockList cut = *blocks;
  chat::keep_tool_outputs_within_bound(cut);
  return records::to_json_compact(cut);
}

std::optional<std::string> encode_json_optional_agent(const std::optional<SelectedCustomAgent>& agent) {
  if (!agent) return std::nullopt;
  return records::to_json_compact(*agent);
}

std::string encode_json_attachment_list(const std::vector<PersistedChatAttachment>& list) {
  return records::to_json_compact(list);
}

std::optional<SelectedCustomAgent> decode_json_selected_agent(std::string_view text) {
  return read_or<std::optional<SelectedCustomAgent>>(text, std::nullopt);
}

std::optional<BlockList> decode_json_block_list(std::string_view text) {
  // No blocks comes back both for text that fails to parse and for a stored absence.
  auto blocks = read_or<std::optional<BlockList>>(text, std::nullopt);
  if (blocks) chat::keep_tool_outputs_within_bound(*blocks);
  return blocks;
}

std::vector<CompactedSummary> decode_json_compacted_summary_list(std::string_view text) {
  return read_or<std::vector<CompactedSummary>>(text, {});
}

std::vector<PersistedChatAttachment> decode_json_attachment_list(std::string_view text) {
  return read_or<std::vector<PersistedChatAttachment>>(text, {});
}

std::map<std::string, PersistedCliContextBoundary> decode_json_context_boundary_map(std::string_view text) {
  return read_or<std::map<std::string, PersistedCliContextBoundary>>(text, {});
}

std::map<std::string, AgentTransportSession> decode_json_transport_session_map(std::string_view text) {
  return read_or<std::map<std::string, AgentTransportSession>>(text, {});
}

std::optional<PersistedCliHandoffState> decode_json_handoff(std::string_view text) {
  return read_or<std::optional<PersistedCliHandoffState>>(text, std::nullopt);
}

}  // namespace quarrow::storage

namespace quarrow::records {

// NaN and both infinities take the null branch.
void RankCodec::write(JsonWriter& w, double v) {
  if (std::isfinite(v)) {
    w.floating(v);
  } else {
    w.null();
  }
}

}  // namespace quarrow::records
