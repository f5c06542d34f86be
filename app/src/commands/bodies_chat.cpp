// Command bodies of the chat message model.

#include "chat/generated_images.hpp"
#include "commands/command_bodies.hpp"

namespace quarrow::commands {

// This must name the same type that read_arg asks for in the body below.
QUARROW_RECORD_ARGUMENT(chat::SaveGeneratedImageArtifactRequest);

Reply body_save_generated_image_artifact(CommandContext&, CommandArgs& args) {
  auto request = read_arg<chat::SaveGeneratedImageArtifactRequest>(args, "request");
  // An unreadable request ends the call here, before any image is saved.
  if (!request) return Error{request.error()};
  return reply_from(chat::save_generated_image_artifact(*request));
}

}  // namespace quarrow::commands
