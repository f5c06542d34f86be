#include "shell/invocation_frames.hpp"

#include <cstring>

#include "records/record_kit.hpp"

namespace quarrow::shell {
namespace {

std::string json_string(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string error_answer(const std::string& id, const std::string& text) {
  return "{\"id\":" + id + ",\"error\":" + json_string(text) + "}";
}

// The id of a frame that does not parse, when it stands first as the page
// writes it ({"id":<number or plain string>,...}); as JSON text.
std::optional<std::string> leading_id(std::string_view frame) {
  auto skip = [&](std::size_t i) {
    while (i < frame.size() && (frame[i] == ' ' || frame[i] == '\t' || frame[i] == '\n' || frame[i] == '\r'))
      ++i;
    return i;
  };
  std::size_t i = skip(0);
  if (i >= frame.size() || frame[i] != '{') return std::nullopt;
  i = skip(i + 1);
  if (frame.substr(i, 4) != "\"id\"") return std::nullopt;
  i = skip(i + 4);
  if (i >= frame.size() || frame[i] != ':') return std::nullopt;
  i = skip(i + 1);
  std::size_t end = i;
  if (end < frame.size() && frame[end] == '"') {
    ++end;
    while (end < frame.size() && frame[end] != '"' && frame[end] != '\\' &&
           static_cast<unsigned char>(frame[end]) >= 0x20)
      ++end;
    if (end >= frame.size() || frame[end] != '"') return std::nullopt;
    ++end;
  } else {
    while (end < frame.size() && frame[end] != '\0' && std::strchr("-+.0123456789eE", frame[end])) ++end;
  }
  if (end == i || end > 64 + i) return std::nullopt;
  std::string token(frame.substr(i, end - i));
  if (!records::parse_json_text(token)) return std::nullopt;  // a real number or string only
  return token;
}

}  // namespace

ReadFrame read_invocation_frame(std::string_view text) {
  // The record kit's strict reader, with its depth budget: no frame can run the
  // parser off the stack.
  auto parsed = records::parse_json_text(text);
  if (!parsed) {
    // A refused frame is still answered when its id can be read: the page's call settles.
    if (auto id = leading_id(text))
      return FrameRefusal{error_answer(*id, "invalid invocation: " + parsed.error())};
    return FrameIgnored{};
  }
  nlohmann::json msg = std::move(parsed).value();
  if (!msg.is_object() || !msg.contains("id")) return FrameIgnored{};
  std::string id = msg["id"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto cmd = msg.find("cmd");
  if (cmd == msg.end() || !cmd->is_string())
    return FrameRefusal{error_answer(id, "invalid invocation: missing command name")};
  FrameCall call{std::move(id), cmd->get<std::string>(), nlohmann::json::object()};
  if (auto args = msg.find("args"); args != msg.end() && !args->is_null()) call.args = std::move(*args);
  return call;
}

std::string invocation_answer(const std::string& id, CallAnswer answer) {
  if (!answer.resolved) return error_answer(id, answer.text);
  // The result is spliced in as text, so the writer's key order reaches the page unchanged. An
  // answer can run to many megabytes: the frame is made around it in its own buffer.
  std::string frame = answer.text.empty() ? std::string("null") : std::move(answer.text);
  frame.insert(0, "{\"id\":" + id + ",\"result\":");
  frame += '}';
  return frame;
}

}  // namespace quarrow::shell
