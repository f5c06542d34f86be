#pragma once
// A Codex "/goal" command as the chat command read it from the prompt. The
// exchange that carries it out is runtimes' own.

#include <cstdint>
#include <optional>
#include <string>

namespace quarrow::runtimes {

struct CodexGoalCommand {
  enum class Kind { SetObjective, Show, Clear, SetStatus };
  Kind kind = Kind::Show;
  std::string objective;                     // SetObjective
  std::optional<std::int64_t> token_budget;  // SetObjective
  std::string status;                        // SetStatus: "paused" or "active"
  bool operator==(const CodexGoalCommand&) const = default;
};

}  // namespace quarrow::runtimes
