#pragma once
// The chat core with the real codex of an offline HOME, and what the Codex
// chat tests ask the model for.

#include <string>
#include <utility>

#include "chat_core.hpp"

namespace quarrow_test::peers {

inline const Json kExecCall = {{"name", "exec_command"},
                               {"arguments",
                                {{"cmd", "echo approved > made.txt"},
                                 {"sandbox_permissions", "require_escalated"},
                                 {"justification", "Write made.txt?"}}}};

inline Json text_reply(const std::string& text) {
  return {{"text", text}, {"usage", {{"input", 12}, {"output", 7}}}};
}

struct CodexCore : ChatCore {
  explicit CodexCore(int port, ChatCoreOptions options = {}) : ChatCore(port, "codex", std::move(options)) {}
  explicit CodexCore(const FakeModels& fake, ChatCoreOptions options = {})
      : CodexCore(fake.port(), std::move(options)) {}
};

}  // namespace quarrow_test::peers
