#pragma once
// Reading members of JSON a peer sent, where a missing or mistyped member reads
// as absent instead of throwing.

#include <optional>
#include <string>

#include "records/json_fwd.hpp"

namespace quarrow::records {

// The member `key` of an object; null when `value` is no object or lacks it.
const Json& member(const Json& value, const char* key);

// The member `key` when it is a string.
std::optional<std::string> text_member(const Json& value, const char* key);

}  // namespace quarrow::records
