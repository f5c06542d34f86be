// Command bodies of the provider API chat and transcription.

#include "commands/command_bodies.hpp"
#include "commands/request_records.hpp"

namespace quarrow::commands {

QUARROW_RECORD_ARGUMENT(TranscribeAudioRequest);
QUARROW_RECORD_ARGUMENT(ApiChatRequest);

QUARROW_NOT_AVAILABLE_YET(transcribe_audio);
QUARROW_NOT_AVAILABLE_YET(refresh_provider_models);
QUARROW_NOT_AVAILABLE_YET(send_api_chat_message);

}  // namespace quarrow::commands
