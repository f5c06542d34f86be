#pragma once
// Images a reply carries inline as data addresses (a Markdown image or link
// around one, or the bare address): taken out of the final text so that they
// are saved as files, by the page's own rule.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarrow::chat {

struct InlineImage {
  std::string media_type;  // as written, e.g. "image/png"
  std::string base64_data;
  std::optional<std::string> alt;
  std::string suggested_name;
};

struct InlineImages {
  std::string text;  // the text without them (unchanged when there are none)
  std::vector<InlineImage> images;
};

InlineImages extract_inline_images(std::string_view text);

}  // namespace quarrow::chat
