#pragma once
// Reply bodies read as text.

#include <string>
#include <string_view>

namespace quarrow::providers {

// The bytes decoded in the charset of the Content-Type value (UTF-8 when it
// names none or one this system does not know); undecodable bytes become U+FFFD.
std::string decode_body_text(std::string_view bytes, std::string_view content_type);

}  // namespace quarrow::providers
