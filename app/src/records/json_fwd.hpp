#pragma once
// The JSON value type by name alone, for headers that only pass values along:
// the library itself is parsed where a value is built or read.

#include <nlohmann/json_fwd.hpp>

namespace quarrow::records {

using Json = nlohmann::json;

}  // namespace quarrow::records
