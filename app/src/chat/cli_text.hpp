#pragma once
// A CLI's reply text as the page shows and stores it: normalised (line ends,
// terminal escapes and NULs gone, trailing white space cut) and classified as
// markdown, log or plain. These are the page's own rules, written again here
// so that a reply the native side records reads as the page would have saved
// it; white space is what JavaScript's `\s` and `trim` take.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarrow::chat {

bool is_js_white_space(std::uint32_t code_point);

// The code point that starts at byte `at` and its length in bytes (a broken
// sequence counts as one byte of its own value).
std::uint32_t code_point_at(std::string_view text, std::size_t at, std::size_t& length);

std::string_view js_trim_end(std::string_view text);
std::string_view js_trim(std::string_view text);

// The length in UTF-16 units, as JavaScript counts it.
std::size_t utf16_length(std::string_view text);

// "\r\n" and a lone "\r" become "\n".
std::string normalize_line_breaks(std::string_view text);
// Normalised but for the cut of trailing white space. Text split just after a
// line break strips as its two parts do: no escape or "\r\n" spans one.
std::string strip_cli_text(std::string_view text);
std::string normalize_cli_text(std::string_view text);
// "markdown", "log" or "plain".
std::string_view classify_cli_text(std::string_view text);

}  // namespace quarrow::chat
