#include "core/state_files.hpp"

#include "core/app_state_ops.hpp"
#include "core/secret_lane.hpp"
#include "core/settings_normalize.hpp"
#include "core/settings_secrets.hpp"
#include "platform/atomic_file.hpp"
#include "platform/data_dir.hpp"
#include "platform/instance_lock.hpp"
#include "records/cli_facts.hpp"
#include "records/record_file.hpp"
#include "records/record_kit.hpp"

namespace quarrow::core {

using records::AppSettings;
using records::AppStateDto;
using records::ContextStore;

Expected<std::string> data_file_path(const std::string& name) {
  auto dir = resolve_data_dir();
  if (!dir) return dir;
  return join_path(*dir, name);
}

namespace {

// A core runs only in the one process that holds its data folder
// (shell/folder_owner.hpp), which owns the folder's files.
constexpr records::RecordFileAccess kFileAccess = records::RecordFileAccess::Owner;

}  // namespace

Status save_session_state(const AppStateDto& state) {
  auto path = data_file_path(kSessionFile);
  if (!path) return Error{path.error()};
  return write_state_file(*path, records::to_json_pretty(state));
}

Expected<AppStateDto> load_session_state(const std::string& project_root) {
  auto path = data_file_path(kSessionFile);
  if (!path) return Error{path.error()};
  auto read = records::read_record_file<AppStateDto>(*path, kFileAccess);
  if (!read) return Error{read.error()};
  // No file, or one set aside as unreadable: a new state in its place.
  if (!*read) {
    AppStateDto seeded = seed_app_state(project_root);
    auto saved = save_session_state(seeded);
    if (!saved) return Error{saved.error()};
    return seeded;
  }
  Expected<AppStateDto> state = std::move(**read);
  if (state->workspace.project_root != project_root) {
    state->workspace.project_root = project_root;
    state->workspace.project_name = project_name_for_root(project_root);
  }
  return state;
}

ContextStore default_context_store() {
  ContextStore store;
  for (const records::CliFacts* cli : records::kKnownClis) {
    records::AgentContext agent;
    agent.agent_id = std::string(cli->id);
    agent.total_token_estimate = 0;
    store.agents.emplace(agent.agent_id, std::move(agent));
  }
  // The context keeps what the settings bound.
  const AppSettings limits = records::app_settings_defaults();
  store.max_turns_per_agent = limits.max_turns_per_agent;
  store.max_output_chars_per_turn = limits.max_output_chars_per_turn;
  return store;
}

Status save_context_store(const ContextStore& store) {
  auto path = data_file_path(kContextFile);
  if (!path) return Error{path.error()};
  return write_state_file(*path, records::to_json_pretty(store));
}

Expected<ContextStore> load_context_store() {
  auto path = data_file_path(kContextFile);
  if (!path) return Error{path.error()};
  auto read = records::read_record_file<ContextStore>(*path, kFileAccess);
  if (!read) return Error{read.error()};
  if (*read) return std::move(**read);
  ContextStore first = default_context_store();
  auto saved = save_context_store(first);
  if (!saved) return Error{saved.error()};
  return first;
}

AppSettings default_app_settings(const std::string& project_root) {
  AppSettings s = records::app_settings_defaults();
  s.project_root = project_root;
  return s;
}

Status save_app_settings_file(const AppSettings& settings) {
  auto dir = resolve_data_dir();
  if (!dir) return Error{dir.error()};
  return write_state_file(join_path(*dir, kSettingsFile), records::settings_file_text(settings));
}

std::optional<std::shared_future<Status>> queue_app_settings_secrets(const AppSettings& settings) {
  auto dir = resolve_data_dir();
  if (!dir) return std::nullopt;
  return queue_settings_secrets_save(settings, *dir);
}

Status wait_for_settings_secrets(const std::optional<std::shared_future<Status>>& job) {
  if (!job) return {};
  Status stored = wait_for_secret_job(*job);
  if (stored || stored.error().rfind(kSecretStorageUnavailable, 0) == 0) return stored;
  // The wait ended before the job did: the store still holds the call.
  return Error{std::string(kSecretStorageUnavailable) + " " + stored.error()};
}

Status save_app_settings(const AppSettings& settings) {
  auto dir = resolve_data_dir();
  if (!dir) return Error{dir.error()};
  // The store's lane takes the secrets in the order asked, so that a cleared
  // one cannot come back; the file is written even when the store is out of
  // reach, since it holds none.
  auto secrets = queue_app_settings_secrets(settings);
  if (auto written = save_app_settings_file(settings); !written) return written;
  return wait_for_settings_secrets(secrets);
}

Expected<AppSettings> load_app_settings_file(const std::string& project_root) {
  auto dir = resolve_data_dir();
  if (!dir) return Error{dir.error()};
  const std::string path = join_path(*dir, kSettingsFile);
  const bool existed = path_exists(path);
  // One setting that cannot be read takes its default alone (a copy of the
  // file is kept and the user told); a file that cannot be read at all is
  // set aside now and the defaults stand in for it.
  auto read = records::read_record_file<AppSettings>(path, kFileAccess);
  if (!read) return Error{read.error()};
  if (!*read) {
    // The defaults hold no secret: the credential store is not asked.
    AppSettings first = default_app_settings(project_root);
    if (existed) return first;
    auto saved = save_app_settings_file(first);
    if (!saved) return Error{saved.error()};
    return first;
  }
  AppSettings settings = std::move(**read);
  normalize_app_settings(settings);
  return settings;
}

Expected<AppSettings> load_app_settings(const std::string& project_root) {
  auto settings = load_app_settings_file(project_root);
  if (!settings) return settings;
  auto dir = resolve_data_dir();
  if (!dir) return Error{dir.error()};
  auto loaded = load_settings_secrets(std::move(*settings), *dir);
  normalize_app_settings(loaded.settings);
  return std::move(loaded.settings);
}

}  // namespace quarrow::core
