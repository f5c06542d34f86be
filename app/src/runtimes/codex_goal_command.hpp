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

// Whether the server will run a turn for the goal after the command: a new
// objective or a resume, outside plan mode. A command without one has
// nothing a Stop could end.
bool codex_goal_expects_continuation(const CodexGoalCommand& command, bool plan_mode);

}  // namespace quarrow::runtimes
