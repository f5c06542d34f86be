#pragma once
// The page's invocation frames: {"id", "cmd", "args"} in, one answer per id
// out ({"id", "result"} or {"id", "error"}). Kept apart from the socket code
// so that every frame, however broken, is read the same way everywhere.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/answer_once.hpp"

namespace quarrow::shell {

// A frame that asks for a command.
struct FrameCall {
  std::string id;  // the id as JSON text, repeated in the answer
  std::string cmd;
  nlohmann::json args;  // an object when the frame had none or null
};

// A frame answered at once (it does not read, or names no command).
struct FrameRefusal {
  std::string answer;
};

// Nothing to answer: no id can be read from the frame.
struct FrameIgnored {};

using ReadFrame = std::variant<FrameIgnored, FrameRefusal, FrameCall>;

ReadFrame read_invocation_frame(std::string_view text);

// The answer frame for `id` (JSON text), made in the answer's own buffer.
std::string invocation_answer(const std::string& id, CallAnswer answer);

}  // namespace quarrow::shell
