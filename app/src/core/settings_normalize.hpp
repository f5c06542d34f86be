#pragma once
// Brings a settings record into canonical form: blank and repeated entries
// dropped, texts trimmed, closed vocabularies enforced, missing times and
// provider ids filled in, one enabled provider per list. Never fails; running
// it twice changes nothing more.

#include <string_view>
#include <vector>

#include "records/settings_records.hpp"

namespace quarrow::core {

void normalize_app_settings(records::AppSettings& settings);

// One provider list for the service type of that list.
void normalize_provider_list(std::vector<records::ModelProviderConfig>& providers,
                             std::string_view service_type);

std::vector<records::ModelProviderModel> normalize_provider_models(
    const std::vector<records::ModelProviderModel>& models);

}  // namespace quarrow::core
