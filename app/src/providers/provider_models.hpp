#pragma once
// Refreshing a provider's model list from the provider itself.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/app_store.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "records/json_text.hpp"
#include "records/settings_records.hpp"

namespace quarrow::providers {

inline constexpr const char* kNoModelsReturned = "No models were returned by the provider.";

std::optional<records::ModelProviderModel> parse_openai_model_entry(const records::Json& element);
std::optional<records::ModelProviderModel> parse_anthropic_model_entry(const records::Json& element);
std::optional<records::ModelProviderModel> parse_gemini_model_entry(const records::Json& element);
// The normalised list of the reply's "models"; empty when that is no array.
std::vector<records::ModelProviderModel> parse_gemini_model_list(const records::Json& reply);

// Asks the provider for its models (first page only), stores them on the
// entry with the time of the refresh, saves the settings, and answers the
// stored entry; every page hears of the changed settings. No lock is held while the request runs.
Expected<records::ModelProviderConfig> refresh_provider_models(EventSink* app, core::AppStore& store,
                                                               const std::string& service_type,
                                                               const std::string& provider_id);
// The same with the client's wait limit given.
Expected<records::ModelProviderConfig> refresh_provider_models_within(core::AppStore& store,
                                                                      const std::string& service_type,
                                                                      const std::string& provider_id,
                                                                      std::chrono::milliseconds wait,
                                                                      EventSink* app = nullptr);

}  // namespace quarrow::providers
