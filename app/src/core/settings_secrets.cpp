#include "core/settings_secrets.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/credential_store.hpp"

namespace quarrow::core {

using records::AppSettings;
using records::SettingsSecret;
using records::SettingsSecretKind;

namespace {

SecretAttributes item_attributes(const SettingsSecret& s, const std::string& data_dir) {
  SecretAttributes a{{kSecretAttrApplication, kSecretApplication},
                     {kSecretAttrKind, std::string(records::settings_secret_kind_text(s.kind))},
                     {kSecretAttrDataDir, data_dir}};
  switch (s.kind) {
    case SettingsSecretKind::SshPassword:
      a.emplace(kSecretAttrId, s.connection_id);
      break;
    case SettingsSecretKind::SmtpPassword:
      break;
    case SettingsSecretKind::ProviderApiKey:
      a.emplace(kSecretAttrService, s.service_type);
      a.emplace(kSecretAttrPosition, std::to_string(s.position));
      a.emplace(kSecretAttrId, s.provider_id);
      break;
  }
  return a;
}

std::string item_label(const SettingsSecret& s) {
  switch (s.kind) {
    case SettingsSecretKind::SshPassword:
      return "Quarrow SSH password (" + s.connection_id + ")";
    case SettingsSecretKind::SmtpPassword:
      return "Quarrow SMTP password";
    case SettingsSecretKind::ProviderApiKey:
      return "Quarrow API key (" + s.service_type + " " + std::to_string(s.position) + " " + s.provider_id +
             ")";
  }
  return "Quarrow secret";
}

// The store adds attributes of its own (the schema name); keep ours.
SecretAttributes own_attributes(const SecretAttributes& item) {
  SecretAttributes ours;
  for (const auto& [k, v] : item)
    if (k == kSecretAttrApplication || k == kSecretAttrKind || k == kSecretAttrId ||
        k == kSecretAttrService || k == kSecretAttrPosition || k == kSecretAttrDataDir)
      ours.emplace(k, v);
  return ours;
}

// Items name the folder absolutely, so a relative override from another
// current directory still finds them.
std::string folder_key(const std::string& data_dir) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(data_dir.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : data_dir;
}

// What this process knows of the store: items seen or written (so a failed
// removal of one matters), and items a load could not read (never removed).
struct SecretBook {
  std::mutex mutex;
  std::set<SecretAttributes> known;
  std::set<SecretAttributes> unread;
};

SecretBook& book() {
  static SecretBook b;
  return b;
}

}  // namespace

Status store_settings_secrets(const AppSettings& settings, const std::string& folder) {
  const std::string data_dir = folder_key(folder);
  auto& b = book();
  std::lock_guard<std::mutex> lock(b.mutex);
  bool failed = false;
  std::set<SecretAttributes> wanted;
  for (const auto& secret : records::collect_settings_secrets(settings)) {
    const SecretAttributes attrs = item_attributes(secret, data_dir);
    wanted.insert(attrs);
    if (!secret.value.empty()) {
      if (store_secret(attrs, item_label(secret), secret.value).ok()) {
        b.known.insert(attrs);
        b.unread.erase(attrs);
      } else {
        failed = true;
      }
    } else if (!b.unread.count(attrs)) {
      // A cleared secret must not come back at the next load.
      if (clear_secrets(attrs).ok())
        b.known.erase(attrs);
      else if (b.known.count(attrs))
        failed = true;
    }
  }
  // Items whose connection or provider entry is gone.
  for (auto kind : {SettingsSecretKind::SshPassword, SettingsSecretKind::SmtpPassword,
                    SettingsSecretKind::ProviderApiKey}) {
    const std::string kind_text(records::settings_secret_kind_text(kind));
    auto found = search_secrets({{kSecretAttrApplication, kSecretApplication},
                                 {kSecretAttrKind, kind_text},
                                 {kSecretAttrDataDir, data_dir}});
    if (!found) {
      for (const auto& item : b.known)
        if (item.at(kSecretAttrKind) == kind_text && item.at(kSecretAttrDataDir) == data_dir &&
            !wanted.count(item))
          failed = true;
      continue;
    }
    for (const auto& item : *found) {
      const SecretAttributes ours = own_attributes(item);
      if (wanted.count(ours) || b.unread.count(ours)) continue;
      if (clear_secrets(ours).ok())
        b.known.erase(ours);
      else
        failed = true;
    }
  }
  if (failed) return Error{kSecretStorageUnavailable};
  return {};
}

void restore_settings_secrets(AppSettings& settings, const std::string& folder) {
  const std::string data_dir = folder_key(folder);
  auto& b = book();
  std::lock_guard<std::mutex> lock(b.mutex);
  bool reachable = true;
  std::vector<SettingsSecret> restored;
  for (auto& secret : records::collect_settings_secrets(settings)) {
    // A value an older file still holds stays, and moves to the store at the next save.
    if (!secret.value.empty()) continue;
    const SecretAttributes attrs = item_attributes(secret, data_dir);
    if (!reachable) {
      b.unread.insert(attrs);
      continue;
    }
    auto found = lookup_secret(attrs);
    if (!found) {
      reachable = false;
      b.unread.insert(attrs);
      std::fprintf(stderr, "Secret storage is unavailable; passwords and API keys were not loaded.\n");
      continue;
    }
    b.unread.erase(attrs);
    if (found->has_value()) {
      secret.value = **found;
      b.known.insert(attrs);
      restored.push_back(std::move(secret));
    }
  }
  records::apply_settings_secrets(settings, restored);
}

}  // namespace quarrow::core
