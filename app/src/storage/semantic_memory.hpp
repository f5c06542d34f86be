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
// White space and U+0000 separate words.
std::string build_recall_match_expression(std::string_view query);

Expected<std::vector<SemanticRecallHit>> semantic_recall(const TerminalStorage& storage,
                                                         const SemanticRecallRequest& request);

}  // namespace quarrow::storage
