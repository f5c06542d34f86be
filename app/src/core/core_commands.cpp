#include "core/core_commands.hpp"

#include "core/app_state_ops.hpp"
#include "core/cli_detections.hpp"
#include "core/settings_normalize.hpp"
#include "core/settings_secrets.hpp"
#include "core/settings_validate.hpp"
#include "core/startup_steps.hpp"
#include "core/state_files.hpp"
#include "platform/data_dir.hpp"
#include "platform/startup_notices.hpp"
#include "process/utf8_text.hpp"
#include "records/record_helpers.hpp"
#include "records/record_kit.hpp"

namespace quarrow::core {

using records::AppSettings;
using records::AppStateDto;
using records::ContextStore;

Error poisoned_lock_error() { return Error{kPoisonedLock}; }

Expected<AppStateDto> load_app_state(EventSinkPtr app, AppStore& store,
                                     const std::optional<std::string>& project_root,
                                     std::optional<bool> refresh_runtime) {
  const std::string root = project_root ? *project_root : current_dir_or_dot();
  auto loaded = load_session_state(root);
  if (!loaded) return loaded;
  AppStateDto state = std::move(loaded).value();
  state.environment = current_environment_state();
  refresh_workspace_git_state(state.workspace);
  if (refresh_runtime == true) {
    refresh_agent_runtimes(store.steps, state.agents);
  } else {
    // The runtimes as the last detection left them: one landed since the file was read is kept.
    auto guard = store.state->lock();
    if (!guard) return poisoned_lock_error();
    for (auto& card : state.agents)
      for (const auto& held : (*guard)->agents)
        if (held.id == card.id) card.runtime = held.runtime;
  }
  if (auto saved = save_session_state(state); !saved) return Error{saved.error()};
  {
    auto guard = store.state->lock();
    if (!guard) return poisoned_lock_error();
    **guard = clone_app_state(state);
  }
  auto context = load_context_store();
  if (!context) return Error{context.error()};
  {
    auto guard = store.context->lock();
    if (!guard) return poisoned_lock_error();
    **guard = std::move(context).value();
  }
  // The file again; the secrets are the ones already read (the credential
  // store is not waited on again).
  auto settings = load_app_settings_file(root);
  if (!settings) return Error{settings.error()};
  std::optional<SettingsChange> reread;
  {
    auto guard = store.settings->lock();
    if (!guard) return poisoned_lock_error();
    carry_settings_secrets(**guard, *settings);
    if (*settings != **guard) {
      **guard = std::move(settings).value();
      // Edited outside while the pages showed the old file: a save made on what they show merges on it.
      auto revision = settings_changed(store, **guard);
      if (!revision) return Error{revision.error()};
      reread = SettingsChange{*revision, **guard};
    }
  }
  if (reread) announce_settings(app.get(), *reread);
  emit_app_state(app.get(), state);
  if (!refresh_runtime) begin_cli_detection(store, std::move(app));
  return state;
}

Expected<ContextStore> get_context_store(AppStore& store) {
  auto guard = store.context->lock();
  if (!guard) return poisoned_lock_error();
  return ContextStore(**guard);
}

Expected<std::vector<records::ConversationTurn>> get_conversation_history(AppStore& store,
                                                                          const std::string& agent_id) {
  auto guard = store.context->lock();
  if (!guard) return poisoned_lock_error();
  const auto& agents = (*guard)->agents;
  auto it = agents.find(agent_id);
  if (it == agents.end()) return std::vector<records::ConversationTurn>{};
  return it->second.conversation_history;
}

Expected<AppSettings> get_settings(AppStore& store) {
  auto guard = store.settings->lock();
  if (!guard) return poisoned_lock_error();
  normalize_app_settings(**guard);
  return AppSettings(**guard);
}

Expected<std::vector<std::string>> take_startup_notices_answer() { return take_startup_notices(); }

Expected<StorageInfo> get_storage_info() {
  auto text = [](const std::string& path) { return process::decode_utf8_lossy(path); };
  StorageInfo info;
  auto dir = resolve_data_dir();
  if (!dir) return Error{dir.error()};
  info.data_dir_override_active = data_dir_override_active();
  info.data_dir = text(*dir);
  info.terminal_db_path = text(join_path(*dir, kTerminalDbFile));
  // Each file's folder is resolved again, as every load and save does.
  for (auto [name, out] :
       {std::pair{kSessionFile, &info.session_path}, std::pair{kContextFile, &info.context_path},
        std::pair{kSettingsFile, &info.settings_path}}) {
    auto path = data_file_path(name);
    if (!path) return Error{path.error()};
    *out = text(*path);
  }
  info.data_dir_override_env = kDataDirOverrideEnv;
  return info;
}

Expected<SettingsChange> update_settings(EventSink* app, AppStore& store, AppSettings settings,
                                         std::optional<std::uint64_t> revision) {
  const auto canonical = [](AppSettings& s) -> Status {
    if (auto valid = validate_notification_config(s.notification_config); !valid) return Error{valid.error()};
    s.external_link_browser = records::trim_unicode_whitespace(s.external_link_browser);
    if (s.external_link_browser.empty()) s.external_link_browser = "default";
    normalize_app_settings(s);
    return {};
  };
  if (auto valid = canonical(settings); !valid) return Error{valid.error()};
  // The whole update, both files included, runs under the settings lock: two
  // updates write their files in the order they changed the memory, so the
  // files always end as the last update left it. The secrets go to the
  // credential store's lane in that order too, and are waited for once the
  // lock is let go: a store that never answers holds only this save.
  std::optional<std::shared_future<Status>> secrets;
  std::optional<SettingsChange> change;
  bool changed = false;
  {
    auto settings_guard = store.settings->lock();
    if (!settings_guard) return poisoned_lock_error();
    auto revisions = store.settings_revisions->lock();
    if (!revisions) return poisoned_lock_error();
    auto merged = (*revisions)->merged(**settings_guard, settings, revision, "设置");
    if (!merged) return Error{merged.error()};
    settings = std::move(merged).value();
    // Two valid saves can merge into a record neither made (a mail server on, its host gone).
    if (auto valid = canonical(settings); !valid) return Error{valid.error()};
    changed = settings != **settings_guard;
    **settings_guard = settings;
    {
      auto guard = store.context->lock();
      if (!guard) return poisoned_lock_error();
      (*guard)->max_turns_per_agent = settings.max_turns_per_agent;
      (*guard)->max_output_chars_per_turn = settings.max_output_chars_per_turn;
      // Saved under the lock, so no other change of the memory slips between.
      if (auto saved = save_context_store(**guard); !saved) return Error{saved.error()};
    }
    secrets = queue_app_settings_secrets(settings);
    if (auto saved = save_app_settings_file(settings); !saved) return Error{saved.error()};
    change = SettingsChange{changed ? settings_changed(**revisions, settings) : (*revisions)->revision(),
                            settings};
  }
  if (changed) announce_settings(app, *change);
  if (auto stored = wait_for_settings_secrets(secrets); !stored) return Error{stored.error()};
  return std::move(change).value();
}

}  // namespace quarrow::core
