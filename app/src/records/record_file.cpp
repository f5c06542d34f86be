/*
 * Joins the places a repairing read mended into one phrase, naming five at most; seven places give
 * five names and a total of 7.
 */
#include "records/record_file.hpp"

namespace quarrow::records {

std::string mended_places_text(const std::vector<std::string>& places) {
  constexpr std::size_t kNamed = 5;
  std::string out;
  for (std::size_t i = 0; i < places.size() && i < kNamed; ++i) {
    if (i) out += "、";
    out += places[i].empty() ? "整个记录" : places[i];
  }
  if (places.size() > kNamed) out += " 等 " + std::to_string(places.size()) + " 处";
  return out;
}

}  // namespace quarrow::records
