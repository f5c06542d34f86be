// The argument texts, the payload lookup and the fixed answers.

#include "commands/command_context.hpp"

namespace quarrow::commands {

// Takes the command first but prints the key first. With the missing-key reason for `agentId`, the
// text is: invalid args `agentId` for command `get_conversation_history`: command
// get_conversation_history missing required key agentId.
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return out;
}

// Gives the reason part alone; invalid_args_text puts the argument and the command around it.
std::string missing_key_reason(std::string_view command, std::string_view key) {
  std::string out = "command ";
  out.append(command).append(" missing required key ").append(key);
  return out;
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  std::string out = "command ";
  out.append(command)
      .append(" expected a value for key ")
      .append(key)
      .append(" but the IPC call used a bytes payload");
  return out;
}

std::string state_not_managed_text(std::string_view command, std::string_view key) {
  std::string out = "state not managed for field `";
  out.append(key)
      .append("` on command `")
      .append(command)
      .append("`. You must call `.manage()` before using this command");
  return out;
}

// The pointer leads into the payload, so it is valid only while that JSON lives unchanged. Null
// covers no payload, a payload that is not an object, and an absent key; a key holding JSON null
// gives a pointer to that null.
const Json* CommandArgs::find(std::string_view key) const {
  if (!payload_ || !payload_->is_object()) return nullptr;
  auto it = payload_->find(std::string(key));
  return it == payload_->end() ? nullptr : &*it;
}

Reply not_available_yet(std::string_view name) { return Error{std::string(name) + " is not available yet"}; }

Reply reply_json(const Json& value) {
  // An indent of -1 writes everything on one line.
  try {
    // Text that is not UTF-8 is written with U+FFFD, as the record writer does.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (const std::exception& e) {
    // An exception becomes an error answer here, so it does not reach the caller.
    return Error{e.what()};
  }
}

}  // namespace quarrow::commands
