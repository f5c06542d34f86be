#pragma once
// The symbol under the cursor, worked out from the requested file's text
// alone: an identifier around the cursor, or in YAML the dotted key path of
// the key at the cursor in a simple outline of indented keys.

#include <cstdint>
#include <optional>
#include <string_view>

#include "workspace/code_intel_records.hpp"

namespace quarrow::workspace {

// `line` is 0-based; `character` counts Unicode scalar values in identifier
// mode and bytes of the line in YAML mode. None when no symbol is there.
std::optional<CodeIntelSymbol> symbol_at_position(std::string_view text, std::uint32_t line,
                                                  std::uint32_t character, CodeLanguage language);

}  // namespace quarrow::workspace
