/*
 * Builds the default settings, converts settings records to and from JSON, and moves their secrets
 * in and out. Reading and writing go through the field descriptors of each record type. The text
 * for settings.json carries no secrets, so a caller collects them from the full record and, after
 * reading that text back, applies them to the new one. Collecting, applying and blanking share one
 * walk over the slots, so a secret field added to that walk reaches all three.
 */
#include "records/settings_records.hpp"

namespace quarrow::records {

AppSettings app_settings_defaults() {
  // Whatever is not assigned below keeps its member initializer, such as SMTP port 587 and
  // automatic update checks switched on.
  AppSettings s;
  s.cli_paths = CliPaths{"auto", "auto", "auto"};
  s.default_new_workspace_cli = "codex";
  s.max_turns_per_agent = 50;
  s.max_output_chars_per_turn = 100000;
  s.model_chat_context_turn_limit = 4;
  s.process_timeout_ms = 300000;
  s.external_link_browser = "default";
  s.notification_config.smtp_host = kPlaceholderSmtpHost;
  return s;
}

std::string default_new_workspace_cli() { return app_settings_defaults().default_new_workspace_cli; }
std::string default_external_link_browser() { return app_settings_defaults().external_link_browser; }
// Stated here because the default settings hold no SSH connection to take it from.
std::string default_ssh_remote_shell() { return "bash"; }
UpdateConfig default_update_config() { return app_settings_defaults().update_config; }
NotificationConfig default_notification_config() { return app_settings_defaults().notification_config; }

Expected<AppSettings> deserialize_app_settings_from_json_text(std::string_view text) {
  return read_json_text<AppSettings>(text);
}

Expected<AppSettings> deserialize_app_settings_from_value(const Json& value) {
  return read_json_value<AppSettings>(value);
}

std::string serialize_app_settings(const AppSettings& settings) { return to_json_compact(settings); }

std::string settings_file_text(const AppSettings& settings) {
  // Blanking changes the record in place, so it works on a copy and the caller's settings keep
  // their secrets.
  AppSettings copy = settings;
  blank_settings_secrets(copy);
  return to_json_pretty(copy);
}

Expected<NotificationConfig> deserialize_notification_config_from_value(const Json& value) {
  return read_json_value<NotificationConfig>(value);
}

Expected<SshConnectionConfig> deserialize_ssh_connection_config_from_value(const Json& value) {
  return read_json_value<SshConnectionConfig>(value);
}

Expected<CliPathsDetection> deserialize_cli_paths_detection_from_value(const Json& value) {
  return read_json_value<CliPathsDetection>(value);
}

Expected<ModelProviderConfig> deserialize_model_provider_config_from_value(const Json& value) {
  return read_json_value<ModelProviderConfig>(value);
}

std::string serialize_selected_custom_agent(const SelectedCustomAgent& agent) {
  return to_json_compact(agent);
}

Expected<SelectedCustomAgent> deserialize_selected_custom_agent_from_json_text(std::string_view text) {
  return read_json_text<SelectedCustomAgent>(text);
}

std::string_view settings_secret_kind_text(SettingsSecretKind kind) {
  switch (kind) {
    case SettingsSecretKind::SshPassword:
      return "ssh-password";
    case SettingsSecretKind::SmtpPassword:
      return "smtp-password";
    case SettingsSecretKind::ProviderApiKey:
      return "provider-api-key";
  }
  return "";
}

namespace {

// Visits every secret slot with its name and a reference to its value; the
// one walk keeps collecting, applying and blanking in step.
template <class Settings, class Visit>
void for_each_secret(Settings& settings, Visit&& visit) {
  // Settings is deduced as const when collecting, so the visitor then gets read-only values;
  // applying and blanking get writable ones.
  for (auto& connection : settings.ssh_connections) {
    SettingsSecret slot;
    slot.kind = SettingsSecretKind::SshPassword;
    slot.connection_id = connection.id;
    visit(slot, connection.password);
  }
  {
    SettingsSecret slot;
    slot.kind = SettingsSecretKind::SmtpPassword;
    visit(slot, settings.notification_config.smtp_password);
  }
  auto providers = [&](auto& list, const char* service_type) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      SettingsSecret slot;
      slot.kind = SettingsSecretKind::ProviderApiKey;
      slot.service_type = service_type;
      // Two "claude" providers with id "a" become slots 0/"a" and 1/"a". A provider moved from
      // index 1 to 0 no longer matches a secret collected before the move.
      slot.position = i;
      slot.provider_id = list[i].id;
      visit(slot, list[i].api_key);
    }
  };
  providers(settings.openai_compatible_providers, "openaiCompatible");
  providers(settings.claude_providers, "claude");
  providers(settings.gemini_providers, "gemini");
}

}  // namespace

std::vector<SettingsSecret> collect_settings_secrets(const AppSettings& settings) {
  std::vector<SettingsSecret> out;
  // The slot is taken by value so that it can be completed and moved into the result.
  for_each_secret(settings, [&](SettingsSecret slot, const std::string& value) {
    slot.value = value;
    out.push_back(std::move(slot));
  });
  return out;
}

void apply_settings_secrets(AppSettings& settings, const std::vector<SettingsSecret>& secrets) {
  for_each_secret(settings, [&](const SettingsSecret& slot, std::string& value) {
    // The first matching secret wins, and an empty one still overwrites. A slot without a match
    // keeps its present value.
    for (const auto& secret : secrets) {
      if (secret.same_slot(slot)) {
        value = secret.value;
        break;
      }
    }
  });
}

void blank_settings_secrets(AppSettings& settings) {
  for_each_secret(settings, [](const SettingsSecret&, std::string& value) { value.clear(); });
}

}  // namespace quarrow::records
