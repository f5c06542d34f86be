/*
 * Checks a release feed for a newer version and installs it over the program file. A check fetches
 * the feed into memory and keeps a newer entry under a handle; an install looks that handle up,
 * streams the file into a temporary beside the program, verifies the signature and only then
 * renames it into place. Both go through fetch, which applies the address rule, the size limit and
 * cancellation. The mutex guards the kept entries, the handle counter and the running check, and
 * it is not held during a transfer.
 */
#include "shell/updater/self_updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/unique_fd.hpp"
#include "shell/updater/minisign_verify.hpp"
#include "shell/updater/updater_build.hpp"

namespace quarrow::shell {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMaxFeedBytes = 1024 * 1024;

// A variable that is set but empty counts as unset, so it cannot blank out a built-in value.
std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::string(fallback);
}

bool is_loopback_host(std::string host) {
  // libcurl hands out an IPv6 host in its brackets, so "[::1]" becomes "::1" before it is
  // compared.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// HTTPS only; plain HTTP is let through to this machine's loopback alone.
Status check_address(const std::string& url) {
  std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
  // No flag for a default scheme is given, so an address without one, such as "example.com/feed",
  // is refused rather than completed.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return make_error("the update address is not a URL");
  char* scheme = nullptr;
  char* host = nullptr;
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
  std::string s = scheme ? scheme : "", h = host ? host : "";
  curl_free(scheme);
  curl_free(host);
  if (s == "https") return {};
  if (s == "http" && is_loopback_host(h)) return {};
  return make_error("the update address must use https");
}

// The state of a single fetch, passed to the curl callbacks by pointer. It must not be used for a
// second one: received is not reset, and fetch leaves write wrapped around its own local
// variables.
struct Transfer {
  std::function<Status(std::string_view)> write;
  std::uint64_t limit = 0;
  std::chrono::milliseconds time_limit{0};  // 0: none beyond the low-speed limit
  std::uint64_t received = 0;
  const std::atomic<bool>* cancelled = nullptr;
  std::string failure;
};

// Returning less than n makes curl abort the transfer, so the reason is put in failure first for
// fetch to report. The limit is tested before the bytes are passed on: with a limit of 100 and 90
// received, a piece of 20 is refused whole.
size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->received + n > t->limit) {
    t->failure = "the update is larger than the updater accepts";
    return 0;
  }
  t->received += n;
  if (auto written = t->write(std::string_view(data, n)); !written) {
    t->failure = written.error();
    return 0;
  }
  return n;
}

// curl also calls this while no data arrives, so a stalled transfer can still be cancelled; an
// answer other than 0 aborts it.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->cancelled && t->cancelled->load() ? 1 : 0;
}

// One GET; `on_start` learns the length the server announced (-1 when it sent none).
Status fetch(const std::string& url, Transfer& t, const std::function<void(curl_off_t)>& on_start = {}) {
  if (auto allowed = check_address(url); !allowed) return allowed;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return make_error("the HTTP client could not start");
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Release files are served through redirects; those may only go to https.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // This holds for a loopback start as well: plain HTTP is accepted for the first address only.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Without this an error page with status 404 would be written out as if it were the file.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // Less than one byte a second over 60 seconds ends the transfer, which stops a dead download
  // that has no total time limit.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  if (t.time_limit.count() > 0)
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(t.time_limit.count()));
  // Keeps curl from using signals for its timeouts, which would not suit a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "quarrow-updater");
  // Refuses at once when the announced length is too large; on_data catches a server that
  // announces none or sends more.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.limit));
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  bool started = false;
  auto write = t.write;
  // The announced length is known only once the headers are in, so on_start is called from the
  // first piece of the body, before that piece is written.
  t.write = [&](std::string_view bytes) -> Status {
    if (!started) {
      started = true;
      curl_off_t length = -1;
      curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (on_start) on_start(length);
    }
    return write(bytes);
  };
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  char message[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
  CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) {
    // The order matters: a callback's own reason comes first, since curl would only report a
    // failed write or an aborted transfer.
    if (!t.failure.empty()) return make_error(t.failure);
    if (t.cancelled && t.cancelled->load()) return make_error("the update was cancelled");
    if (code == CURLE_FILESIZE_EXCEEDED) return make_error("the update is larger than the updater accepts");
    // Only a fetch with a total limit gets this text. A limit of 500 ms divides to 0 and is shown
    // as 1 s.
    if (code == CURLE_OPERATION_TIMEDOUT && t.time_limit.count() > 0)
      return make_error("the release feed did not answer within " +
                        std::to_string(std::max<std::int64_t>(1, t.time_limit.count() / 1000)) + " s");
    return make_error(std::string("the update download failed: ") +
                      (*message ? message : curl_easy_strerror(code)));
  }
  // An empty body may never reach the write callback, so the start is reported here with length 0.
  if (!started && on_start) on_start(0);
  return {};
}

// The downloaded file, beside the program so the final rename stays on one file system; it is
// removed unless it was renamed into place.
class PendingFile {
 public:
  static Expected<PendingFile> create(const fs::path& program) {
    // mkstemp replaces the six X in place, so pattern holds the real name afterwards.
    std::string pattern = (program.parent_path() / ".quarrow-update-XXXXXX").string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return make_error("cannot write beside the program: " + std::string(std::strerror(errno)));
    PendingFile f;
    f.fd_ = UniqueFd(fd);
    f.path_ = pattern;
    return f;
  }
  PendingFile() = default;
  PendingFile(PendingFile&& o) noexcept : fd_(std::move(o.fd_)), path_(std::move(o.path_)) {
    // The path marks who must delete the file. If the moved-from object kept it, its destructor
    // would remove the file under the new owner.
    o.path_.clear();
  }
  ~PendingFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  int fd() const { return fd_.get(); }
  const fs::path& path() const { return path_; }
  Status install_over(const fs::path& program) {
    // mkstemp creates the file readable and writable by its owner only, so it must be made
    // executable. The fsync comes before the rename, so that a crash cannot leave the program's
    // name on a file whose data never reached the disk.
    if (::fchmod(fd_.get(), 0755) != 0 || ::fsync(fd_.get()) != 0)
      return make_error("cannot prepare the new program file: " + std::string(std::strerror(errno)));
    // Linux refuses to execute a file that is still open for writing, so the descriptor closes
    // before the file takes the program's name.
    fd_.reset();
    if (::rename(path_.c_str(), program.c_str()) != 0)
      return make_error("cannot replace the program file: " + std::string(std::strerror(errno)));
    // The temporary name is gone, so the destructor has nothing to delete. Syncing the directory
    // makes the rename itself durable; its failure is not reported, because the new program is
    // already in place.
    path_.clear();
    UniqueFd dir(::open(program.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());
    return {};
  }

 private:
  UniqueFd fd_;
  fs::path path_;
};

}  // namespace

UpdaterSettings updater_settings() {
  return {env_or("QUARROW_UPDATER_ENDPOINT", kBuiltUpdaterEndpoint),
          env_or("QUARROW_UPDATER_PUBKEY", kBuiltUpdaterPubkey)};
}

fs::path running_program_path() {
  std::error_code ec;
  // Once the running file has been replaced, Linux reads this link with " (deleted)" appended, so
  // the path must be taken before an update. On failure it is empty, and an updater given an empty
  // path is not configured.
  auto path = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : path;
}

SelfUpdater::SelfUpdater(UpdaterSettings settings, std::string current_version, fs::path program,
                         std::string target, std::chrono::milliseconds check_limit)
    : settings_(std::move(settings)),
      current_version_(std::move(current_version)),
      program_(std::move(program)),
      target_(std::move(target)),
      check_limit_(check_limit) {}

bool SelfUpdater::configured() const {
  return !settings_.endpoint.empty() && !settings_.pubkey.empty() && !program_.empty();
}

// The first caller publishes a future and reads the feed; callers arriving meanwhile copy that
// future and wait on it without the lock. The lock must be free during read_feed, which takes it
// itself to store an entry.
Expected<std::optional<AvailableUpdate>> SelfUpdater::check() {
  if (!configured()) return make_error(std::string(kUpdaterNotConfigured));
  std::unique_lock lock(mu_);
  if (checking_.valid()) {
    auto running = checking_;
    lock.unlock();
    return running.get();
  }
  std::promise<Expected<std::optional<AvailableUpdate>>> answer;
  checking_ = answer.get_future().share();
  lock.unlock();
  auto found = read_feed();
  lock.lock();
  // Cleared before the answer is set: those waiting hold their own copy, and a caller arriving
  // from now on starts a fresh check.
  checking_ = {};
  lock.unlock();
  answer.set_value(found);
  return found;
}

Expected<std::optional<AvailableUpdate>> SelfUpdater::read_feed() {
  std::string body;
  Transfer t;
  t.limit = kMaxFeedBytes;
  t.time_limit = check_limit_;
  t.cancelled = &cancelled_;
  t.write = [&](std::string_view bytes) -> Status {
    body.append(bytes);
    return {};
  };
  if (auto got = fetch(settings_.endpoint, t); !got) return make_error(got.error());
  auto entry = read_release_feed(body, target_);
  if (!entry) return make_error(entry.error());
  auto order = compare_versions(entry->version, current_version_);
  // The same version, an older one, or a current version that does not parse all count as nothing
  // newer, not as an error.
  if (!order || *order <= 0) return std::optional<AvailableUpdate>{};
  std::lock_guard lock(mu_);
  // Each successful check takes a new handle, even for a version already kept, so closing one
  // handle leaves the others valid.
  AvailableUpdate update{next_rid_++, entry->version, current_version_, entry->notes, entry->pub_date};
  updates_.emplace(update.rid, std::move(*entry));
  return std::optional<AvailableUpdate>(std::move(update));
}

Status SelfUpdater::download_and_install(std::uint64_t rid, const UpdateProgressSink& progress) {
  if (!configured()) return make_error(std::string(kUpdaterNotConfigured));
  ReleaseEntry entry;
  {
    std::lock_guard lock(mu_);
    auto it = updates_.find(rid);
    if (it == updates_.end()) return make_error("the update is no longer available; check again");
    // Copied out so that the lock is not held during the download and a close() meanwhile does not
    // disturb it.
    entry = it->second;
  }
  // The key is read before anything is downloaded: a bad key fails at once.
  auto key = read_minisign_key(settings_.pubkey);
  if (!key) return make_error(key.error());
  auto file = PendingFile::create(program_);
  if (!file) return make_error(file.error());
  Transfer t;
  t.limit = kMaxUpdateBytes;
  t.cancelled = &cancelled_;
  t.write = [&](std::string_view bytes) -> Status {
    if (auto w = write_all(file->fd(), bytes); !w) return w;
    progress("Progress", {{"chunkLength", bytes.size()}});
    return {};
  };
  auto started = [&](curl_off_t length) {
    // An unknown length arrives as -1 and is passed on as null.
    progress("Started", {{"contentLength", length >= 0 ? nlohmann::json(length) : nlohmann::json(nullptr)}});
  };
  if (auto got = fetch(entry.url, t, started); !got) return got;
  // "Finished" means only that all bytes have arrived; the signature check and the replacement can
  // still fail after it.
  progress("Finished", nlohmann::json::object());
  if (auto verified = verify_minisign_file(*key, entry.signature, file->path()); !verified) return verified;
  // The transfer no longer watches the flag, so a cancel during verification is caught here, the
  // last point before the program is replaced.
  if (cancelled_) return make_error("the update was cancelled");
  return file->install_over(program_);
}

void SelfUpdater::close(std::uint64_t rid) {
  std::lock_guard lock(mu_);
  updates_.erase(rid);
}

// The flag is not set back, so later checks end as cancelled too. It is atomic because the
// transfer reads it without the lock.
void SelfUpdater::cancel() { cancelled_ = true; }

}  // namespace quarrow::shell
