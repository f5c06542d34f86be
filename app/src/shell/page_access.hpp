#pragma once
// How a page proves it may use the page socket. A page keeps a credential in
// its own origin's storage and shows it to no one: each connection opens with
// a challenge in which the server first proves it holds the secret (an HMAC of
// the credential's key over both sides' nonces) and only then the page proves
// it holds the key. A server that took Quarrow's address learns a credential's
// name and two nonces, nothing it can use; a captured exchange replayed meets
// a fresh nonce. Every credential works once and is replaced at that use, and
// one not used for a while expires, so what an impostor's script could read
// from the page's storage is of little worth. The launch key is the first
// credential, once.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace quarrow::shell {

// Hex of HMAC-SHA256(key, message); the page computes the same with WebCrypto.
std::string hmac_hex(std::string_view key_hex, std::string_view message);
// What each side signs: the role keeps the server's proof from passing as the page's.
std::string handshake_message(std::string_view role, std::string_view page_nonce,
                              std::string_view server_nonce);

struct PageCredential {
  std::string id;   // "<issued ms>.<random>", sent in the hello
  std::string key;  // hex, never sent by the page
};

// What a socket or a request showed to be let at commands or files. Only
// PageAccess makes them: AccessShown from a right proof on the page socket,
// which running a command, handing out a credential or the asset token takes;
// AssetShown from the asset token, which reading a file takes and nothing
// else, since the token rides in addresses. A route that skips the check has
// none to pass.
class AccessShown {
 private:
  friend class PageAccess;
  AccessShown() = default;
};
class AssetShown {
 private:
  friend class PageAccess;
  AssetShown() = default;
};

class PageAccess {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  // A credential not renewed within this is refused; a connected page is sent a
  // new one well before.
  static constexpr std::chrono::minutes kCredentialLife{10};
  static constexpr std::chrono::minutes kRenewEvery{3};

  PageAccess(std::string secret, std::string ticket, Clock clock = {});

  // One connection's exchange. Step one answers the hello with the server's
  // nonce and proof; step two checks the page's proof and gives the page its
  // next credential. Each fails with the reason the page is shown.
  struct Challenge {
    std::string server_nonce;
    std::string server_proof;
  };
  class Exchange {
   public:
    Expected<Challenge> hello(PageAccess& access, std::optional<std::string_view> credential_id,
                              std::string_view page_nonce);
    struct Proven {
      PageCredential next;
      AccessShown shown;
    };
    Expected<Proven> prove(PageAccess& access, std::string_view page_proof);

   private:
    std::string key_;
    std::string page_nonce_;
    std::string server_nonce_;
    std::optional<std::string> credential_id_;  // none: the launch key
    bool done_ = false;
  };

  // A fresh credential for a page already proven (the renewal on its socket).
  Expected<PageCredential> issue(const AccessShown& proven);
  // The asset route's token: valid while this run and its secret last; it rides in asset URLs.
  std::string asset_token(const AccessShown& proven) const;
  std::optional<AssetShown> asset_access(std::string_view token) const;

  std::string launch_ticket() const;
  // The launch address is still good (its page is served; the socket redeems it).
  bool ticket_open(std::string_view candidate) const;
  void renew_ticket(std::string ticket);
  // Every page's access ends: the secret is replaced, the launch key dropped.
  void replace_secret(std::string secret);
  std::string secret() const;

 private:
  std::optional<std::string> key_for(std::string_view credential_id) const;  // under mu_
  std::string current_asset_token() const;
  static AccessShown shown() { return {}; }
  std::chrono::system_clock::time_point now() const;

  mutable std::mutex mu_;
  std::string secret_;
  std::string run_nonce_;  // ends the asset token with the run
  std::string ticket_;
  bool ticket_used_ = false;
  // Credentials already used, until they would have expired anyway.
  std::map<std::string, std::chrono::system_clock::time_point, std::less<>> used_;
  Clock clock_;
};

}  // namespace quarrow::shell
