#pragma once
// A text that is always one of a few words, declared once beside its record:
//
//   struct ChatRoles {
//     static constexpr std::string_view name = "ChatRole";
//     static constexpr std::array<std::string_view, 3> words{"user", "assistant", "system"};
//   };
//
// and held as a std::string read with `field_as<WordCodec<ChatRoles>>`. It is
// read and written as a plain string is, so a stored record keeps what it
// holds; its shape is {"oneOf": words, "name": name}, which the page's contract
// declares once as a union under that name.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "records/record_kit.hpp"

namespace quarrow::records {

template <class Words>
Json words_shape() {
  Json shape = one_of_shape({Words::words.begin(), Words::words.end()});
  shape["name"] = Words::name;
  return shape;
}

template <class Words>
struct WordCodec : Codec<std::string> {
  static Json shape(ShapeBook&) { return words_shape<Words>(); }
};

template <class Words>
struct OptionalWordCodec : Codec<std::optional<std::string>> {
  static Json shape(ShapeBook&) { return Json{{"nullable", words_shape<Words>()}}; }
};

}  // namespace quarrow::records
