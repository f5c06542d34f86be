#pragma once
// The user's credential store: the Secret Service over D-Bus, through
// libsecret. Items are found by text attributes; the error texts are the
// service's own and never carry a secret. Every call names the wait it belongs
// to (SecretCall): a service that takes calls and never answers, or a prompt
// that never completes, fails the call at the wait's limit or its cancel.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/expected.hpp"

namespace quarrow {

// What Quarrow's waits on the store take at most (a settings save, the load
// of the secrets): libsecret's own limit is 25 s a call, and a prompt has none.
inline constexpr std::chrono::milliseconds kSecretWaitLimit{std::chrono::seconds(10)};

// One wait on the credential store: it fails with the reason once `limit`
// has passed (counted from now, and again from the start of each of its
// calls, so a lookup of several slow calls is not one call's limit) or
// `cancel` is asked.
class SecretCall {
 public:
  explicit SecretCall(std::chrono::milliseconds limit, std::stop_token cancel = {});
  ~SecretCall();
  SecretCall(const SecretCall&) = delete;
  SecretCall& operator=(const SecretCall&) = delete;

  // Why the wait ended before its calls did; nothing while it runs.
  std::optional<std::string> ended() const;
  std::chrono::milliseconds limit() const { return limit_; }
  // When the wait ends unless another call starts it again.
  std::chrono::steady_clock::time_point deadline() const;

  struct State;

 private:
  std::chrono::milliseconds limit_;
  std::shared_ptr<State> state_;
  std::unique_ptr<std::stop_callback<std::function<void()>>> on_cancel_;
  friend struct SecretCallAccess;
};

// "系统钥匙串在 N 秒内没有回答。" and "系统钥匙串的调用已取消。"
std::string secret_call_timed_out_text(std::chrono::milliseconds limit);
inline constexpr const char* kSecretCallCancelled = "系统钥匙串的调用已取消。";

using SecretAttributes = std::map<std::string, std::string>;

// The attribute names items may carry.
inline constexpr const char* kSecretAttrApplication = "application";
inline constexpr const char* kSecretAttrKind = "kind";
inline constexpr const char* kSecretAttrId = "id";
inline constexpr const char* kSecretAttrService = "service";
inline constexpr const char* kSecretAttrPosition = "position";
inline constexpr const char* kSecretAttrDataDir = "data-dir";

// Creates or replaces the one item with exactly these attributes.
Status store_secret(const SecretCall& call, const SecretAttributes& attributes, const std::string& label,
                    const std::string& secret);

// The secret of the item with these attributes; nothing when there is none.
Expected<std::optional<std::string>> lookup_secret(const SecretCall& call,
                                                   const SecretAttributes& attributes);

// Removes every item that carries these attributes; none is no error.
Status clear_secrets(const SecretCall& call, const SecretAttributes& attributes);

// The attributes of every item that carries these attributes (secrets are
// not loaded).
Expected<std::vector<SecretAttributes>> search_secrets(const SecretCall& call,
                                                       const SecretAttributes& attributes);

}  // namespace quarrow
