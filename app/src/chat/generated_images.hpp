#pragma once
// Saving generated images: one folder per tab and message under the
// generated-images folder of the application folder (never moved by
// QUARROW_DATA_DIR), safe and collision-free file names, and files that are
// only ever created, never overwritten.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chat/chat_image_artifact.hpp"
#include "platform/expected.hpp"
#include "records/record_kit.hpp"

namespace quarrow::chat {

struct SaveGeneratedImageArtifactRequest {
  std::string terminal_tab_id;
  std::string message_id;
  std::string media_type;
  std::string base64_data;
  std::optional<std::string> suggested_name;
  std::optional<std::string> alt;
  std::optional<std::uint32_t> index;
};

// Decoded images above this size are refused.
inline constexpr std::size_t kMaxGeneratedImageBytes = 64u * 1024u * 1024u;

// Appends `name` to `out` with the characters that cannot stand in a file
// name (" * / : < > ? \ | and control characters) turned into hyphens.
void sanitize_file_name_chars(std::string& out, std::string_view name);

// The sanitised, trimmed name; the fallback when nothing usable is left (an
// empty name or one made only of dots).
std::string safe_file_name(std::string_view name, std::string_view fallback);

// The numbered variant of a name: stem + "-" + n + suffix.
std::string numbered_file_name(std::string_view name, unsigned n);

// The folder joined with the name, or with the first numbered variant (2 to
// 9999) that does not exist yet, else with a random one.
std::string unique_target_path(const std::string& folder, std::string_view name);

// A file created new in `folder` (never replacing one): the name, else the
// next numbered variant; a name too long for the file system shortened. Gives the path of the created file
// and its open descriptor.
struct CreatedFile {
  std::string path;
  int fd = -1;
};
Expected<CreatedFile> create_unique_file(const std::string& folder, std::string_view name);
// The same in a held folder, whose path the result's path starts with.
Expected<CreatedFile> create_unique_file_at(int folder, const std::string& folder_path,
                                            std::string_view name);

// `name` shortened, when it and `room` more bytes would not fit a file name:
// its start kept (cut at a character) and its extension whole.
std::string fitted_file_name(std::string_view name, std::size_t room);

Expected<ChatImageArtifact> save_generated_image_artifact(const SaveGeneratedImageArtifactRequest& request);

}  // namespace quarrow::chat

template <>
struct quarrow::records::Record<quarrow::chat::SaveGeneratedImageArtifactRequest> {
  using T = quarrow::chat::SaveGeneratedImageArtifactRequest;
  static constexpr std::string_view name = "SaveGeneratedImageArtifactRequest";
  static constexpr auto fields() {
    return FieldList{field("terminalTabId", &T::terminal_tab_id),
                     field("messageId", &T::message_id),
                     field("mediaType", &T::media_type),
                     field("base64Data", &T::base64_data),
                     field("suggestedName", &T::suggested_name),
                     field("alt", &T::alt),
                     field("index", &T::index)};
  }
};
