#pragma once
// How a message's text is drawn: the words a message, its stream updates and
// its end record carry as "contentFormat".

#include <array>
#include <string_view>

namespace quarrow::chat {

struct ContentFormats {
  static constexpr std::string_view name = "ContentFormat";
  static constexpr std::array<std::string_view, 3> words{"plain", "markdown", "log"};
};

}  // namespace quarrow::chat
