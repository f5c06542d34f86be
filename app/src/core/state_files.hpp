#pragma once
// The three JSON state files of the data directory: session.json,
// context.json and settings.json. Every load and save resolves the data
// directory anew; error texts pass through unchanged.

#include <future>
#include <optional>
#include <string>

#include "platform/expected.hpp"
#include "records/app_state_records.hpp"
#include "records/context_records.hpp"
#include "records/settings_records.hpp"

namespace quarrow::core {

inline constexpr const char* kSessionFile = "session.json";
inline constexpr const char* kContextFile = "context.json";
inline constexpr const char* kSettingsFile = "settings.json";
inline constexpr const char* kTerminalDbFile = "terminal-state.db";
inline constexpr const char* kClaudeApprovalRulesFile = "claude-approval-rules.json";

// The data directory (created) joined with `name`.
Expected<std::string> data_file_path(const std::string& name);

Expected<records::AppStateDto> load_session_state(const std::string& project_root);
Status save_session_state(const records::AppStateDto& state);

records::ContextStore default_context_store();
Expected<records::ContextStore> load_context_store();
Status save_context_store(const records::ContextStore& store);

records::AppSettings default_app_settings(const std::string& project_root);
// Normalised, with the secrets taken from the credential store where the
// file holds them empty (waiting for the store at most its limit).
Expected<records::AppSettings> load_app_settings(const std::string& project_root);
// The same without asking the credential store: the secrets the file holds
// (none, unless an older file still does). A missing file is written from the
// defaults.
Expected<records::AppSettings> load_app_settings_file(const std::string& project_root);
// The credential store is brought in line on its lane and the file written;
// the file never holds a secret. An unreachable store still writes the file
// and then fails with kSecretStorageUnavailable.
Status save_app_settings(const records::AppSettings& settings);
// Its two halves, for a caller that writes under the settings lock and waits
// for the store outside it: the file alone, and the store's job (none where a
// running program keeps the folder's settings).
Status save_app_settings_file(const records::AppSettings& settings);
std::optional<std::shared_future<Status>> queue_app_settings_secrets(const records::AppSettings& settings);
// The answer of that job within its limit: kSecretStorageUnavailable and why.
Status wait_for_settings_secrets(const std::optional<std::shared_future<Status>>& job);

}  // namespace quarrow::core
