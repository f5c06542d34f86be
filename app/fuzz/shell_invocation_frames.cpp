// The page's invocation frames, any bytes: a frame that carries an id is
// answered exactly once (at once when it is refused, else by its command), the
// answer carries that id, and a frame without a readable id gets no answer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "records/record_kit.hpp"
#include "shell/invocation_frames.hpp"

namespace qs = quarrow::shell;

namespace {

void check_answer(const std::string& answer, const nlohmann::json* id) {
  auto read = quarrow::records::parse_json_text(answer);
  if (!read || !read->is_object() || read->size() != 2 || !read->contains("id")) std::abort();
  if (!read->contains("result") && !read->contains("error")) std::abort();
  if (id && (*read)["id"] != *id) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto frame = qs::read_invocation_frame(text);
  auto parsed = quarrow::records::parse_json_text(text);
  const bool has_id = parsed && parsed->is_object() && parsed->contains("id");
  const nlohmann::json* id = has_id ? &(*parsed)["id"] : nullptr;
  if (has_id && std::holds_alternative<qs::FrameIgnored>(frame)) std::abort();
  if (parsed && !has_id && !std::holds_alternative<qs::FrameIgnored>(frame)) std::abort();
  if (const auto* refusal = std::get_if<qs::FrameRefusal>(&frame)) check_answer(refusal->answer, id);
  if (const auto* call = std::get_if<qs::FrameCall>(&frame)) {
    if (!call->args.is_object() && !parsed->contains("args")) std::abort();
    check_answer(qs::invocation_answer(call->id, {true, "{\"ok\":1}"}), id);
    check_answer(qs::invocation_answer(call->id, {false, std::string(text.substr(0, 40))}), id);
  }
  return 0;
}
