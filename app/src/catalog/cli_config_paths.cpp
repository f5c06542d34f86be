/*
 * Builds the configuration file paths from the home folder, without checking that anything exists
 * there, and answers the reload request with a fixed record.
 */
#include "catalog/cli_config_paths.hpp"

#include <cstdlib>

#include "catalog/cli_files.hpp"
#include "platform/data_dir.hpp"
#include "process/utf8_text.hpp"

namespace quarrow::catalog {

Expected<std::string> get_claude_settings_path() { return home_path({".claude", "settings.json"}); }

Expected<std::string> get_codex_config_path() {
  const char* codex_home = std::getenv("CODEX_HOME");
  // An empty CODEX_HOME counts as unset; otherwise it replaces the whole home/.codex folder, so
  // only config.toml is joined to it.
  if (codex_home && *codex_home) return join_path(process::decode_utf8_lossy(codex_home), "config.toml");
  return home_path({".codex", "config.toml"});
}

Expected<std::string> get_gemini_settings_path() { return home_path({".gemini", "settings.json"}); }

Expected<CodexReloadResult> reload_codex_runtime_config() {
  return CodexReloadResult{"applied", "refresh-only", 0,
                           "quarrow 当前只执行 vendors/runtime 状态刷新，不重启现有会话。"};
}

}  // namespace quarrow::catalog
