#pragma once
// The JSON shape of what a codec reads and writes, for the types the page is
// checked against. Every codec answers `static Json shape(ShapeBook&)`:
//
//   "string", "boolean", an integer kind ("u32", "usize", ...), "f64",
//   "json" (any value), "null" (nothing),
//   {"list": shape}, {"map": shape} (text keys), {"nullable": shape},
//   {"oneOf": ["idle", ...]} (one of these texts),
//   {"record": name} (its fields are in the book),
//   {"tagged": key, "name": name, "of": [{"tag", "record"}, ...]} (an object
//   whose `key` holds the tag of the record whose fields follow).
//
// A record's fields are [{"key", "kind": shape, "optional", "omitWhenAbsent"}]:
// `optional` when a reader takes the key as missing, `omitWhenAbsent` when the
// writer leaves it out for an absent value.

#include <map>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "records/json_text.hpp"

namespace quarrow::records {

class ShapeBook {
 public:
  // True when the record is new to the book: the caller then adds its fields.
  // A second type under a name already taken is a fault of the descriptors.
  bool enter(std::string_view name, std::type_index type);
  void fill(std::string_view name, Json fields);

  // name -> fields, in ascending order of the names.
  const std::map<std::string, Json, std::less<>>& records() const { return records_; }

 private:
  std::map<std::string, Json, std::less<>> records_;
  std::map<std::string, std::type_index, std::less<>> types_;
};

// Shapes of texts a value may be, as a codec of a word list answers them.
Json one_of_shape(const std::vector<std::string_view>& words);

}  // namespace quarrow::records
