#pragma once
// File names as the page carries them. A name is the bytes the file system
// and git give, which need not be UTF-8, while every text sent to the page
// must be. A byte that is not part of valid UTF-8 is sent as U+FFFD followed
// by an invisible tag character that carries the byte, and a U+FFFD of the
// name itself is followed by a tag of its own, so the page shows U+FFFD and
// the text it sends back names the exact file: two names that differ only in
// such bytes stay two names.

#include <string>
#include <string_view>

namespace quarrow {

// The page's text for a name or path of bytes; valid UTF-8, "/" and "\" kept.
std::string path_for_page(std::string_view bytes);

// The bytes a path from the page names: the inverse of path_for_page; a
// U+FFFD without a tag after it is a U+FFFD of the name.
std::string path_from_page(std::string_view text);

}  // namespace quarrow
