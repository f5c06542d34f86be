#pragma once
// A saved or referenced image: the payload of an image block and the result of
// saving a generated image.

#include <cstdint>
#include <optional>
#include <string>

#include "records/record_kit.hpp"

namespace quarrow::chat {

struct ChatImageArtifact {
  std::string id;
  std::string file_name;
  std::string media_type;
  std::string path;
  std::optional<std::string> source;
  std::optional<std::string> alt;
  std::optional<std::uint64_t> size_bytes;

  bool operator==(const ChatImageArtifact&) const = default;
};

}  // namespace quarrow::chat

template <>
struct quarrow::records::Record<quarrow::chat::ChatImageArtifact> {
  using T = quarrow::chat::ChatImageArtifact;
  static constexpr std::string_view name = "ChatImageArtifact";
  static constexpr auto fields() {
    return FieldList{field("id", &T::id),
                     field("fileName", &T::file_name),
                     field("mediaType", &T::media_type),
                     field("path", &T::path),
                     field("source", &T::source),
                     field("alt", &T::alt),
                     field("sizeBytes", &T::size_bytes)};
  }
};
