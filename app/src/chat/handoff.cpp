/*
 * Refuses equal CLIs before taking the lock, then copies the command path out under it, so the
 * result does not depend on the shared state once the lock is released.
 */
#include "chat/handoff.hpp"

namespace quarrow::chat {

Expected<std::optional<std::string>> handoff_source_command_path(const CliHandoffRequest& request,
                                                                 PoisonMutex<records::AppStateDto>& state) {
  if (request.from_cli == request.to_cli) return Error{"Source and target CLI must be different."};
  std::optional<std::string> path;
  {
    auto guard = state.lock();
    if (!guard) return Error{guard.error()};
    for (const auto& card : (*guard)->agents) {
      if (card.id == request.from_cli) {
        path = card.runtime.command_path;
        break;
      }
    }
  }
  return path;
}

}  // namespace quarrow::chat
