/*
 * Gathers record descriptions by name: a caller enters a name, then fills its fields only if that
 * name was new. The empty array stored on entering holds the place until then.
 */
#include "records/record_shapes.hpp"

#include <stdexcept>

namespace quarrow::records {

bool ShapeBook::enter(std::string_view name, std::type_index type) {
  auto it = types_.find(name);
  if (it != types_.end()) {
    if (it->second != type) throw std::logic_error("two record types are named " + std::string(name));
    return false;
  }
  types_.emplace(std::string(name), type);
  records_.emplace(std::string(name), Json::array());
  return true;
}

void ShapeBook::fill(std::string_view name, Json fields) {
  auto it = records_.find(name);
  // A name never entered is ignored, so both maps keep the same keys.
  if (it != records_.end()) it->second = std::move(fields);
}

Json one_of_shape(const std::vector<std::string_view>& words) {
  Json list = Json::array();
  for (std::string_view w : words) list.push_back(std::string(w));
  return Json{{"oneOf", std::move(list)}};
}

}  // namespace quarrow::records
