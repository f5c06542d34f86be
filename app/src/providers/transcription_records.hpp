/*
 * Two plain value types for voice input, each with a Record descriptor that ties its JSON keys to
 * its members. The descriptors are what the JSON code sees, so a new member needs an entry there
 * too.
 */
#pragma once
// The request and answer of the audio transcription.

#include <optional>
#include <string>

#include "records/record_kit.hpp"

namespace quarrow::providers {

struct TranscribeAudioRequest {
  // May be blank; transcribe_audio_within then uses kDefaultAudioMimeType.
  std::string mime_type;
  // Emptied once decoded, so that the text and the bytes are not both kept during the upload.
  std::string base64_audio;
  std::optional<std::string> file_name;

  bool operator==(const TranscribeAudioRequest&) const = default;
};

struct TranscribeAudioReply {
  std::string text;

  bool operator==(const TranscribeAudioReply&) const = default;
};

}  // namespace quarrow::providers

template <>
struct quarrow::records::Record<quarrow::providers::TranscribeAudioRequest> {
  using T = quarrow::providers::TranscribeAudioRequest;
  static constexpr std::string_view name = "TranscribeAudioRequest";
  static constexpr auto fields() {
    // An object may leave "fileName" out; an array names all three.
    return FieldList{field("mimeType", &T::mime_type), field("base64Audio", &T::base64_audio),
                     field("fileName", &T::file_name)};
  }
};

template <>
struct quarrow::records::Record<quarrow::providers::TranscribeAudioReply> {
  using T = quarrow::providers::TranscribeAudioReply;
  static constexpr std::string_view name = "TranscribeAudioReply";
  static constexpr auto fields() { return FieldList{field("text", &T::text)}; }
};
