#pragma once
// The settings' secrets at rest: SSH connection passwords, the SMTP password
// and provider API keys live in the user's credential store, one item each,
// never in settings.json. Items carry the data directory of their settings
// file, so two data directories never share or sweep each other's items.

#include <future>
#include <optional>
#include <string>

#include "platform/credential_store.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "records/page_event.hpp"
#include "records/record_kit.hpp"
#include "records/settings_records.hpp"

namespace quarrow::core {

inline constexpr const char* kSecretStorageUnavailable =
    "Secret storage is unavailable; passwords and API keys were not saved.";
inline constexpr const char* kSecretApplication = "quarrow";

// Stores every non-empty secret of the record, removes the items of empty
// ones and of entries that are gone. Items that could not be read at the last
// load are never removed. Fails with kSecretStorageUnavailable, followed by
// the store's words or why the wait ended.
Status store_settings_secrets(const SecretCall& call, const records::AppSettings& settings,
                              const std::string& data_dir);

// Fills every secret that is empty in the record from the credential store.
// When the store cannot be reached the secrets stay empty, one line goes to
// standard error, those items are remembered as unread, and the answer is
// the store's words or why the wait ended.
Status restore_settings_secrets(const SecretCall& call, records::AppSettings& settings,
                                const std::string& data_dir);

// The same on the secrets' lane (core/secret_lane.hpp): the save of a copy
// of the record, the load into a copy that the answer carries. A save asked
// while the secrets still load (secrets_status) removes no item: the page
// that asked it had not been shown them.
std::shared_future<Status> queue_settings_secrets_save(records::AppSettings settings, std::string data_dir);
struct LoadedSecrets {
  records::AppSettings settings;  // with what could be read
  Status read;                    // why not all of it, if not
};
LoadedSecrets load_settings_secrets(records::AppSettings settings, std::string data_dir);

// Each secret the record holds empty taken from `from` (the same entry).
void carry_settings_secrets(const records::AppSettings& from, records::AppSettings& to);

// What the page is told of the secrets: "loading" while the first load waits
// on the credential store, "ready" once they are read, "unavailable" with the
// store's words when they could not be. Saves change nothing here.
struct SecretsStatus {
  std::string state = "ready";
  std::optional<std::string> reason;
};
SecretsStatus secrets_status();
inline constexpr records::PageEvent<SecretsStatus> kSecretsStatusEvent{"settings-secrets"};
// Sets it and tells the pages.
void publish_secrets_status(EventSink* app, SecretsStatus status);
// The command.
Expected<SecretsStatus> get_secrets_status();

}  // namespace quarrow::core

template <>
struct quarrow::records::Record<quarrow::core::SecretsStatus> {
  using T = quarrow::core::SecretsStatus;
  static constexpr std::string_view name = "SecretsStatus";
  static constexpr auto fields() { return FieldList{field("state", &T::state), field("reason", &T::reason)}; }
};
