#pragma once
// The full-text memory of finished assistant messages and its recall.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"
#include "storage/store_connection.hpp"
#include "storage/terminal_records.hpp"

namespace quarrow::storage {

// Each word of the query, stripped of FTS5 syntax characters and operator
// words, quoted, joined with " OR "; empty when nothing searchable is left.
std::string build_recall_match_expression(std::string_view query);

// Inserts the message's chunks inside the caller's transaction (throws StoreFailure).
void index_semantic_memory_chunks(sqlite3* db, const std::string& terminal_tab_id, const std::string& cli_id,
                                  const std::string& message_id, const std::string& user_prompt,
                                  const std::string& assistant_summary,
                                  const std::optional<BlockList>& blocks, const std::string& created_at);

Expected<std::vector<SemanticRecallHit>> semantic_recall(const TerminalStorage& storage,
                                                         const SemanticRecallRequest& request);

}  // namespace quarrow::storage
