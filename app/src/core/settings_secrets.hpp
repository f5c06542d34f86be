#pragma once
// The settings' secrets at rest: SSH connection passwords, the SMTP password
// and provider API keys live in the user's credential store, one item each,
// never in settings.json. Items carry the data directory of their settings
// file, so two data directories never share or sweep each other's items.

#include <string>

#include "platform/expected.hpp"
#include "records/settings_records.hpp"

namespace quarrow::core {

inline constexpr const char* kSecretStorageUnavailable =
    "Secret storage is unavailable; passwords and API keys were not saved.";
inline constexpr const char* kSecretApplication = "quarrow";

// Stores every non-empty secret of the record, removes the items of empty
// ones and of entries that are gone. Items that could not be read at the last
// load are never removed. Fails with kSecretStorageUnavailable.
Status store_settings_secrets(const records::AppSettings& settings, const std::string& data_dir);

// Fills every secret that is empty in the record from the credential store.
// When the store cannot be reached the secrets stay empty, one line goes to
// standard error, and those items are remembered as unread.
void restore_settings_secrets(records::AppSettings& settings, const std::string& data_dir);

}  // namespace quarrow::core
