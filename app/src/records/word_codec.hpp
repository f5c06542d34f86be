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
// declares once as a union under that name. A stored text outside the words
// is mended where a store reads it (keep_to_words): to `fallback` when the
// list names one, else to its first word.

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

// The words of a field's codec; void for a codec of free text.
template <class C>
struct WordsOf {
  using type = void;
};
template <class W>
struct WordsOf<WordCodec<W>> {
  using type = W;
};
template <class W>
struct WordsOf<OptionalWordCodec<W>> {
  using type = W;
};

template <class Words>
constexpr std::string_view fallback_word() {
  if constexpr (requires { Words::fallback; }) {
    return Words::fallback;
  } else {
    return Words::words.front();
  }
}

template <class Words>
bool is_word(std::string_view text) {
  for (std::string_view w : Words::words)
    if (w == text) return true;
  return false;
}

// A text outside the words takes the fallback word (an optional one none);
// true when it did.
template <class Words>
bool keep_to_words(std::string& text) {
  if (is_word<Words>(text)) return false;
  text = std::string(fallback_word<Words>());
  return true;
}
template <class Words>
bool keep_to_words(std::optional<std::string>& text) {
  if (!text || is_word<Words>(*text)) return false;
  text.reset();
  return true;
}

}  // namespace quarrow::records
