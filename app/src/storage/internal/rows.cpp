/*
 * Builds the comma-separated pieces of SQL statements; an empty input gives an empty string.
 */
#include "storage/internal/rows.hpp"

namespace quarrow::storage::rows {

std::string join_names(const std::vector<std::string_view>& names, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += separator;
    out += names[i];
  }
  return out;
}

std::string placeholders(std::size_t count) {
  std::string out;
  // Numbering starts at 1, as SQLite's parameters do: 3 gives "?1, ?2, ?3".
  for (std::size_t i = 1; i <= count; ++i) {
    if (i > 1) out += ", ";
    out += "?" + std::to_string(i);
  }
  return out;
}

}  // namespace quarrow::storage::rows
