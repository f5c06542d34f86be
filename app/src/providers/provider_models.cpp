/*
 * Fetches a provider's model list over HTTP and stores it in the settings. The refresh copies the
 * provider entry under the settings lock, sends the request and parses the reply with the lock
 * released, then locks again to find the entry anew, write to it, save and take a revision. A
 * parse function for each service type turns a JSON element into a model or turns it down, and a
 * shared list walker collects and normalises the results. The change is announced and the
 * credential store waited for after the second lock is released.
 */
#include "providers/provider_models.hpp"

#include "core/settings_normalize.hpp"
#include "core/settings_revisions.hpp"
#include "core/state_files.hpp"
#include "platform/time_text.hpp"
#include "providers/provider_http.hpp"
#include "providers/provider_lookup.hpp"
#include "providers/provider_urls.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::providers {

namespace {

using records::Json;
using records::ModelProviderConfig;
using records::ModelProviderModel;
using records::trim_unicode_whitespace;

// Tells absent from blank: a missing key or a non-string gives nothing, while a string of blanks
// gives an empty string. Callers that need real text must test for both.
std::optional<std::string> trimmed_string(const Json& element, const char* key) {
  if (!element.is_object()) return std::nullopt;
  auto found = element.find(key);
  if (found == element.end() || !found->is_string()) return std::nullopt;
  return trim_unicode_whitespace(found->get_ref<const std::string&>());
}

// An entry whose name is its id, as the refresh stores every model.
std::optional<ModelProviderModel> entry_with_id(const Json& element) {
  auto id = trimmed_string(element, "id");
  if (!id || id->empty()) return std::nullopt;
  return ModelProviderModel{*id, *id, std::nullopt};
}

// A reply of the wrong shape is not told apart from an empty one: both give an empty list, which
// the refresh reports as no models. Elements that parse turns down are skipped without failing the
// rest.
template <class Parse>
std::vector<ModelProviderModel> parse_list(const Json& reply, const char* key, Parse parse) {
  std::vector<ModelProviderModel> models;
  if (!reply.is_object()) return models;
  auto list = reply.find(key);
  if (list == reply.end() || !list->is_array()) return models;
  for (const auto& element : *list)
    if (auto model = parse(element)) models.push_back(std::move(*model));
  return core::normalize_provider_models(models);
}

}  // namespace

std::optional<ModelProviderModel> parse_openai_model_entry(const Json& element) {
  return entry_with_id(element);
}

std::optional<ModelProviderModel> parse_anthropic_model_entry(const Json& element) {
  auto model = entry_with_id(element);
  if (!model) return model;
  model->label = trimmed_string(element, "display_name");
  // Reached when display_name is missing or not a string; a blank display_name counts as present
  // and keeps name from being used.
  if (!model->label) model->label = trimmed_string(element, "name");
  return model;
}

std::optional<ModelProviderModel> parse_gemini_model_entry(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  // The filter applies where the method list is present as an array. An entry without one is kept,
  // while an empty array rejects it.
  if (auto methods = element.find("supportedGenerationMethods");
      methods != element.end() && methods->is_array()) {
    bool generates = false;
    for (const auto& m : *methods)
      generates = generates || (m.is_string() && m.get_ref<const std::string&>() == "generateContent");
    if (!generates) return std::nullopt;
  }
  auto name = trimmed_string(element, "name");
  if (!name) return std::nullopt;
  // Keeps what follows the last slash: "models/abc" gives "abc", and "models/" gives an empty id,
  // which is dropped.
  const auto slash = name->rfind('/');
  const std::string id =
      trim_unicode_whitespace(slash == std::string::npos ? *name : name->substr(slash + 1));
  if (id.empty()) return std::nullopt;
  return ModelProviderModel{id, id, trimmed_string(element, "displayName")};
}

std::vector<ModelProviderModel> parse_gemini_model_list(const Json& reply) {
  return parse_list(reply, "models", &parse_gemini_model_entry);
}

Expected<ModelProviderConfig> refresh_provider_models(EventSink* app, core::AppStore& store,
                                                      const std::string& service_type,
                                                      const std::string& provider_id) {
  return refresh_provider_models_within(store, service_type, provider_id, kModelListWait, app);
}

Expected<ModelProviderConfig> refresh_provider_models_within(core::AppStore& store,
                                                             const std::string& service_type,
                                                             const std::string& provider_id,
                                                             std::chrono::milliseconds wait, EventSink* app) {
  // Filled under the lock and used after it, so the slow request below needs no access to the
  // shared settings.
  ModelProviderConfig provider;
  {
    auto guard = store.settings->lock();
    if (!guard) return Error{guard.error()};
    auto found = find_model_provider(**guard, service_type, provider_id);
    if (!found) return found;
    provider = std::move(found).value();
  }
  if (trim_unicode_whitespace(provider.base_url).empty()) return Error{"Provider base URL is required."};
  const std::string key = trim_unicode_whitespace(provider.api_key);
  if (key.empty()) return Error{"Provider API key is required."};
  auto client = build_http_client(wait);
  if (!client) return std::move(client).take_error();

  HttpRequest request;
  request.method = "GET";
  // The entry's own service_type field picks the request and the parser, while the service_type
  // argument picks the settings list.
  if (provider.service_type == kOpenAiCompatible) {
    request.url = build_provider_api_url(provider.base_url, "models");
    request.headers = {{"Authorization", "Bearer " + key}};
  } else if (provider.service_type == kClaude) {
    request.url = build_provider_api_url(provider.base_url, "models");
    request.headers = {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}};
  } else if (provider.service_type == kGemini) {
    // In a header, never in the query, so the key stays out of every address.
    request.url = build_gemini_api_url(provider.base_url, "models");
    request.headers = {{"x-goog-api-key", key}};
  } else {
    return unsupported_service_type(provider.service_type);
  }
  auto reply = send_provider_json_request(*client, std::move(request));
  if (!reply) return std::move(reply).take_error();

  std::vector<ModelProviderModel> models;
  // Other kinds have already returned above, so the last branch is left to Gemini.
  if (provider.service_type == kOpenAiCompatible)
    models = parse_list(*reply, "data", &parse_openai_model_entry);
  else if (provider.service_type == kClaude)
    models = parse_list(*reply, "data", &parse_anthropic_model_entry);
  else
    models = parse_gemini_model_list(*reply);
  // Returning here, before the second lock, leaves the stored models as they were when the
  // provider lists none.
  if (models.empty()) return Error{kNoModelsReturned};
  // Local time, its fraction of seconds as short as stays exact.
  const std::string now = now_rfc3339_local_nanos();

  // These are declared outside the block so that they outlive the lock taken in it.
  std::optional<std::shared_future<Status>> secrets;
  ModelProviderConfig stored;
  std::optional<core::SettingsChange> change;
  {
    auto guard = store.settings->lock();
    if (!guard) return Error{guard.error()};
    // Looked up again because the settings may have changed while the request ran; the provider
    // may even be gone by now.
    auto* list = provider_list(**guard, service_type);
    if (!list) return unsupported_service_type(service_type);
    auto entry = std::find_if(list->begin(), list->end(), [&](const auto& p) { return p.id == provider_id; });
    if (entry == list->end()) return Error{kProviderNotFound};
    // Just the models and the two times are written, so an edit made to the entry during the
    // request, such as a new key, is kept.
    entry->models = std::move(models);
    entry->updated_at = now;
    entry->last_refreshed_at = now;
    stored = records::clone_model_provider_config(*entry);
    // The file under the lock; the credential store on its lane, waited for outside it.
    secrets = core::queue_app_settings_secrets(**guard);
    if (auto saved = core::save_app_settings_file(**guard); !saved) return Error{saved.error()};
    auto revision = core::settings_changed(store, **guard);
    if (!revision) return Error{revision.error()};
    // Made while the lock is held, so that the revision and the settings belong together.
    change = core::SettingsChange{*revision, **guard};
  }
  // Announced before the credential store is waited for, so a failure there returns an error
  // although the file is saved and the change already made known.
  core::announce_settings(app, *change);
  if (auto kept = core::wait_for_settings_secrets(secrets); !kept) return Error{kept.error()};
  return stored;
}

}  // namespace quarrow::providers
