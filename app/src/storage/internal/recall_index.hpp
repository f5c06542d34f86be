#pragma once
// Writing the full-text memory of a finished message, inside the caller's
// transaction; failures throw StoreFailure.

#include <optional>
#include <string>

#include "storage/internal/sql.hpp"
#include "storage/terminal_records.hpp"

namespace quarrow::storage {

void index_semantic_memory_chunks(sqlite3* db, const std::string& terminal_tab_id, const std::string& cli_id,
                                  const std::string& message_id, const std::string& user_prompt,
                                  const std::string& assistant_summary,
                                  const std::optional<BlockList>& blocks, const std::string& created_at);

}  // namespace quarrow::storage
