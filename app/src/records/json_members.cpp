/*
 * Looks up object members without throwing, so lookups chained through absent levels end in null.
 */
#include "records/json_members.hpp"

#include "records/json_text.hpp"

namespace quarrow::records {

const Json& member(const Json& value, const char* key) {
  // One static null serves all misses, so the returned reference outlives the call.
  static const Json kNull;
  if (!value.is_object()) return kNull;
  const auto found = value.find(key);
  return found == value.end() ? kNull : *found;
}

std::optional<std::string> text_member(const Json& value, const char* key) {
  const Json& m = member(value, key);
  if (!m.is_string()) return std::nullopt;
  return m.get<std::string>();
}

}  // namespace quarrow::records
