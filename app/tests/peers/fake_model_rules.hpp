#pragma once
// Rules of the fake model server that the tests of several areas script.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quarrow_test::peers {

// Answers Gemini's streamed requests that hold `marker` with `reply`, at most
// `times` times when given. Only streamed requests: the router's side call
// holds the prompt too.
inline nlohmann::json gemini_stream_rule(const std::string& marker, nlohmann::json reply,
                                         std::optional<int> times = std::nullopt) {
  nlohmann::json rule = {{"match", {{"dialect", "gemini"}, {"body_contains", marker}, {"stream", true}}},
                         {"reply", std::move(reply)}};
  if (times) rule["times"] = *times;
  return rule;
}

}  // namespace quarrow_test::peers
