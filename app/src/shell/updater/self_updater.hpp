#pragma once
// The program's own updater: it reads the release feed, and replaces the program file by a newer
// release once its minisign signature holds. Nothing is written beside the program before the
// download starts, and a failure leaves the program as it was.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/expected.hpp"
#include "shell/updater/release_feed.hpp"

namespace quarrow::shell {

struct UpdaterSettings {
  std::string endpoint;
  std::string pubkey;  // base64 of the minisign public-key file
};

// The build's settings; QUARROW_UPDATER_ENDPOINT and QUARROW_UPDATER_PUBKEY in the environment
// replace them.
UpdaterSettings updater_settings();

inline constexpr std::uint64_t kMaxUpdateBytes = 512ull * 1024 * 1024;
// A check of the feed ends here however slowly the feed sends: a feed that
// sends a byte now and then would otherwise hold it for ever.
inline constexpr std::chrono::milliseconds kUpdateCheckLimit{std::chrono::seconds(30)};
inline constexpr std::string_view kUpdaterNotConfigured = "not configured";

struct AvailableUpdate {
  std::uint64_t rid = 0;
  std::string version;
  std::string current_version;
  std::string notes;
  std::string date;
};

// "Started" {contentLength}, "Progress" {chunkLength}, "Finished" {}.
using UpdateProgressSink = std::function<void(std::string_view event, nlohmann::json data)>;

class SelfUpdater {
 public:
  SelfUpdater(UpdaterSettings settings, std::string current_version, std::filesystem::path program,
              std::string target = running_target(),
              std::chrono::milliseconds check_limit = kUpdateCheckLimit);

  bool configured() const;
  // Nothing newer: nullopt. A newer release is kept under its handle until
  // closed. Checks asked while one runs share its answer: the feed is read
  // once at a time, within kUpdateCheckLimit.
  Expected<std::optional<AvailableUpdate>> check();
  Status download_and_install(std::uint64_t rid, const UpdateProgressSink& progress);
  void close(std::uint64_t rid);
  // Running and later downloads stop; used when the program closes.
  void cancel();

 private:
  UpdaterSettings settings_;
  std::string current_version_;
  std::filesystem::path program_;
  std::string target_;
  std::chrono::milliseconds check_limit_;
  std::mutex mu_;
  std::map<std::uint64_t, ReleaseEntry> updates_;
  std::uint64_t next_rid_ = 1;
  std::shared_future<Expected<std::optional<AvailableUpdate>>> checking_;
  std::atomic<bool> cancelled_{false};
  Expected<std::optional<AvailableUpdate>> read_feed();
};

// Where the running program file is, resolved once at start: a relaunch after an update must
// start the new file, not the replaced one that /proc/self/exe still names.
std::filesystem::path running_program_path();

}  // namespace quarrow::shell
