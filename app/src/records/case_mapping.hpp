#pragma once
// Full Unicode case mapping of texts (keys, labels, status words). It always
// uses the root locale, so the user's language settings never change a key.

#include <string>
#include <string_view>

namespace quarrow::records {

enum class UnicodeCase { Upper, Lower };

// Maps UTF-8 text to upper or lower case, including mappings that change the
// length ("ß" becomes "SS"). Bytes that are not UTF-8 are kept as they are.
std::string to_unicode_case(std::string_view text, UnicodeCase target);
// The same, added to the end of `out`.
void append_unicode_case(std::string& out, std::string_view text, UnicodeCase target);

}  // namespace quarrow::records
