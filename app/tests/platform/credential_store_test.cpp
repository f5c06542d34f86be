#include "platform/credential_store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "support/fake_keyring.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace quarrow {
namespace {

// Each test keeps to items of its own, so tests may run side by side in one keyring.
std::string test_application() {
  return std::string("quarrow-test-") + testing::UnitTest::GetInstance()->current_test_info()->name();
}

// A wait far longer than a keyring on this machine takes.
const SecretCall& wait() {
  static SecretCall call(std::chrono::minutes(10));
  return call;
}

SecretAttributes attrs(const std::string& kind, const std::string& id) {
  return {{kSecretAttrApplication, test_application()}, {kSecretAttrKind, kind}, {kSecretAttrId, id}};
}

class CredentialStore : public testing::Test {
 protected:
  void SetUp() override {
    if (!quarrow_test::secret_service_expected())
      GTEST_SKIP() << "no D-Bus session (run inside dbus-run-session)";
    const auto cleared = clear_secrets(wait(), {{kSecretAttrApplication, test_application()}});
    ASSERT_TRUE(cleared.ok()) << cleared.error();
  }
  void TearDown() override {
    if (quarrow_test::secret_service_expected())
      (void)clear_secrets(wait(), {{kSecretAttrApplication, test_application()}});
  }
};

TEST_F(CredentialStore, StoreReplaceLookupSearchAndClear) {
  ASSERT_TRUE(store_secret(wait(), attrs("ssh-password", "a"), "label", "first").ok());
  ASSERT_TRUE(store_secret(wait(), attrs("ssh-password", "a"), "label", "second").ok());
  ASSERT_TRUE(store_secret(wait(), attrs("ssh-password", "b"), "label", "other").ok());
  ASSERT_TRUE(store_secret(wait(), attrs("smtp-password", "a"), "label", "mail").ok());

  auto a = lookup_secret(wait(), attrs("ssh-password", "a"));
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a->value_or("<none>"), "second");
  auto missing = lookup_secret(wait(), attrs("ssh-password", "zzz"));
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());

  auto found = search_secrets(
      wait(), {{kSecretAttrApplication, test_application()}, {kSecretAttrKind, "ssh-password"}});
  ASSERT_TRUE(found.ok()) << found.error();
  std::vector<std::string> ids;
  for (const auto& item : *found) ids.push_back(item.at(kSecretAttrId));
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));

  ASSERT_TRUE(clear_secrets(wait(), attrs("ssh-password", "a")).ok());
  ASSERT_TRUE(clear_secrets(wait(), attrs("ssh-password", "a")).ok());  // none left is no error
  EXPECT_FALSE(lookup_secret(wait(), attrs("ssh-password", "a"))->has_value());
  EXPECT_EQ(lookup_secret(wait(), attrs("smtp-password", "a"))->value_or(""), "mail");
}

TEST_F(CredentialStore, SecretKeepsEveryByte) {
  const std::string secret = "p@ss w\xc3\xb6rd \"'\\;$(x)";
  ASSERT_TRUE(store_secret(wait(), attrs("provider-api-key", "k"), "label", secret).ok());
  EXPECT_EQ(lookup_secret(wait(), attrs("provider-api-key", "k"))->value_or(""), secret);
}

// In a fresh process without a session bus every call fails, with a text that
// does not carry the secret.
TEST(CredentialStoreAbsent, EveryCallFailsWithoutASessionBus) {
  // A fresh process: the bus connection is made on first use and then kept.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::unsetenv("DISPLAY");
        auto st = store_secret(wait(), attrs("ssh-password", "a"), "label", "hunter2-secret");
        const char* fault = nullptr;
        if (st.ok())
          fault = "the secret was stored";
        else if (st.error().find("hunter2") != std::string::npos)
          fault = "the error shows the secret";
        else if (lookup_secret(wait(), attrs("ssh-password", "a")).ok())
          fault = "a lookup succeeded";
        else if (clear_secrets(wait(), attrs("ssh-password", "a")).ok())
          fault = "a clear succeeded";
        else if (search_secrets(wait(), attrs("ssh-password", "a")).ok())
          fault = "a search succeeded";
        if (fault) std::fprintf(stderr, "%s\n", fault);
        std::exit(fault ? 1 : 0);
      },
      testing::ExitedWithCode(0), testing::IsEmpty());
}

// A keyring slow at every call but answering each within the limit: a lookup
// of several calls gets its keys, for the limit counts from each answer; a
// single answer later than the limit still ends the wait with its words.
TEST(CredentialStoreSlow, EachAnswerInTimeKeepsTheWaitGoing) {
  using namespace std::chrono_literals;
  constexpr auto kDelay = 400ms;
  quarrow_test::FakeKeyring keyring(quarrow_test::FakeKeyring::Mode::Slow, kDelay);
  if (keyring.address().empty()) GTEST_SKIP() << "no dbus-daemon or python gi for the fake keyring";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", keyring.address().c_str(), 1);
        const char* fault = nullptr;
        {
          const SecretCall call(2 * kDelay + 200ms);
          for (int i = 0; i < 3 && !fault; ++i) {
            auto found = lookup_secret(call, attrs("ssh-password", "a"));
            if (!found) {
              std::fprintf(stderr, "%s\n", found.error().c_str());
              fault = "a lookup answered in time was cut off";
            }
          }
        }
        if (!fault) {
          const SecretCall call(kDelay / 2);
          auto found = lookup_secret(call, attrs("ssh-password", "a"));
          if (found || found.error() != secret_call_timed_out_text(kDelay / 2))
            fault = "an answer later than the limit was waited for";
        }
        if (fault) std::fprintf(stderr, "%s\n", fault);
        std::exit(fault ? 1 : 0);
      },
      testing::ExitedWithCode(0), testing::IsEmpty());
}

}  // namespace
}  // namespace quarrow
