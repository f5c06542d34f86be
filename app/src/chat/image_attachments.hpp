#pragma once
// Image attachments of a prompt (data URLs, web URLs, local files): media types
// by extension, base64, data-URL reading, loading an attachment as base64 data,
// and the prompt content of the Gemini agent client protocol.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"
#include "records/record_kit.hpp"

namespace quarrow::chat {

// An attachment of a provider API chat message; the image helpers read its
// fileName, source and mediaType.
struct ApiChatAttachment {
  std::string id;
  std::string kind;
  std::string file_name;
  std::optional<std::string> media_type;
  std::string source;
  std::optional<std::string> display_path;

  bool operator==(const ApiChatAttachment&) const = default;
};

struct LoadedImage {
  std::string media_type;  // empty for a web image
  std::string data;        // base64; empty for a web image
  std::string url;         // a data URL, or the web URL
};

struct ImageDataUrl {
  std::string media_type;
  std::string data;  // neither decoded nor checked
};

// The image media type for the extension of the path's last component.
std::optional<std::string> image_mime_type(std::string_view path);

std::string base64_encode(std::string_view bytes);
// Skips white space, stops at the first "=", drops leftover bits; any other
// character outside the standard alphabet fails with "Invalid base64 data.".
Expected<std::string> base64_decode(std::string_view text);

Expected<ImageDataUrl> parse_image_data_url(std::string_view url);

ApiChatAttachment describe_image_attachment(const std::string& path);
Expected<LoadedImage> load_image_attachment(const ApiChatAttachment& attachment);

// Whether a turn can hand the attachment to its CLI: a data or web URL as it
// is, a local file that can be read and holds an image of the type its name
// says. Checked for every CLI before the turn starts, so none runs without
// an image its prompt was sent with.
Status check_image_attachment(const std::string& source);

// The prompt list: a text object for a non-blank prompt, then one image object
// per source.
Expected<std::vector<records::Json>> build_acp_prompt_content(const std::string& prompt,
                                                              const std::vector<std::string>& image_sources);

}  // namespace quarrow::chat

template <>
struct quarrow::records::Record<quarrow::chat::ApiChatAttachment> {
  using T = quarrow::chat::ApiChatAttachment;
  static constexpr std::string_view name = "ApiChatAttachment";
  static constexpr auto fields() {
    return FieldList{field("id", &T::id),
                     field("kind", &T::kind),
                     field("fileName", &T::file_name),
                     field("mediaType", &T::media_type, use_default),
                     field("source", &T::source),
                     field("displayPath", &T::display_path, use_default)};
  }
};
