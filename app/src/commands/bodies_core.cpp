// Command bodies of the application core.

#include "commands/command_bodies.hpp"
#include "core/core_commands.hpp"
#include "records/app_state_records.hpp"
#include "records/context_records.hpp"
#include "records/settings_records.hpp"

namespace quarrow::commands {

namespace {

// The `settings` argument: an object by key, an array by position.
Expected<std::any> read_settings_argument(const Json& value) {
  // Both forms of the settings go through this one parser, and its error text becomes the
  // argument's error.
  auto settings = records::deserialize_app_settings_from_value(value);
  if (!settings) return Error{settings.error()};
  return std::any(std::move(*settings));
}

// Registered by hand, not through the record macro, because the settings have their own reader.
// The initializer's call is what matters; the value is not read.
[[maybe_unused]] const bool settings_argument_registered =
    register_record_argument(records::Record<records::AppSettings>::name, &read_settings_argument);

// Settings go to the page compact and with their secrets.
Reply reply_settings(const Expected<records::AppSettings>& settings) {
  // Loading and updating share this path, so the page gets settings in one form from both
  // commands.
  if (!settings) return Error{settings.error()};
  return records::serialize_app_settings(*settings);
}

}  // namespace

Reply body_load_app_state(CommandContext& ctx, CommandArgs& args) {
  // The Expected tells whether the argument could be read, and the optional inside whether it has
  // a value. The check tests the outer layer alone, so an empty optional goes on to
  // core::load_app_state.
  auto project_root = read_arg<std::optional<std::string>>(args, "projectRoot");
  if (!project_root) return Error{project_root.error()};
  auto refresh_runtime = read_arg<std::optional<bool>>(args, "refreshRuntime");
  if (!refresh_runtime) return Error{refresh_runtime.error()};
  // The event object is passed as a raw pointer, so its ownership stays with the context.
  return reply_from(core::load_app_state(*ctx.store, ctx.app.events.get(), *project_root, *refresh_runtime));
}

Reply body_get_context_store(CommandContext& ctx, CommandArgs&) {
  return reply_from(core::get_context_store(*ctx.store));
}

Reply body_get_conversation_history(CommandContext& ctx, CommandArgs& args) {
  auto agent_id = read_arg<std::string>(args, "agentId");
  if (!agent_id) return Error{agent_id.error()};
  return reply_from(core::get_conversation_history(*ctx.store, *agent_id));
}

Reply body_get_settings(CommandContext& ctx, CommandArgs&) {
  return reply_settings(core::get_settings(*ctx.store));
}

Reply body_get_storage_info(CommandContext&, CommandArgs&) {
  auto info = core::get_storage_info();
  if (!info) return Error{info.error()};
  // The record has its own JSON writer, so the failure is checked by hand and reply_from is not
  // used.
  return core::storage_info_json(*info);
}

Reply body_update_settings(CommandContext& ctx, CommandArgs& args) {
  auto settings = read_arg<records::AppSettings>(args, "settings");
  if (!settings) return Error{settings.error()};
  // The settings are moved out of the Expected, so `settings` must not be read after this call.
  return reply_settings(core::update_settings(*ctx.store, std::move(settings).value()));
}

QUARROW_NOT_AVAILABLE_YET(run_checks);
QUARROW_NOT_AVAILABLE_YET(submit_prompt);
QUARROW_NOT_AVAILABLE_YET(request_review);

}  // namespace quarrow::commands
