/*
 * Cleans a settings record in place, with normalize_app_settings as the entry that runs the other
 * steps. SSH connections, custom agents and custom prompts are each rebuilt into a new vector:
 * entries without their required texts or with an id already taken fall out, and the order of the
 * rest stays. Provider lists are edited where they stand and lose no entry; only the model list
 * inside each provider is filtered. No state is kept between calls.
 */
#include "core/settings_normalize.hpp"

#include <set>
#include <string>

#include "platform/ascii_text.hpp"
#include "platform/ids.hpp"
#include "platform/time_text.hpp"
#include "records/cli_facts.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::core {

namespace {

using records::trim_unicode_whitespace;

// Tests without changing the text, so a value that is not blank keeps its surrounding spaces where
// only this check is made, as with provider ids and times.
bool blank(const std::string& text) { return trim_unicode_whitespace(text).empty(); }

// A present text trimmed; empty after trimming becomes absent.
void trim_optional(std::optional<std::string>& text) {
  // Absent stays absent. For a present text, "  x " becomes "x" and "   " becomes absent.
  if (!text) return;
  std::string trimmed = trim_unicode_whitespace(*text);
  if (trimmed.empty()) {
    text.reset();
  } else {
    *text = std::move(trimmed);
  }
}

// The first entry with an id wins. An entry lacking host or username is skipped before its id is
// recorded, so a later complete entry with the same id is still kept.
void normalize_ssh_connections(std::vector<records::SshConnectionConfig>& connections) {
  std::vector<records::SshConnectionConfig> kept;
  std::set<std::string> seen;
  for (auto& c : connections) {
    std::string id = trim_unicode_whitespace(c.id);
    std::string host = trim_unicode_whitespace(c.host);
    std::string username = trim_unicode_whitespace(c.username);
    if (id.empty() || host.empty() || username.empty()) continue;
    // Ids are compared after trimming: "a" and " a " are the same connection.
    if (!seen.insert(id).second) continue;
    c.id = std::move(id);
    c.host = std::move(host);
    c.username = std::move(username);
    c.name = trim_unicode_whitespace(c.name);
    // Needs the host already trimmed and stored above, since the name copies it.
    if (c.name.empty()) c.name = c.host;
    if (c.port == 0) c.port = 22;
    // The match is exact and untrimmed: " password" or an empty mode also turns into "agent".
    if (c.auth_mode != "password" && c.auth_mode != "identityFile") c.auth_mode = "agent";
    c.identity_file = trim_unicode_whitespace(c.identity_file);
    c.proxy_jump = trim_unicode_whitespace(c.proxy_jump);
    c.remote_shell = trim_unicode_whitespace(c.remote_shell);
    if (c.remote_shell.empty()) c.remote_shell = records::default_ssh_remote_shell();
    c.labels = records::trimmed_non_empty_texts(std::move(c.labels));
    if (blank(c.created_at)) c.created_at = now_rfc3339_local_micros();
    // Must follow the line for created_at, so that an entry with neither time gets the same fresh
    // one in both.
    if (blank(c.updated_at)) c.updated_at = c.created_at;
    trim_optional(c.detected_cli_paths.codex);
    trim_optional(c.detected_cli_paths.claude);
    trim_optional(c.detected_cli_paths.gemini);
    trim_optional(c.last_test_failure);
    kept.push_back(std::move(c));
  }
  connections = std::move(kept);
}

void normalize_custom_agents(std::vector<records::CustomAgentConfig>& agents) {
  std::vector<records::CustomAgentConfig> kept;
  std::set<std::string> seen;
  for (auto& a : agents) {
    std::string id = trim_unicode_whitespace(a.id);
    std::string name = trim_unicode_whitespace(a.name);
    // The insert runs last: an entry with a blank name does not use up its id.
    if (id.empty() || name.empty() || !seen.insert(id).second) continue;
    a.id = std::move(id);
    a.name = std::move(name);
    trim_optional(a.prompt);
    trim_optional(a.icon);
    kept.push_back(std::move(a));
  }
  agents = std::move(kept);
}

void normalize_custom_prompts(std::vector<records::CustomPromptTemplate>& prompts) {
  std::vector<records::CustomPromptTemplate> kept;
  std::set<std::string> seen;
  for (auto& p : prompts) {
    std::string id = trim_unicode_whitespace(p.id);
    std::string name = trim_unicode_whitespace(p.name);
    if (id.empty() || name.empty() || !seen.insert(id).second) continue;
    p.id = std::move(id);
    p.name = std::move(name);
    trim_optional(p.description);
    trim_optional(p.argument_hint);
    if (p.scope != "workspace") p.scope = "global";
    trim_optional(p.workspace_id);
    // Only a workspace prompt may hold a workspace id. The scope is settled first, so an unknown
    // scope, turned into "global", loses its id too.
    if (p.scope == "global") p.workspace_id.reset();
    kept.push_back(std::move(p));
  }
  prompts = std::move(kept);
}

}  // namespace

// Works on copies and leaves the input untouched, which lets the caller assign the result back
// over the same list.
std::vector<records::ModelProviderModel> normalize_provider_models(
    const std::vector<records::ModelProviderModel>& models) {
  std::vector<records::ModelProviderModel> kept;
  std::set<std::string> seen;
  for (const auto& m : models) {
    std::string id = trim_unicode_whitespace(m.id);
    // Ids that differ only in ASCII case count as one: of "Model-A" and "model-a" the first stays,
    // with its own spelling.
    if (id.empty() || !seen.insert(ascii_lower(id)).second) continue;
    records::ModelProviderModel out = m;
    // Has to come before `id` is moved from on the next line.
    if (blank(out.name)) out.name = id;
    out.id = std::move(id);
    // Unlike trim_optional, a blank label stays present as an empty text.
    if (out.label) *out.label = trim_unicode_whitespace(*out.label);
    kept.push_back(std::move(out));
  }
  return kept;
}

// Entries sharing an id are all kept here; only a blank id is replaced.
void normalize_provider_list(std::vector<records::ModelProviderConfig>& providers,
                             std::string_view service_type) {
  bool enabled_seen = false;
  for (auto& p : providers) {
    if (blank(p.id)) p.id = "provider-" + std::string(service_type) + "-" + new_uuid();
    p.service_type = std::string(service_type);
    if (p.enabled) {
      // The first enabled provider keeps its flag: true, false, true becomes true, false, false. A
      // list with none enabled stays that way.
      if (enabled_seen) p.enabled = false;
      enabled_seen = true;
    }
    if (blank(p.created_at)) p.created_at = now_rfc3339_local_micros();
    if (blank(p.updated_at)) p.updated_at = p.created_at;
    p.models = normalize_provider_models(p.models);
  }
}

void normalize_app_settings(records::AppSettings& settings) {
  // The limit is at least one turn; other values pass unchanged.
  if (settings.model_chat_context_turn_limit == 0) settings.model_chat_context_turn_limit = 1;
  const auto& cli = settings.default_new_workspace_cli;
  // "auto" is accepted besides the names find_cli_facts knows; anything else falls back to the
  // default.
  if (!records::find_cli_facts(cli) && cli != "auto") {
    settings.default_new_workspace_cli = records::default_new_workspace_cli();
  }
  normalize_ssh_connections(settings.ssh_connections);
  normalize_custom_agents(settings.custom_agents);
  normalize_custom_prompts(settings.custom_prompts);
  normalize_provider_list(settings.openai_compatible_providers, "openaiCompatible");
  normalize_provider_list(settings.claude_providers, "claude");
  normalize_provider_list(settings.gemini_providers, "gemini");
}

}  // namespace quarrow::core
