#pragma once
// Voice input: a recording from the page sent to the first enabled
// OpenAI-compatible provider's transcription endpoint, answered as text.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_store.hpp"
#include "platform/expected.hpp"
#include "providers/transcription_records.hpp"
#include "records/settings_records.hpp"

namespace quarrow::providers {

inline constexpr std::size_t kMaxAudioBytes = 26'214'400;  // 25 MiB decoded
inline constexpr const char* kDefaultAudioMimeType = "audio/webm";
inline constexpr const char* kFallbackTranscriptionModel = "whisper-1";

// "webm", "m4a", "wav", "mp3" or "ogg" by what the media type contains; "webm" otherwise.
std::string audio_file_extension(std::string_view mime_type);

// A preferred transcription model of the list, else the first whose id names
// "transcribe", else "whisper-1".
std::string choose_transcription_model(const std::vector<records::ModelProviderModel>& models);

// The text of a successful reply body: its "text", a JSON string, or the body
// itself when it is no JSON.
Expected<std::string> transcription_reply_text(std::string_view body);

Expected<TranscribeAudioReply> transcribe_audio(core::AppStore& store, TranscribeAudioRequest request);
// The same with the client's wait limit given.
Expected<TranscribeAudioReply> transcribe_audio_within(core::AppStore& store, TranscribeAudioRequest request,
                                                       std::chrono::milliseconds wait);

}  // namespace quarrow::providers
