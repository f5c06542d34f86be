#pragma once
// Where each CLI keeps its own configuration file, computed whether or not it
// exists, and the answer to the page's Codex configuration reload.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/expected.hpp"
#include "records/record_kit.hpp"

namespace quarrow::catalog {

struct CodexReloadResult {
  std::string status;
  std::string stage;
  std::uint64_t restarted_sessions = 0;
  std::optional<std::string> message;

  bool operator==(const CodexReloadResult&) const = default;
};

// home/.claude/settings.json
Expected<std::string> get_claude_settings_path();
// $CODEX_HOME when set and not empty (unchanged), else home/.codex; then config.toml
Expected<std::string> get_codex_config_path();
// home/.gemini/settings.json
Expected<std::string> get_gemini_settings_path();

// Always the same refresh-only answer: no Codex process is restarted or told.
Expected<CodexReloadResult> reload_codex_runtime_config();

}  // namespace quarrow::catalog

namespace quarrow::records {

template <>
struct Record<catalog::CodexReloadResult> {
  static constexpr std::string_view name = "CodexReloadResult";
  static constexpr auto fields() {
    using R = catalog::CodexReloadResult;
    return FieldList{field("status", &R::status), field("stage", &R::stage),
                     field("restartedSessions", &R::restarted_sessions), field("message", &R::message)};
  }
};

}  // namespace quarrow::records
