#pragma once
// Media types as HTTP writes them: "type/subtype" and optional parameters.

#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace quarrow::providers {

// Checks the grammar (tokens, "/", parameters of token "=" token or quoted
// text); the error says what is wrong, without line breaks or control bytes.
Status check_media_type(std::string_view media_type);

// The "charset" parameter, lower-cased and unquoted; nothing when absent or unreadable.
std::optional<std::string> media_type_charset(std::string_view media_type);

}  // namespace quarrow::providers
