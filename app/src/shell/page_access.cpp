/*
 * Runs the two-step handshake that lets a page in, and derives the credentials and the asset token
 * from one secret. `hello` picks a key, from a credential's id or the launch ticket, and answers
 * with the server's proof; `prove` checks the page's proof, spends that credential or ticket and
 * issues the next credential. Credential keys are not stored but derived again from the secret and
 * the id, so a new secret voids them all. `mu_` guards the secret, the ticket and the list of used
 * ids, which concurrent exchanges share.
 */
#include "shell/page_access.hpp"

#include <algorithm>
#include <charconv>

#include <sodium.h>

#include "shell/shell_config.hpp"

namespace quarrow::shell {

namespace {

using namespace std::chrono;

constexpr std::string_view kRefused = "这个页面的访问凭据无效或已过期：请打开 Quarrow 新打印的地址。";
// A clock a little ahead on another page's machine is no reason to refuse.
constexpr auto kAheadSlack = minutes(1);

// Lower case only, and an even length so that bytes_from_hex drops no digit. The limits count
// digits: 32 means 16 bytes.
bool is_hex(std::string_view text, std::size_t least, std::size_t most) {
  return text.size() >= least && text.size() <= most && text.size() % 2 == 0 &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Two digits make one byte: "0aff" gives 0x0a and 0xff. Bad digits are not reported, so input from
// outside goes through is_hex first.
std::string bytes_from_hex(std::string_view hex) {
  std::string out(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned value = 0;
    std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, value, 16);
    out[i] = static_cast<char>(value);
  }
  return out;
}

// Constant time in the candidate's content.
bool same_text(std::string_view candidate, std::string_view expected) {
  // An empty expected text matches nothing, not even an empty candidate. Sizes are compared first
  // because sodium_memcmp reads the same count from both sides.
  return !expected.empty() && candidate.size() == expected.size() &&
         sodium_memcmp(candidate.data(), expected.data(), expected.size()) == 0;
}

// Accepts digits, a dot and exactly 32 hex digits. The `end` check refuses "12x.", where
// from_chars stops at the x. The time is only the id's claim; it counts once the key derived from
// the whole id is proven.
std::optional<system_clock::time_point> issued_at(std::string_view id) {
  const auto dot = id.find('.');
  if (dot == std::string_view::npos || !is_hex(id.substr(dot + 1), 32, 32)) return std::nullopt;
  std::int64_t ms = 0;
  auto [end, ec] = std::from_chars(id.data(), id.data() + dot, ms);
  if (ec != std::errc() || end != id.data() + dot || ms <= 0) return std::nullopt;
  return system_clock::time_point(milliseconds(ms));
}

}  // namespace

std::string hmac_hex(std::string_view key_hex, std::string_view message) {
  const std::string key = bytes_from_hex(key_hex);
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state state;
  // The init call takes the key's length, which the launch ticket needs: used as a key it may be
  // 16 to 64 bytes.
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()),
                                message.size());
  crypto_auth_hmacsha256_final(&state, mac);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : mac) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string handshake_message(std::string_view role, std::string_view page_nonce,
                              std::string_view server_nonce) {
  return "quarrow-" + std::string(role) + "\n" + std::string(page_nonce) + "\n" + std::string(server_nonce);
}

PageAccess::PageAccess(std::string secret, std::string ticket, Clock clock)
    : secret_(std::move(secret)),
      run_nonce_(new_launch_secret().value_or(std::string())),
      ticket_(std::move(ticket)),
      clock_(std::move(clock)) {}

system_clock::time_point PageAccess::now() const { return clock_ ? clock_() : system_clock::now(); }

std::optional<std::string> PageAccess::key_for(std::string_view id) const {
  const auto issued = issued_at(id);
  const auto at = now();
  // An id issued at 12:00 is accepted from 11:59, by the slack, until just before 12:10.
  if (!issued || *issued > at + kAheadSlack || at - *issued >= kCredentialLife) return std::nullopt;
  if (used_.find(id) != used_.end()) return std::nullopt;
  // The prefix keeps credential keys apart from the asset token, which is derived from the same
  // secret under another prefix.
  return hmac_hex(secret_, "quarrow-credential\n" + std::string(id));
}

Expected<PageAccess::Challenge> PageAccess::Exchange::hello(PageAccess& access,
                                                            std::optional<std::string_view> credential_id,
                                                            std::string_view page_nonce) {
  // A non-empty `key_` marks a begun exchange. A refused hello leaves it empty, so another hello
  // may follow on the same exchange.
  if (!key_.empty() || done_) return make_error("the exchange was already begun");
  if (!is_hex(page_nonce, 32, 128)) return make_error("the page's nonce is not 16 to 64 bytes of hex");
  auto nonce = new_launch_secret();
  if (!nonce) return Error{nonce.error()};
  {
    std::lock_guard lock(access.mu_);
    if (credential_id) {
      auto key = access.key_for(*credential_id);
      if (!key) return make_error(std::string(kRefused));
      key_ = std::move(*key);
      credential_id_ = std::string(*credential_id);
    } else {
      // The hex check also keeps a missing or malformed ticket from becoming the key.
      if (access.ticket_used_ || !is_hex(access.ticket_, 32, 128))
        return make_error("这个 Quarrow 地址已用过。");
      // The ticket is not spent yet. Several exchanges may hold a challenge for it, and the first
      // right proof wins.
      key_ = access.ticket_;
    }
  }
  page_nonce_ = std::string(page_nonce);
  server_nonce_ = std::move(*nonce);
  return Challenge{server_nonce_, hmac_hex(key_, handshake_message("server", page_nonce_, server_nonce_))};
}

Expected<PageAccess::Exchange::Proven> PageAccess::Exchange::prove(PageAccess& access,
                                                                   std::string_view page_proof) {
  if (key_.empty() || done_) return make_error("no challenge was answered");
  done_ = true;  // one proof per challenge: a wrong guess ends the exchange
  const std::string expected = hmac_hex(key_, handshake_message("page", page_nonce_, server_nonce_));
  if (!same_text(page_proof, expected)) return make_error(std::string(kRefused));
  {
    std::lock_guard lock(access.mu_);
    // Checked again: another socket may have used it since the hello, or the secret changed.
    if (credential_id_) {
      auto key = access.key_for(*credential_id_);
      if (!key || !same_text(*key, key_)) return make_error(std::string(kRefused));
      const auto at = access.now();
      std::erase_if(access.used_, [&](const auto& entry) { return entry.second <= at; });
      // key_for has just parsed this id, so issued_at has a value. An id issued at 12:00 stays
      // listed until 12:11 while key_for refuses it from 12:10, so dropping the entry never makes
      // it usable again.
      access.used_.emplace(*credential_id_, *issued_at(*credential_id_) + kCredentialLife + kAheadSlack);
    } else {
      if (access.ticket_used_ || !same_text(access.ticket_, key_))
        return make_error("这个 Quarrow 地址已用过。");
      access.ticket_used_ = true;
    }
  }
  const AccessShown proven = shown();
  // Called after the lock is released, since `issue` takes `mu_` itself and the mutex is not
  // recursive.
  auto next = access.issue(proven);
  if (!next) return Error{next.error()};
  return Proven{std::move(*next), proven};
}

Expected<PageCredential> PageAccess::issue(const AccessShown&) {
  auto random = new_launch_secret();
  if (!random) return Error{random.error()};
  std::lock_guard lock(mu_);
  const auto ms = duration_cast<milliseconds>(now().time_since_epoch()).count();
  PageCredential out;
  // The cut to 32 digits matches the length issued_at demands.
  out.id = std::to_string(ms) + "." + random->substr(0, 32);
  out.key = hmac_hex(secret_, "quarrow-credential\n" + out.id);
  return out;
}

// Takes `mu_`, so it must not be called with the lock held. The token is computed at each call, so
// replacing the secret ends the old one at once.
std::string PageAccess::current_asset_token() const {
  std::lock_guard lock(mu_);
  return hmac_hex(secret_, "quarrow-asset\n" + run_nonce_);
}

std::string PageAccess::asset_token(const AccessShown&) const { return current_asset_token(); }

std::optional<AssetShown> PageAccess::asset_access(std::string_view token) const {
  if (!same_text(token, current_asset_token())) return std::nullopt;
  return AssetShown{};
}

std::string PageAccess::launch_ticket() const {
  std::lock_guard lock(mu_);
  return ticket_;
}

// Only looks: the ticket is spent in `prove`, so serving the page does not use it up.
bool PageAccess::ticket_open(std::string_view candidate) const {
  std::lock_guard lock(mu_);
  return !ticket_used_ && same_text(candidate, ticket_);
}

void PageAccess::renew_ticket(std::string ticket) {
  std::lock_guard lock(mu_);
  ticket_ = std::move(ticket);
  ticket_used_ = false;
}

void PageAccess::replace_secret(std::string secret) {
  std::lock_guard lock(mu_);
  secret_ = std::move(secret);
  // The launch address stays refused until renew_ticket sets a new ticket and clears this flag.
  ticket_used_ = true;
  // Used ids can be forgotten: a key derived from the old secret no longer matches the one key_for
  // derives for the same id.
  used_.clear();
}

std::string PageAccess::secret() const {
  std::lock_guard lock(mu_);
  return secret_;
}

}  // namespace quarrow::shell
