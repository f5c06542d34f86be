/*
 * Sends a base64 recording as one multipart upload and returns the transcript. The main path
 * copies the enabled provider out under the settings lock, checks it, decodes and measures the
 * audio, then picks a file name and model. The reply body goes through a separate reader that
 * accepts JSON or plain text. Each failing step returns its Error at once, so nothing is uploaded
 * until the earlier checks have passed.
 */
#include "providers/transcription.hpp"

#include <array>
#include <utility>

#include "chat/image_attachments.hpp"
#include "platform/ascii_text.hpp"
#include "providers/media_type.hpp"
#include "providers/provider_http.hpp"
#include "providers/provider_urls.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::providers {

namespace {

using records::trim_unicode_whitespace;

// Best first. Ids are lowercased before they are compared with these, so an entry with a capital
// letter would never match.
constexpr std::array<std::string_view, 3> kPreferredModels = {"gpt-4o-mini-transcribe", "gpt-4o-transcribe",
                                                              "whisper-1"};

}  // namespace

// Looks for a substring, so parameters do no harm: "audio/webm;codecs=opus" gives "webm" and
// "AUDIO/MP4" gives "m4a".
std::string audio_file_extension(std::string_view mime_type) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kExtensions = {{
      {"webm", "webm"},
      {"mp4", "m4a"},
      {"m4a", "m4a"},
      {"wav", "wav"},
      {"mpeg", "mp3"},
      {"mp3", "mp3"},
      {"ogg", "ogg"},
  }};
  const std::string lower = ascii_lower(mime_type);
  for (const auto& [contained, extension] : kExtensions)
    if (lower.find(contained) != std::string::npos) return std::string(extension);
  return "webm";
}

// The outer loop runs over the preferences, so their order beats the list's: {"whisper-1",
// "gpt-4o-transcribe"} gives "gpt-4o-transcribe".
std::string choose_transcription_model(const std::vector<records::ModelProviderModel>& models) {
  for (std::string_view preferred : kPreferredModels)
    for (const auto& m : models)
      if (ascii_lower(trim_unicode_whitespace(m.id)) == preferred) return std::string(preferred);
  for (const auto& m : models) {
    const std::string id = trim_unicode_whitespace(m.id);
    // Returns the provider's own spelling, trimmed but not lowercased, since the id is sent back
    // to that provider.
    if (ascii_lower(id).find("transcribe") != std::string::npos) return id;
  }
  return kFallbackTranscriptionModel;
}

Expected<std::string> transcription_reply_text(std::string_view body) {
  const std::string trimmed = trim_unicode_whitespace(body);
  if (trimmed.empty()) return Error{"The transcription API returned an empty response."};
  auto parsed = records::parse_json_text(trimmed);
  // A body that does not parse as JSON is taken as the transcript itself.
  if (!parsed) return trimmed;
  // An object with a missing, non-string or blank "text" falls through to the error at the end, as
  // does JSON of another kind, such as an array.
  if (parsed->is_object()) {
    if (auto text = parsed->find("text"); text != parsed->end() && text->is_string()) {
      std::string t = trim_unicode_whitespace(text->get_ref<const std::string&>());
      if (!t.empty()) return t;
    }
  }
  if (parsed->is_string()) {
    std::string t = trim_unicode_whitespace(parsed->get_ref<const std::string&>());
    if (!t.empty()) return t;
  }
  return Error{"The transcription API response did not contain text."};
}

Expected<TranscribeAudioReply> transcribe_audio(core::AppStore& store, TranscribeAudioRequest request) {
  return transcribe_audio_within(store, std::move(request), kTranscriptionWait);
}

Expected<TranscribeAudioReply> transcribe_audio_within(core::AppStore& store, TranscribeAudioRequest request,
                                                       std::chrono::milliseconds wait) {
  records::ModelProviderConfig provider;
  {
    // The lock lasts only for this block, so settings are not held during decoding or the network
    // call.
    auto guard = store.settings->lock();
    if (!guard) return Error{guard.error()};
    const auto& list = (*guard)->openai_compatible_providers;
    auto enabled = std::find_if(list.begin(), list.end(), [](const auto& p) { return p.enabled; });
    if (enabled == list.end())
      return Error{"Enable an OpenAI Compatible provider in Vendors before using voice input."};
    // The copy must be made before the guard goes, because `enabled` points into the guarded list.
    provider = records::clone_model_provider_config(*enabled);
  }
  if (trim_unicode_whitespace(provider.base_url).empty())
    return Error{"The enabled OpenAI Compatible provider is missing a Base URL."};
  const std::string key = trim_unicode_whitespace(provider.api_key);
  if (key.empty()) return Error{"The enabled OpenAI Compatible provider is missing an API key."};

  auto audio = chat::base64_decode(request.base64_audio);
  if (!audio) return std::move(audio).take_error();
  // The text is not needed any more; only the decoded bytes stay in memory.
  std::string().swap(request.base64_audio);
  if (audio->empty()) return Error{"Audio data is required."};
  // Measured after decoding, so the limit applies to the raw audio and exactly 26,214,400 bytes
  // still pass.
  if (audio->size() > kMaxAudioBytes) return Error{"Audio must be 25MB or smaller."};

  std::string mime_type = trim_unicode_whitespace(request.mime_type);
  if (mime_type.empty()) mime_type = kDefaultAudioMimeType;
  std::string file_name = request.file_name ? trim_unicode_whitespace(*request.file_name) : std::string();
  // A missing and a blank name are treated alike: with "audio/mp4" the upload is called
  // "voice-input.m4a".
  if (file_name.empty()) file_name = "voice-input." + audio_file_extension(mime_type);
  const std::string model = choose_transcription_model(provider.models);

  auto client = build_http_client(wait);
  if (!client) return std::move(client).take_error();
  // The type becomes part of the upload's form data, so it is checked before the request is built.
  if (auto valid = check_media_type(mime_type); !valid)
    return Error{"Invalid audio MIME type: " + valid.error()};

  HttpRequest upload;
  upload.method = "POST";
  upload.url = build_provider_api_url(provider.base_url, "audio/transcriptions");
  upload.headers = {{"Authorization", "Bearer " + key}};
  // Moves the decoded bytes into the form; `audio` must not be read after this line.
  upload.form.push_back({"file", std::move(audio).value(), file_name, mime_type});
  upload.form.push_back({"model", model, std::nullopt, std::nullopt});
  // Asks for JSON, though transcription_reply_text also copes with a plain text answer.
  upload.form.push_back({"response_format", "json", std::nullopt, std::nullopt});
  auto body = send_provider_text_request(*client, std::move(upload));
  if (!body) return std::move(body).take_error();
  auto text = transcription_reply_text(*body);
  if (!text) return std::move(text).take_error();
  return TranscribeAudioReply{std::move(text).value()};
}

}  // namespace quarrow::providers
