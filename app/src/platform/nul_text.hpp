#pragma once
// Text that becomes a path or a program's argument ends at its first NUL once
// the system reads it, so "keep.txt\0.bak" would name keep.txt. Such text is
// refused before it is used.

#include <string_view>

namespace quarrow {

inline constexpr const char* kNulInPathMessage = "Path must not contain NUL characters.";

inline bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace quarrow
