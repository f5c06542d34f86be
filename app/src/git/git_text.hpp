#pragma once
// Reading git's fixed output forms: numbers, word lists and separated fields.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarrow::git {

// A trimmed decimal with an optional "+" (or "-" where signed); 0 for
// anything else, an overflow included.
std::int64_t signed_or_zero(std::string_view text);

template <class Unsigned>
Unsigned unsigned_or_zero(std::string_view text);

// The pieces between `separator`s, every empty one kept (a trailing separator
// ends with an empty piece; an empty text is one empty piece).
std::vector<std::string_view> split_fields(std::string_view text, char separator);
// The pieces each ended by `terminator` (as in git's -z listings); a last
// piece without it counts, an empty text gives none.
std::vector<std::string_view> terminated_fields(std::string_view text, char terminator);

// A pathspec naming exactly `path` from the top of the work tree: no glob,
// no "\" escape, no magic of its own.
std::string literal_pathspec(const std::string& path);

// Runs of ASCII white space separate the words.
std::vector<std::string> whitespace_words(std::string_view text);

extern template std::uint32_t unsigned_or_zero<std::uint32_t>(std::string_view);
extern template std::uint64_t unsigned_or_zero<std::uint64_t>(std::string_view);

}  // namespace quarrow::git
