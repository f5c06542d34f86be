/*
 * Decides from the session's model map whether a run names a model or leaves the choice to the
 * CLI.
 */
#include "core/model_choice.hpp"

namespace quarrow::core {

bool means_cli_default(std::string_view model) {
  while (!model.empty() && (model.front() == ' ' || model.front() == '\t')) model.remove_prefix(1);
  while (!model.empty() && (model.back() == ' ' || model.back() == '\t')) model.remove_suffix(1);
  if (model.size() != 7) return false;
  constexpr std::string_view word = "default";
  // Setting bit 0x20 lowers ASCII capitals, so " Default" matches.
  for (std::size_t i = 0; i < word.size(); ++i)
    if ((model[i] | 0x20) != word[i]) return false;
  return true;
}

// The pointer aims into the session's map, so it must not outlive that entry. A missing entry
// gives null here, but false in picks_cli_default.
const std::string* chosen_model(const AcpSession& session, std::string_view cli_id) {
  auto it = session.model.find(std::string(cli_id));
  if (it == session.model.end() || means_cli_default(it->second)) return nullptr;
  return &it->second;
}

bool picks_cli_default(const AcpSession& session, std::string_view cli_id) {
  auto it = session.model.find(std::string(cli_id));
  return it != session.model.end() && means_cli_default(it->second);
}

}  // namespace quarrow::core
