#pragma once
// The configured model providers: the three kinds and finding one entry.

#include <string_view>
#include <vector>

#include "platform/expected.hpp"
#include "records/settings_records.hpp"

namespace quarrow::providers {

inline constexpr std::string_view kOpenAiCompatible = "openaiCompatible";
inline constexpr std::string_view kClaude = "claude";
inline constexpr std::string_view kGemini = "gemini";

inline constexpr const char* kProviderNotFound = "Provider not found.";

// "Unsupported service type: " and the text as given.
Error unsupported_service_type(std::string_view service_type);

// The settings list of a kind, compared byte for byte; nothing for any other text.
std::vector<records::ModelProviderConfig>* provider_list(records::AppSettings& settings,
                                                         std::string_view service_type);
const std::vector<records::ModelProviderConfig>* provider_list(const records::AppSettings& settings,
                                                               std::string_view service_type);

// A copy of the first entry of the kind's list whose id matches exactly. It
// checks nothing else: not the enabled flag, the address, the key or the models.
Expected<records::ModelProviderConfig> find_model_provider(const records::AppSettings& settings,
                                                           std::string_view service_type,
                                                           std::string_view provider_id);

}  // namespace quarrow::providers
