/*
 * Asks a running server for its model in up to two requests, the model list only when the
 * configuration gave no model string. A failed request is not reported; it counts as no answer.
 */
#include "runtimes/internal/codex_default_model.hpp"

#include "runtimes/internal/handshake_limit.hpp"
#include "runtimes/internal/json_members.hpp"

namespace quarrow::runtimes {

using records::Json;

std::optional<std::string> codex_cli_default_model(CodexAppServer& server,
                                                   const CodexExchangeContext& context, CodexTurnState& state,
                                                   const std::string& cwd, std::chrono::seconds limit) {
  if (auto config = bounded_codex_request(server, "config/read", Json{{"cwd", cwd}}, context, state, limit))
    if (auto model = json_string_member(json_member(*config, "config"), "model")) return model;
  // Gets the full limit again, not what the first request left of it.
  auto models = bounded_codex_request(server, "model/list", Json::object(), context, state, limit);
  if (!models) return std::nullopt;
  const Json& data = json_member(*models, "data");
  if (!data.is_array()) return std::nullopt;
  // The first entry marked with a JSON true decides, and later ones are not looked at.
  for (const Json& entry : data)
    if (json_member(entry, "isDefault") == true) {
      if (auto model = json_string_member(entry, "model")) return model;
      return json_string_member(entry, "id");
    }
  return std::nullopt;
}

}  // namespace quarrow::runtimes
