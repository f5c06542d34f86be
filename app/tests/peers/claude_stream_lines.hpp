#pragma once
// Lines a stand-in Claude CLI prints in stream-json mode, for the tests of
// what a turn keeps when it fails midway.

#include <nlohmann/json.hpp>
#include <string>

namespace quarrow_test::peers {

// A text block opening and a piece of its text; each line ends in "\n".
inline std::string claude_text_lines(const std::string& text) {
  using Json = nlohmann::json;
  const std::string start = Json{{"type", "stream_event"},
                                 {"event",
                                  {{"type", "content_block_start"},
                                   {"index", 0},
                                   {"content_block", {{"type", "text"}, {"text", ""}}}}}}
                                .dump();
  const std::string delta = Json{{"type", "stream_event"},
                                 {"event",
                                  {{"type", "content_block_delta"},
                                   {"index", 0},
                                   {"delta", {{"type", "text_delta"}, {"text", text}}}}}}
                                .dump();
  return start + "\n" + delta + "\n";
}

// The same, then a permission request without an id (which fails the
// turn's handler).
inline std::string claude_text_then_bad_request(const std::string& text) {
  using Json = nlohmann::json;
  const std::string bad =
      Json{{"type", "control_request"}, {"request", {{"subtype", "can_use_tool"}}}}.dump();
  return claude_text_lines(text) + bad + "\n";
}

}  // namespace quarrow_test::peers
