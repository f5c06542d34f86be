#pragma once
// Endpoint addresses of the model providers, formed from a provider's base URL.

#include <string>
#include <string_view>

namespace quarrow::providers {

// True when the text parses as an absolute URL (the way browsers parse one)
// whose hierarchical path holds `segment` (without its surrounding "/") as
// one whole segment, compared in ASCII case-insensitively.
bool url_has_path_segment(std::string_view url, std::string_view segment);

// OpenAI-compatible and Anthropic addresses: "/v1" unless the base already
// names it, then the path.
std::string build_provider_api_url(std::string_view base_url, std::string_view path);

// Gemini addresses: "/v1beta" unless the base already names "v1beta" or "v1".
std::string build_gemini_api_url(std::string_view base_url, std::string_view path);

// A value made into exactly one path segment: everything but the unreserved
// characters is percent-encoded, and a segment of only dots keeps them
// encoded, so no "/", "?", "#" or dot segment can change the address.
std::string percent_encode_path_segment(std::string_view value);

}  // namespace quarrow::providers
