/*
 * Moves secrets between a settings record and the credential store, where each item is found by
 * its attributes. Saves and loads run as jobs on the secret lane and share one process-wide book
 * of which items were seen and which could not be read; the book decides what a save may remove
 * and which failures count. A separate status, under its own mutex, tells pages how the first load
 * went.
 */
#include "core/settings_secrets.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "core/secret_lane.hpp"
#include "platform/credential_store.hpp"

namespace quarrow::core {

using records::AppSettings;
using records::SettingsSecret;
using records::SettingsSecretKind;

namespace {

// These attributes are the item's identity. A provider's position is part of it: a key moved from
// position 0 to 1 is stored as a new item, and the sweep in store_secrets removes the old one.
SecretAttributes item_attributes(const SettingsSecret& s, const std::string& data_dir) {
  SecretAttributes a{{kSecretAttrApplication, kSecretApplication},
                     {kSecretAttrKind, std::string(records::settings_secret_kind_text(s.kind))},
                     {kSecretAttrDataDir, data_dir}};
  switch (s.kind) {
    case SettingsSecretKind::SshPassword:
      a.emplace(kSecretAttrId, s.connection_id);
      break;
    // One per data folder, so it needs no id.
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

// Only the text stored with the item; lookups, searches and removals here go by attributes.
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
  // Items are compared as whole attribute sets. One extra attribute would make a wanted item look
  // like a leftover, and the sweep would clear it.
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
  // realpath allocates the result with malloc, hence the free deleter. It gives null when the path
  // cannot be resolved, for instance when the folder does not exist, and the text is then used as
  // given.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(data_dir.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : data_dir;
}

// What this process knows of the store: items seen or written (so a failed
// removal of one matters), and items a load could not read (never removed).
// Locked for each look, never across a call to the store: a job the lane left
// behind in a call that never ends holds nothing another job needs.
class SecretBook {
 public:
  bool known(const SecretAttributes& a) {
    std::lock_guard lock(mutex_);
    return known_.count(a) != 0;
  }
  bool unread(const SecretAttributes& a) {
    std::lock_guard lock(mutex_);
    return unread_.count(a) != 0;
  }
  // A completed look ends the unread state even if no item was there; `found` only decides whether
  // it becomes known.
  void read(const SecretAttributes& a, bool found) {
    std::lock_guard lock(mutex_);
    unread_.erase(a);
    if (found) known_.insert(a);
  }
  // Leaves `known_` alone: an item seen earlier stays known when a later read fails.
  void not_read(const SecretAttributes& a) {
    std::lock_guard lock(mutex_);
    unread_.insert(a);
  }
  void forget(const SecretAttributes& a) {
    std::lock_guard lock(mutex_);
    known_.erase(a);
  }
  // Known items of a kind in a folder that are not in `wanted`.
  bool knows_other(const std::string& kind, const std::string& data_dir,
                   const std::set<SecretAttributes>& wanted) {
    // at() finds both keys because items enter `known_` only with sets from item_attributes, which
    // fills them for every kind.
    std::lock_guard lock(mutex_);
    for (const auto& item : known_)
      if (item.at(kSecretAttrKind) == kind && item.at(kSecretAttrDataDir) == data_dir && !wanted.count(item))
        return true;
    return false;
  }

 private:
  std::mutex mutex_;
  std::set<SecretAttributes> known_;
  std::set<SecretAttributes> unread_;
};

SecretBook& book() {
  static SecretBook b;
  return b;
}

}  // namespace

namespace {

// Declared ahead so that the public function below can call it. With `remove_none` it writes the
// non-empty secrets and removes nothing.
Status store_secrets(const SecretCall& call, const AppSettings& settings, const std::string& folder,
                     bool remove_none);

}  // namespace

Status store_settings_secrets(const SecretCall& call, const AppSettings& settings,
                              const std::string& folder) {
  return store_secrets(call, settings, folder, false);
}

namespace {

// Goes on after a failure, so one refused item does not keep the others from being saved. Writes
// and clears the record's own secrets first, then sweeps the folder for items the record no longer
// names.
Status store_secrets(const SecretCall& call, const AppSettings& settings, const std::string& folder,
                     bool remove_none) {
  const std::string data_dir = folder_key(folder);
  auto& b = book();
  // `failed` decides the answer, `why` only its words. A failed clear of an empty secret whose
  // item was never seen sets `why`, yet the save can still succeed.
  bool failed = false;
  std::optional<std::string> why;
  // Keeps the first error only, and passes on whether the call succeeded.
  auto note = [&](const Status& s) {
    if (!s && !why) why = s.error();
    return s.ok();
  };
  std::set<SecretAttributes> wanted;
  for (const auto& secret : records::collect_settings_secrets(settings)) {
    const SecretAttributes attrs = item_attributes(secret, data_dir);
    // Empty secrets are listed too, so the sweep leaves them to the rules of this loop.
    wanted.insert(attrs);
    if (!secret.value.empty()) {
      if (note(store_secret(call, attrs, item_label(secret), secret.value))) {
        // Once written, the item is no longer unread, so a later save may remove it.
        b.read(attrs, true);
      } else {
        failed = true;
      }
    } else if (!remove_none && !b.unread(attrs)) {
      // A cleared secret must not come back at the next load.
      if (note(clear_secrets(call, attrs)))
        b.forget(attrs);
      else if (b.known(attrs))
        failed = true;
    }
  }
  // Items whose connection or provider entry is gone.
  if (remove_none)
    return failed ? Error{std::string(kSecretStorageUnavailable) + (why ? " " + *why : "")} : Status{};
  // Kind by kind, so a failed search for one does not stop the sweep of the others.
  for (auto kind : {SettingsSecretKind::SshPassword, SettingsSecretKind::SmtpPassword,
                    SettingsSecretKind::ProviderApiKey}) {
    const std::string kind_text(records::settings_secret_kind_text(kind));
    auto found = search_secrets(call, {{kSecretAttrApplication, kSecretApplication},
                                       {kSecretAttrKind, kind_text},
                                       {kSecretAttrDataDir, data_dir}});
    if (!found) {
      if (!why) why = found.error();
      // A search that fails matters only if the book knows of an item that should have been
      // removed.
      if (b.knows_other(kind_text, data_dir, wanted)) failed = true;
      continue;
    }
    for (const auto& item : *found) {
      const SecretAttributes ours = own_attributes(item);
      // An unread item may hold a value the user was never shown, so it is left in place.
      if (wanted.count(ours) || b.unread(ours)) continue;
      if (note(clear_secrets(call, ours)))
        b.forget(ours);
      else
        failed = true;
    }
  }
  if (failed) return Error{std::string(kSecretStorageUnavailable) + (why ? " " + *why : std::string())};
  return {};
}

}  // namespace

// After the first failed lookup the store is not asked again: the remaining empty secrets are only
// marked unread, so a store that does not answer costs one wait, not one per secret.
Status restore_settings_secrets(const SecretCall& call, AppSettings& settings, const std::string& folder) {
  const std::string data_dir = folder_key(folder);
  auto& b = book();
  bool reachable = true;
  std::string why;
  std::vector<SettingsSecret> restored;
  for (auto& secret : records::collect_settings_secrets(settings)) {
    // A value an older file still holds stays, and moves to the store at the next save.
    if (!secret.value.empty()) continue;
    const SecretAttributes attrs = item_attributes(secret, data_dir);
    if (!reachable) {
      b.not_read(attrs);
      continue;
    }
    auto found = lookup_secret(call, attrs);
    if (!found) {
      reachable = false;
      why = found.error();
      b.not_read(attrs);
      std::fprintf(stderr, "Secret storage is unavailable; passwords and API keys were not loaded.\n");
      continue;
    }
    // A lookup that succeeds without finding an item still counts as read, which lets a later save
    // clear that slot.
    b.read(attrs, found->has_value());
    if (found->has_value()) {
      secret.value = **found;
      restored.push_back(std::move(secret));
    }
  }
  // Runs even after a failure, so values read before it still reach the record.
  records::apply_settings_secrets(settings, restored);
  if (!reachable) return Error{why};
  return {};
}

std::shared_future<Status> queue_settings_secrets_save(AppSettings settings, std::string data_dir) {
  // Taken when the save is asked, not when the job runs: if the load ends while the save is
  // queued, the save still removes nothing.
  const bool loading = secrets_status().state == "loading";
  return post_secret_job(
      [settings = std::move(settings), data_dir = std::move(data_dir), loading](const SecretCall& call) {
        return store_secrets(call, settings, data_dir, loading);
      });
}

LoadedSecrets load_settings_secrets(AppSettings settings, std::string data_dir) {
  // Shared with the job, so the copy outlives this call if the lane leaves the job behind.
  auto loaded = std::make_shared<AppSettings>(settings);
  // Blocks the caller until the lane answers. The job is posted with the default limit, the same
  // one the timeout text below is built from.
  Status read =
      wait_for_secret_job(post_secret_job([loaded, data_dir = std::move(data_dir)](const SecretCall& call) {
        return restore_settings_secrets(call, *loaded, data_dir);
      }));
  // A job that did not end in time may still write its copy: the answer is a copy of its own.
  if (!read && read.error() == secret_call_timed_out_text(kSecretWaitLimit))
    return {std::move(settings), read};
  // With any other answer the job has ended or never ran, so its copy can be read without a race.
  // It may be partly filled when `read` is an error.
  return {*loaded, std::move(read)};
}

// Values already in `to` win, and `from` is not changed. Slots are paired by same_slot.
void carry_settings_secrets(const AppSettings& from, AppSettings& to) {
  std::vector<SettingsSecret> known = records::collect_settings_secrets(from);
  std::vector<SettingsSecret> carried;
  for (auto& secret : records::collect_settings_secrets(to)) {
    if (!secret.value.empty()) continue;
    const auto same = std::find_if(known.begin(), known.end(),
                                   [&](const SettingsSecret& k) { return k.same_slot(secret); });
    // A match that is empty itself has nothing to give.
    if (same == known.end() || same->value.empty()) continue;
    secret.value = same->value;
    carried.push_back(std::move(secret));
  }
  records::apply_settings_secrets(to, carried);
}

namespace {

std::mutex& status_mutex() {
  static std::mutex mu;
  return mu;
}
// To be used only with status_mutex held; the reference is to the shared object itself.
SecretsStatus& current_status() {
  static SecretsStatus status;
  return status;
}

}  // namespace

// Returns a copy made under the lock, so the caller can read it freely afterwards.
SecretsStatus secrets_status() {
  std::lock_guard lock(status_mutex());
  return current_status();
}

void publish_secrets_status(EventSink* app, SecretsStatus status) {
  {
    // The status is set before the event goes out, so a page that asks on hearing it gets the new
    // one. The lock ends before emit, so a sink that calls secrets_status does not deadlock.
    std::lock_guard lock(status_mutex());
    current_status() = status;
  }
  // Without a sink the status is still updated, for whoever asks later.
  if (!app) return;
  try {
    app->emit(kSecretsStatusEvent.name, records::to_json_compact(status));
  } catch (...) {
    // No page yet: it asks when it starts.
  }
}

Expected<SecretsStatus> get_secrets_status() { return secrets_status(); }

}  // namespace quarrow::core
