#pragma once
#include <string>
#include <string_view>

namespace quarrow {

// A random version-4 UUID in lower case.
std::string new_uuid();
// "<prefix>-<uuid>".
std::string make_id(std::string_view prefix);

}  // namespace quarrow
