/*
 * Checks how a CLI id, an earlier stored session and the values of a new turn combine into one
 * session record. The kind follows from the CLI id unless a usable stored kind takes its place,
 * and each value the turn leaves out falls back to the stored one. The sync time depends on the
 * clock, so it is held between two readings or matched by pattern, and taken out before whole
 * records are compared.
 */
#include <ctime>
#include <regex>

#include <gtest/gtest.h>

#include "platform/time_text.hpp"
#include "runtimes/transport_session.hpp"
#include "runtimes_printers.hpp"
#include "support/scoped_env.hpp"

namespace qr = quarrow::records;
namespace rt = quarrow::runtimes;

namespace {

// Each field besides the two parameters has a recognisable old value, so a merged record shows
// which side a field came from. The 2001 time would sort below the reading taken before the merge
// if it were carried over.
qr::AgentTransportSession stored(std::string cli, std::string kind) {
  return {std::move(cli), std::move(kind), "thread-old", "turn-old",
          "model-old",    "mode-old",      1000,         "2001-01-01T00:00:00+00:00"};
}

TEST(TransportSession, KindsPerCli) {
  EXPECT_EQ(rt::transport_kind_for_cli("codex"), "codex-app-server");
  EXPECT_EQ(rt::transport_kind_for_cli("claude"), "claude-cli");
  EXPECT_EQ(rt::transport_kind_for_cli("gemini"), "gemini-acp");
  // Matching is by exact case: "Codex" and the empty id both get the fallback kind, not an error.
  EXPECT_EQ(rt::transport_kind_for_cli("Codex"), "browser-fallback");
  EXPECT_EQ(rt::transport_kind_for_cli(""), "browser-fallback");
}

TEST(TransportSession, MergesTheTurnIntoThePreviousSession) {
  struct Case {
    const char* name;
    std::string cli;
    std::optional<qr::AgentTransportSession> previous;
    rt::TransportSessionUpdate update;
    qr::AgentTransportSession expected;  // lastSyncAt checked apart
  };
  // A stored gemini-cli turns into gemini-acp for gemini but stays as it is under claude, and a
  // kind of only white space counts as none. The CLI comes from the argument, so a stored claude
  // session merged for codex ends as codex with the kind claude-cli.
  const Case cases[] = {
      {"fresh codex with a thread",
       "codex",
       std::nullopt,
       {.thread_id = "t1"},
       {"codex", "codex-app-server", "t1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}}},
      {"old gemini kind upgraded",
       "gemini",
       stored("gemini", "gemini-cli"),
       {},
       {"gemini", "gemini-acp", "thread-old", "turn-old", "model-old", "mode-old", 1000, {}}},
      {"foreign stored kind survives",
       "codex",
       stored("claude", "claude-cli"),
       {},
       {"codex", "claude-cli", "thread-old", "turn-old", "model-old", "mode-old", 1000, {}}},
      {"gemini-cli under another CLI stays",
       "claude",
       stored("claude", "gemini-cli"),
       {},
       {"claude", "gemini-cli", "thread-old", "turn-old", "model-old", "mode-old", 1000, {}}},
      {"blank kind replaced",
       "claude",
       stored("claude", " \t "),
       {},
       {"claude", "claude-cli", "thread-old", "turn-old", "model-old", "mode-old", 1000, {}}},
      {"given values replace, an empty text too",
       "codex",
       stored("codex", "codex-app-server"),
       {.thread_id = "t2",
        .turn_id = "",
        .model = "gpt",
        .permission_mode = std::nullopt,
        .context_window_tokens = 258400},
       {"codex", "codex-app-server", "t2", "", "gpt", "mode-old", 258400, {}}},
      {"capitalised id",
       "Gemini",
       std::nullopt,
       {.model = "m"},
       {"Gemini", "browser-fallback", std::nullopt, std::nullopt, "m", std::nullopt, std::nullopt, {}}},
  };
  for (const auto& c : cases) {
    std::string before = quarrow::now_rfc3339_local_nanos();
    auto session = rt::build_transport_session(c.cli, c.previous, c.update);
    std::string after = quarrow::now_rfc3339_local_nanos();
    ASSERT_TRUE(session.last_sync_at) << c.name;
    // Same offset, and a shorter fraction sorts first, so the texts order like the times.
    EXPECT_LE(before, *session.last_sync_at) << c.name;
    EXPECT_GE(after, *session.last_sync_at) << c.name;
    // The expected records hold no time, so it has to be cleared before the comparison.
    session.last_sync_at.reset();
    EXPECT_EQ(session, c.expected) << c.name;
  }
}

TEST(TransportSession, LastSyncIsLocalTimeWithItsOffset) {
  qr::AgentTransportSession session;
  {
    // POSIX counts the offset westwards, so -5:30 here is the +05:30 that the pattern below asks
    // for.
    quarrow_test::ScopedEnv tz("TZ", "IST-5:30");  // a POSIX rule, no zone files needed
    ::tzset();
    session = rt::build_transport_session("codex", std::nullopt, {});
  }
  ::tzset();
  EXPECT_TRUE(
      std::regex_match(*session.last_sync_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+05:30)")))
      << *session.last_sync_at;
}

}  // namespace
