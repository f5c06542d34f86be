/*
 * Finds a CLI's row in kKnownClis by id, with or without a fallback.
 */
#include "records/cli_facts.hpp"

namespace quarrow::records {

// The rows are constants, so the pointer stays valid; "Codex" finds nothing.
const CliFacts* find_cli_facts(std::string_view id) {
  for (const CliFacts* row : kKnownClis)
    if (row->id == id) return row;
  return nullptr;
}

const CliFacts& cli_facts_or_fallback(std::string_view id) {
  const CliFacts* row = find_cli_facts(id);
  return row ? *row : kCodexCli;
}

}  // namespace quarrow::records
