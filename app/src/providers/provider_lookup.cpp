/*
 * Maps a service type to its list in the settings and finds a provider there by id, telling an
 * unknown type apart from a missing id by the error it returns.
 */
#include "providers/provider_lookup.hpp"

#include <string>

namespace quarrow::providers {

Error unsupported_service_type(std::string_view service_type) {
  return Error{"Unsupported service type: " + std::string(service_type)};
}

std::vector<records::ModelProviderConfig>* provider_list(records::AppSettings& settings,
                                                         std::string_view service_type) {
  if (service_type == kOpenAiCompatible) return &settings.openai_compatible_providers;
  if (service_type == kClaude) return &settings.claude_providers;
  if (service_type == kGemini) return &settings.gemini_providers;
  return nullptr;
}

const std::vector<records::ModelProviderConfig>* provider_list(const records::AppSettings& settings,
                                                               std::string_view service_type) {
  // Casts const away to reuse the overload above, which takes an address and writes nothing; the
  // result becomes a pointer to const again on return.
  return provider_list(const_cast<records::AppSettings&>(settings), service_type);
}

Expected<records::ModelProviderConfig> find_model_provider(const records::AppSettings& settings,
                                                           std::string_view service_type,
                                                           std::string_view provider_id) {
  const auto* list = provider_list(settings, service_type);
  if (!list) return unsupported_service_type(service_type);
  // The match is returned by value, so a caller can drop the settings lock and go on using it.
  for (const auto& provider : *list)
    if (provider.id == provider_id) return records::clone_model_provider_config(provider);
  return Error{kProviderNotFound};
}

}  // namespace quarrow::providers
