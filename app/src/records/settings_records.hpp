#pragma once
// The user's settings as settings.json holds them and the page exchanges them:
// the top-level record and every record nested in it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/expected.hpp"
#include "records/model_service_type.hpp"
#include "records/record_kit.hpp"
#include "records/word_codec.hpp"

namespace quarrow::records {

struct CliPaths {
  std::string codex;
  std::string claude;
  std::string gemini;

  bool operator==(const CliPaths&) const = default;
};

// Where a connection test found the three CLIs on an SSH host.
struct CliPathsDetection {
  std::optional<std::string> codex;
  std::optional<std::string> claude;
  std::optional<std::string> gemini;

  bool operator==(const CliPathsDetection&) const = default;
};

// How a connection signs in; an unknown word signs in as "agent".
struct SshAuthModes {
  static constexpr std::string_view name = "SshAuthMode";
  static constexpr std::array<std::string_view, 3> words{"agent", "identityFile", "password"};
};

struct SshConnectionConfig {
  std::string id;
  std::string name;
  std::string host;
  std::uint16_t port = 0;
  std::string username;
  std::string auth_mode;
  std::string identity_file;
  std::string password;  // a secret: kept out of settings.json
  std::string proxy_jump;
  std::string remote_shell;
  std::vector<std::string> labels;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> last_validated_at;
  CliPathsDetection detected_cli_paths;
  // Why the last connection test failed, until one passes: where the workspaces
  // of the connection are listed, they say so.
  std::optional<std::string> last_test_failure;

  bool operator==(const SshConnectionConfig&) const = default;
};

struct CustomAgentConfig {
  std::string id;
  std::string name;
  std::optional<std::string> prompt;
  std::optional<std::string> icon;
  std::optional<std::int64_t> created_at;  // milliseconds since the epoch, set by the page

  bool operator==(const CustomAgentConfig&) const = default;
};

// The copy of a chosen custom agent kept with a terminal tab and its messages.
struct SelectedCustomAgent {
  std::string id;
  std::string name;
  std::optional<std::string> prompt;
  std::optional<std::string> icon;

  bool operator==(const SelectedCustomAgent&) const = default;
};

struct CustomPromptTemplate {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> argument_hint;
  std::string content;
  std::string scope;
  std::optional<std::string> workspace_id;
  std::optional<std::int64_t> created_at;
  std::optional<std::int64_t> updated_at;

  bool operator==(const CustomPromptTemplate&) const = default;
};

struct ModelProviderModel {
  std::string id;
  std::string name;
  std::optional<std::string> label;

  bool operator==(const ModelProviderModel&) const = default;
};

struct ModelProviderConfig {
  std::string id;
  std::string service_type;
  std::string name;
  std::string base_url;
  std::string api_key;  // a secret: kept out of settings.json
  std::string website_url;
  std::string note;
  bool enabled = false;
  std::vector<ModelProviderModel> models;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> last_refreshed_at;

  bool operator==(const ModelProviderConfig&) const = default;
};

struct NotificationConfig {
  bool notify_on_completion = false;
  std::string webhook_url;
  bool webhook_enabled = false;
  bool smtp_enabled = false;
  std::string smtp_host;
  std::uint16_t smtp_port = 587;
  std::string smtp_username;
  std::string smtp_password;  // a secret: kept out of settings.json
  std::string smtp_from;
  std::vector<std::string> email_recipients;

  bool operator==(const NotificationConfig&) const = default;
};

struct UpdateConfig {
  bool auto_check_for_updates = true;
  bool notify_on_update_available = false;

  bool operator==(const UpdateConfig&) const = default;
};

struct AppSettings {
  CliPaths cli_paths;
  std::vector<SshConnectionConfig> ssh_connections;
  std::vector<CustomAgentConfig> custom_agents;
  std::vector<CustomPromptTemplate> custom_prompts;
  std::string default_new_workspace_cli;
  std::string project_root;
  std::uint64_t max_turns_per_agent = 0;
  std::uint64_t max_output_chars_per_turn = 0;
  std::uint64_t model_chat_context_turn_limit = 0;
  std::uint64_t process_timeout_ms = 0;
  std::string external_link_browser;
  bool notify_on_terminal_completion = false;
  NotificationConfig notification_config;
  UpdateConfig update_config;
  std::vector<ModelProviderConfig> openai_compatible_providers;
  std::vector<ModelProviderConfig> claude_providers;
  std::vector<ModelProviderConfig> gemini_providers;

  bool operator==(const AppSettings&) const = default;
};

// ---- defaults the readers fill in (a new value on every call) ----

// Host of the default notification record: a documentation-only domain, never reached.
inline constexpr const char* kPlaceholderSmtpHost = "smtp.example.com";

// Every setting as a fresh settings file holds it, the project root left empty
// for the start-up to fill. The readers' defaults below, the core's first
// file and the page's defaults all come from here.
AppSettings app_settings_defaults();

std::string default_new_workspace_cli();
std::string default_external_link_browser();
NotificationConfig default_notification_config();
std::string default_ssh_remote_shell();
UpdateConfig default_update_config();

// ---- descriptors ----

template <>
struct Record<CliPaths> {
  static constexpr std::string_view name = "CliPaths";
  static constexpr auto fields() {
    return FieldList{field("codex", &CliPaths::codex), field("claude", &CliPaths::claude),
                     field("gemini", &CliPaths::gemini)};
  }
};

template <>
struct Record<CliPathsDetection> {
  static constexpr std::string_view name = "CliPathsDetection";
  static constexpr auto fields() {
    using D = CliPathsDetection;
    return FieldList{field("codex", &D::codex), field("claude", &D::claude), field("gemini", &D::gemini)};
  }
};

template <>
struct Record<SshConnectionConfig> {
  static constexpr std::string_view name = "SshConnectionConfig";
  static constexpr auto fields() {
    using S = SshConnectionConfig;
    return FieldList{field("id", &S::id),
                     field("name", &S::name),
                     field("host", &S::host),
                     field("port", &S::port),
                     field("username", &S::username),
                     field_as<WordCodec<SshAuthModes>>("authMode", &S::auth_mode),
                     field("identityFile", &S::identity_file, use_default),
                     field("password", &S::password, use_default),
                     field("proxyJump", &S::proxy_jump, use_default),
                     field("remoteShell", &S::remote_shell, &default_ssh_remote_shell),
                     field("labels", &S::labels, use_default),
                     field("createdAt", &S::created_at),
                     field("updatedAt", &S::updated_at),
                     field("lastValidatedAt", &S::last_validated_at, use_default),
                     field("detectedCliPaths", &S::detected_cli_paths, use_default),
                     field("lastTestFailure", &S::last_test_failure, use_default)};
  }
};

template <>
struct Record<CustomAgentConfig> {
  static constexpr std::string_view name = "CustomAgentConfig";
  static constexpr auto fields() {
    using A = CustomAgentConfig;
    return FieldList{field("id", &A::id), field("name", &A::name), field("prompt", &A::prompt),
                     field("icon", &A::icon), field("createdAt", &A::created_at)};
  }
};

template <>
struct Record<SelectedCustomAgent> {
  static constexpr std::string_view name = "SelectedCustomAgent";
  static constexpr auto fields() {
    using A = SelectedCustomAgent;
    return FieldList{field("id", &A::id), field("name", &A::name), field("prompt", &A::prompt),
                     field("icon", &A::icon)};
  }
};

template <>
struct Record<CustomPromptTemplate> {
  static constexpr std::string_view name = "CustomPromptTemplate";
  static constexpr auto fields() {
    using P = CustomPromptTemplate;
    // The optional keys carry defaults so that a short array reaches `content` and `scope`.
    return FieldList{field("id", &P::id),
                     field("name", &P::name),
                     field("description", &P::description, use_default),
                     field("argumentHint", &P::argument_hint, use_default),
                     field("content", &P::content),
                     field("scope", &P::scope),
                     field("workspaceId", &P::workspace_id, use_default),
                     field("createdAt", &P::created_at, use_default),
                     field("updatedAt", &P::updated_at, use_default)};
  }
};

template <>
struct Record<ModelProviderModel> {
  static constexpr std::string_view name = "ModelProviderModel";
  static constexpr auto fields() {
    using M = ModelProviderModel;
    return FieldList{field("id", &M::id, use_default), field("name", &M::name, use_default),
                     field("label", &M::label, use_default)};
  }
};

template <>
struct Record<ModelProviderConfig> {
  static constexpr std::string_view name = "ModelProviderConfig";
  static constexpr auto fields() {
    using P = ModelProviderConfig;
    return FieldList{field("id", &P::id, use_default),
                     field_as<WordCodec<ModelServiceTypes>>("serviceType", &P::service_type, use_default),
                     field("name", &P::name, use_default),
                     field("baseUrl", &P::base_url, use_default),
                     field("apiKey", &P::api_key, use_default),
                     field("websiteUrl", &P::website_url, use_default),
                     field("note", &P::note, use_default),
                     field("enabled", &P::enabled, use_default),
                     field("models", &P::models, use_default),
                     field("createdAt", &P::created_at, use_default),
                     field("updatedAt", &P::updated_at, use_default),
                     field("lastRefreshedAt", &P::last_refreshed_at, use_default)};
  }
};

template <>
struct Record<NotificationConfig> {
  static constexpr std::string_view name = "NotificationConfig";
  static constexpr auto fields() {
    using N = NotificationConfig;
    return FieldList{field("notifyOnCompletion", &N::notify_on_completion, use_default),
                     field("webhookUrl", &N::webhook_url, use_default),
                     field("webhookEnabled", &N::webhook_enabled, use_default),
                     field("smtpEnabled", &N::smtp_enabled, use_default),
                     field("smtpHost", &N::smtp_host, use_default),
                     field("smtpPort", &N::smtp_port, [] { return N{}.smtp_port; }),
                     field("smtpUsername", &N::smtp_username, use_default),
                     field("smtpPassword", &N::smtp_password, use_default),
                     field("smtpFrom", &N::smtp_from, use_default),
                     field("emailRecipients", &N::email_recipients, use_default)};
  }
};

template <>
struct Record<UpdateConfig> {
  static constexpr std::string_view name = "UpdateConfig";
  static constexpr auto fields() {
    using U = UpdateConfig;
    return FieldList{
        field("autoCheckForUpdates", &U::auto_check_for_updates, [] { return U{}.auto_check_for_updates; }),
        field("notifyOnUpdateAvailable", &U::notify_on_update_available, use_default)};
  }
};

template <>
struct Record<AppSettings> {
  static constexpr std::string_view name = "AppSettings";
  // One setting that cannot be read takes its default alone.
  static AppSettings stored_defaults() { return app_settings_defaults(); }
  static constexpr auto fields() {
    using S = AppSettings;
    return FieldList{
        field("cliPaths", &S::cli_paths),
        field("sshConnections", &S::ssh_connections, use_default),
        field("customAgents", &S::custom_agents, use_default),
        field("customPrompts", &S::custom_prompts, use_default),
        field("defaultNewWorkspaceCli", &S::default_new_workspace_cli, &default_new_workspace_cli),
        field("projectRoot", &S::project_root),
        field_as<UsizeCodec>("maxTurnsPerAgent", &S::max_turns_per_agent),
        field_as<UsizeCodec>("maxOutputCharsPerTurn", &S::max_output_chars_per_turn),
        field_as<UsizeCodec>("modelChatContextTurnLimit", &S::model_chat_context_turn_limit,
                             [] { return app_settings_defaults().model_chat_context_turn_limit; }),
        field("processTimeoutMs", &S::process_timeout_ms),
        field("externalLinkBrowser", &S::external_link_browser, &default_external_link_browser),
        field("notifyOnTerminalCompletion", &S::notify_on_terminal_completion, use_default),
        field("notificationConfig", &S::notification_config, &default_notification_config),
        field("updateConfig", &S::update_config, &default_update_config),
        field("openaiCompatibleProviders", &S::openai_compatible_providers, use_default),
        field("claudeProviders", &S::claude_providers, use_default),
        field("geminiProviders", &S::gemini_providers, use_default)};
  }
};

// ---- readers and writers of the settings ----

// settings.json text (object or array form; trailing text fails).
Expected<AppSettings> deserialize_app_settings_from_json_text(std::string_view text);
// The `settings` argument of a command: an object by key, an array by position.
Expected<AppSettings> deserialize_app_settings_from_value(const Json& value);
// Compact, secrets included: what the page receives.
std::string serialize_app_settings(const AppSettings& settings);
// Pretty with two-space indent and every secret written empty: the text of settings.json.
std::string settings_file_text(const AppSettings& settings);

Expected<NotificationConfig> deserialize_notification_config_from_value(const Json& value);
Expected<SshConnectionConfig> deserialize_ssh_connection_config_from_value(const Json& value);
Expected<CliPathsDetection> deserialize_cli_paths_detection_from_value(const Json& value);
Expected<ModelProviderConfig> deserialize_model_provider_config_from_value(const Json& value);

// Deep copies: records own everything they hold, so a copy shares nothing.
inline AppSettings clone_app_settings(const AppSettings& settings) { return settings; }
inline SshConnectionConfig clone_ssh_connection_config(const SshConnectionConfig& c) { return c; }
inline NotificationConfig clone_notification_config(const NotificationConfig& c) { return c; }
inline ModelProviderConfig clone_model_provider_config(const ModelProviderConfig& c) { return c; }

// The selected agent travels compact only (page, stored tab and message columns).
std::string serialize_selected_custom_agent(const SelectedCustomAgent& agent);
Expected<SelectedCustomAgent> deserialize_selected_custom_agent_from_json_text(std::string_view text);

// ---- the secrets of a settings record ----

enum class SettingsSecretKind { SshPassword, SmtpPassword, ProviderApiKey };

// "ssh-password", "smtp-password", "provider-api-key".
std::string_view settings_secret_kind_text(SettingsSecretKind kind);

// One secret slot of a record, named the way the credential store keys it:
// SSH passwords by connection id; the SMTP password alone; API keys by the
// list's service type, the position in that list and the provider id, so that
// duplicate provider ids never share a slot.
struct SettingsSecret {
  SettingsSecretKind kind = SettingsSecretKind::SmtpPassword;
  std::string connection_id;  // SshPassword
  std::string service_type;   // ProviderApiKey: "openaiCompatible", "claude" or "gemini"
  std::size_t position = 0;   // ProviderApiKey: index in its list
  std::string provider_id;    // ProviderApiKey
  std::string value;

  bool same_slot(const SettingsSecret& other) const {
    return kind == other.kind && connection_id == other.connection_id && service_type == other.service_type &&
           position == other.position && provider_id == other.provider_id;
  }
};

// Every slot of the record, empty values included, in a fixed order: SSH
// connections in list order, the SMTP password, then the three provider lists.
std::vector<SettingsSecret> collect_settings_secrets(const AppSettings& settings);
// Writes back the values of the given slots that the record has (matched by
// same_slot); slots the record does not have are ignored.
void apply_settings_secrets(AppSettings& settings, const std::vector<SettingsSecret>& secrets);
// Empties every secret of the record.
void blank_settings_secrets(AppSettings& settings);

}  // namespace quarrow::records
