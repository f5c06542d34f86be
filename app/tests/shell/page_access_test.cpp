// The page's handshake as both sides run it: the server proves first, every
// credential works once, and nothing captured can be played again.
#include <gtest/gtest.h>

#include "shell/page_access.hpp"

using namespace quarrow::shell;
using namespace std::chrono;

namespace {

const std::string kSecret(64, 'a');
const std::string kTicket(64, 'b');
const std::string kPageNonce(64, 'c');

struct Page {
  std::optional<PageCredential> held;  // none: it came with the launch key
  std::string ticket = kTicket;
  std::string key() const { return held ? held->key : ticket; }
};

// What the page does: checks the server's proof before it proves anything itself.
quarrow::Expected<PageAccess::Exchange::Proven> connect(PageAccess& access, const Page& page,
                                                        std::string nonce = kPageNonce) {
  PageAccess::Exchange exchange;
  auto challenge = exchange.hello(
      access, page.held ? std::optional<std::string_view>(page.held->id) : std::nullopt, nonce);
  if (!challenge) return quarrow::Error{challenge.error()};
  if (challenge->server_proof !=
      hmac_hex(page.key(), handshake_message("server", nonce, challenge->server_nonce)))
    return quarrow::Error{"the server did not prove it holds the secret"};
  return exchange.prove(access,
                        hmac_hex(page.key(), handshake_message("page", nonce, challenge->server_nonce)));
}

}  // namespace

TEST(PageAccess, HmacIsTheOneWebCryptoComputes) {
  // RFC 4231 test case 2 ("Jefe"), so the page's HMAC-SHA256 meets this one.
  EXPECT_EQ(hmac_hex("4a656665", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(PageAccess, TheLaunchKeyWorksOnceAndEachCredentialOnceThenTheNextOne) {
  PageAccess access(kSecret, kTicket);
  auto first = connect(access, Page{});
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(connect(access, Page{})) << "the launch key is one-time";

  auto second = connect(access, Page{first->next});
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(second->next.id, first->next.id);
  EXPECT_FALSE(connect(access, Page{first->next})) << "a used credential is refused";
  EXPECT_TRUE(connect(access, Page{second->next}));

  // A restart (the same secret, nothing of the run) takes a credential of the last run once.
  auto renewed = access.issue(second->shown);
  ASSERT_TRUE(renewed);
  PageAccess restarted(kSecret, std::string(64, 'd'));
  EXPECT_TRUE(connect(restarted, Page{*renewed}));
  EXPECT_FALSE(connect(restarted, Page{*renewed}));
}

TEST(PageAccess, RefusesWrongProofsReplaysAndForeignSecrets) {
  PageAccess access(kSecret, kTicket);
  auto entered = connect(access, Page{});
  ASSERT_TRUE(entered);
  const PageCredential* held = &entered->next;

  // A page proof made with a guessed key, and then the right one on the same challenge.
  {
    PageAccess::Exchange exchange;
    auto challenge = exchange.hello(access, held->id, kPageNonce);
    ASSERT_TRUE(challenge);
    EXPECT_FALSE(exchange.prove(
        access,
        hmac_hex(std::string(64, 'e'), handshake_message("page", kPageNonce, challenge->server_nonce))));
    EXPECT_FALSE(exchange.prove(
        access, hmac_hex(held->key, handshake_message("page", kPageNonce, challenge->server_nonce))))
        << "one proof per challenge";
  }
  // The server's own proof handed back as the page's.
  {
    PageAccess::Exchange exchange;
    auto challenge = exchange.hello(access, held->id, kPageNonce);
    ASSERT_TRUE(challenge);
    EXPECT_FALSE(exchange.prove(access, challenge->server_proof));
  }
  // A whole exchange recorded and played again: the server's nonce is new, so the old proof fails.
  std::string recorded;
  {
    PageAccess::Exchange exchange;
    auto challenge = exchange.hello(access, held->id, kPageNonce);
    ASSERT_TRUE(challenge);
    recorded = hmac_hex(held->key, handshake_message("page", kPageNonce, challenge->server_nonce));
  }
  {
    PageAccess::Exchange exchange;
    auto challenge = exchange.hello(access, held->id, kPageNonce);
    ASSERT_TRUE(challenge);
    EXPECT_FALSE(exchange.prove(access, recorded));
  }
  // A server with another secret cannot prove itself to the page.
  PageAccess impostor(std::string(64, 'f'), std::string(64, 'f'));
  auto met = connect(impostor, Page{*held});
  ASSERT_FALSE(met);
  EXPECT_EQ(met.error(), "the server did not prove it holds the secret");
  EXPECT_TRUE(connect(access, Page{*held})) << "and the page's credential is still good at home";
}

TEST(PageAccess, CredentialsExpireAndEndingAccessEndsThemAll) {
  auto now = system_clock::now();
  PageAccess access(kSecret, kTicket, [&] { return now; });
  auto entered = connect(access, Page{});
  ASSERT_TRUE(entered);
  auto held = access.issue(entered->shown);
  auto fresh = access.issue(entered->shown);
  ASSERT_TRUE(held && fresh);
  now += PageAccess::kCredentialLife - seconds(1);
  auto kept = connect(access, Page{*held});
  ASSERT_TRUE(kept) << "a credential used within its life is good";
  now += seconds(2);
  EXPECT_FALSE(connect(access, Page{*fresh})) << "one left unused past its life is not";

  const std::string token = access.asset_token(kept->shown);
  EXPECT_TRUE(access.asset_access(token));
  EXPECT_FALSE(PageAccess(kSecret, kTicket).asset_access(token)) << "the asset token ends with its run";
  access.renew_ticket(kTicket);
  access.replace_secret(std::string(64, '9'));
  EXPECT_FALSE(connect(access, Page{kept->next}));
  EXPECT_FALSE(access.asset_access(token));
  EXPECT_FALSE(connect(access, Page{})) << "nor the launch key";
  // A new launch address is the way back in.
  access.renew_ticket(std::string(64, '8'));
  EXPECT_TRUE(connect(access, Page{std::nullopt, std::string(64, '8')}));
}
