#include "core/state_files.hpp"

#include "core/app_state_ops.hpp"
#include "core/settings_normalize.hpp"
#include "core/settings_secrets.hpp"
#include "platform/atomic_file.hpp"
#include "platform/data_dir.hpp"
#include "platform/instance_lock.hpp"
#include "records/cli_facts.hpp"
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

// Reads an existing file as one record; a file that cannot be used is marked
// so that the next save keeps a copy of it.
template <class T>
Expected<T> read_record_file(const std::string& path, Expected<T> (*reader)(std::string_view)) {
  auto text = read_utf8_file(path);
  if (!text) return Error{text.error()};
  auto value = reader(*text);
  if (!value) mark_unreadable(path);
  return value;
}

}  // namespace

Status save_session_state(const AppStateDto& state) {
  auto path = data_file_path(kSessionFile);
  if (!path) return Error{path.error()};
  return write_state_file(*path, records::to_json_pretty(state));
}

Expected<AppStateDto> load_session_state(const std::string& project_root) {
  auto path = data_file_path(kSessionFile);
  if (!path) return Error{path.error()};
  if (!path_exists(*path)) {
    AppStateDto seeded = seed_app_state(project_root);
    auto saved = save_session_state(seeded);
    if (!saved) return Error{saved.error()};
    return seeded;
  }
  auto state = read_record_file<AppStateDto>(*path, &records::deserialize_app_state_dto_from_json_text);
  if (!state) return state;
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
  if (!path_exists(*path)) {
    ContextStore first = default_context_store();
    auto saved = save_context_store(first);
    if (!saved) return Error{saved.error()};
    return first;
  }
  return read_record_file<ContextStore>(*path, &records::deserialize_context_store_from_json_text);
}

AppSettings default_app_settings(const std::string& project_root) {
  AppSettings s = records::app_settings_defaults();
  s.project_root = project_root;
  return s;
}

Status save_app_settings(const AppSettings& settings) {
  auto dir = resolve_data_dir();
  if (!dir) return Error{dir.error()};
  const std::string path = join_path(*dir, kSettingsFile);
  // A program running on the folder keeps the settings: touch no secret either.
  if (auto allowed = state_file_writes_allowed(); !allowed) return allowed;
  // The secrets first, so that a cleared one cannot come back; the file is
  // written even when the store is out of reach, since it holds none.
  Status secrets = store_settings_secrets(settings, *dir);
  auto written = write_state_file(path, records::settings_file_text(settings));
  if (!written) return written;
  return secrets;
}

Expected<AppSettings> load_app_settings(const std::string& project_root) {
  auto dir = resolve_data_dir();
  if (!dir) return Error{dir.error()};
  auto path = Expected<std::string>(join_path(*dir, kSettingsFile));
  if (!path_exists(*path)) {
    AppSettings first = default_app_settings(project_root);
    auto saved = save_app_settings(first);
    if (!saved) return Error{saved.error()};
    return first;
  }
  auto settings = read_record_file<AppSettings>(*path, &records::deserialize_app_settings_from_json_text);
  if (!settings) {
    // Set aside now and said once: the defaults in its place are shown, and
    // a save must not be what first tells the user.
    // Never the running program's file: it is that program's to set aside.
    if (state_file_writes_allowed()) set_aside_unreadable(*path);
    return settings;
  }
  restore_settings_secrets(*settings, *dir);
  normalize_app_settings(*settings);
  return settings;
}

}  // namespace quarrow::core
