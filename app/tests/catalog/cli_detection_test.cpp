/*
 * Checks CLI detection against small shell scripts that play the CLIs in a private HOME, data
 * folder and PATH. A test writes its scripts, and where needed a settings file, then refreshes a
 * set of agent cards and compares each card's path, version and error text. Versions are kept in a
 * cache file in the data folder between refreshes, so a test that rewrites a script has to mind
 * what an earlier refresh stored there. The last tests cover runs that are cut short by a time
 * limit or a stop request, including the worker processes they leave behind.
 */
#include "catalog/cli_detection.hpp"

#include <array>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "catalog/version_cache.hpp"
#include "catalog_test_support.hpp"
#include "core/app_state_ops.hpp"
#include "support/process_state.hpp"
#include "support/wait.hpp"

namespace quarrow::catalog {
namespace {

using test::CatalogHome;
using test::cli_cards;

// The result points into the given cards, so it must not be used after they are replaced or
// destroyed. An unknown id throws, which fails the test by name instead of comparing an empty
// runtime.
const records::AgentRuntime& runtime_of(const std::vector<records::AgentCard>& cards, const std::string& id) {
  for (const auto& card : cards)
    if (card.id == id) return card.runtime;
  throw std::logic_error("no card " + id);
}

class CliDetection : public CatalogHome {
 protected:
  // Refreshes all three cards though one is returned, so every CLI script in place is run as well;
  // the cache test counts on that for its Claude script. The runtime is returned by value because
  // the cards end with this call.
  records::AgentRuntime detect(const std::string& id, DetectionOptions options = {}) {
    auto cards = cli_cards();
    refresh_agent_runtimes(cards, {}, options);
    return runtime_of(cards, id);
  }
};

// Version and error are independent: a run may yield either, both (a version on stdout while
// standard error says node is missing) or neither.
struct DiagnosisCase {
  const char* what;
  const char* body;  // the script of the stand-in codex
  std::optional<std::string> version;
  std::optional<std::string> last_error;
};

// The rows fix an order of precedence. A version is taken from a successful run alone, from stdout
// first and from standard error if stdout is empty. A missing node is recognised in any letter
// case and replaces the raw message. Other failures report trimmed standard error, or stdout if
// that is empty, and a Node trace is cut to its first line.
TEST_F(CliDetection, VersionRunsAreDiagnosedByTheirOutputAndExit) {
  const std::optional<std::string> none;
  const std::string node = kNodeMissingText;
  const DiagnosisCase cases[] = {
      {"version on stdout", "echo '  codex-cli 1.2.3 '", "codex-cli 1.2.3", none},
      {"version on standard error only", "echo 'codex-cli 9' >&2", "codex-cli 9", none},
      {"bare env phrase", "echo 'env: node: No such file or directory' >&2; exit 127", none, node},
      {"usr/bin/env phrase", "echo '/usr/bin/env: node: no such file or directory' >&2; exit 127", none,
       node},
      {"quoted node", "echo \"/usr/bin/env: 'node': No such file or directory\" >&2; exit 127", none, node},
      {"phrase in capitals", "echo 'NODE: COMMAND NOT FOUND' >&2; exit 1", none, node},
      {"phrase on stdout when stderr is empty", "echo 'x: node: command not found'; exit 1", none, node},
      {"success that also misses node", "echo 1.0; echo 'node: command not found' >&2", "1.0", node},
      {"failure with a message", "echo 'out'; echo ' config broken ' >&2; exit 3", none, "config broken"},
      {"failure on stdout only", "echo 'Bad Flag'; exit 2", none, "Bad Flag"},
      {"failure with a Node trace",
       "printf 'Error: Cannot find module x\\n    at Module._resolve "
       "(node:internal/modules/cjs/loader:1140:15) {\\n"
       "  code: MODULE_NOT_FOUND\\n}\\n' >&2; exit 1",
       none, "Error: Cannot find module x"},
      {"failure without output", "exit 4", none, none},
      {"success without output", "exit 0", none, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cli("codex", c.body);
    // Each row rewrites the same script path. Without removing the cache, a version stored by an
    // earlier row could be served if the new file looked unchanged. Removing a file that is not
    // there is no error.
    std::filesystem::remove(data + "/" + kCliVersionCacheFile);
    const auto runtime = detect("codex");
    // Installed means that the executable was found, so it holds even for rows whose run fails.
    EXPECT_TRUE(runtime.installed);
    EXPECT_EQ(runtime.command_path, bin + "/codex");
    EXPECT_EQ(runtime.version, c.version);
    EXPECT_EQ(runtime.last_error, c.last_error);
  }
}

TEST_F(CliDetection, EachCliIsAskedWithItsOwnVersionArgument) {
  for (const char* name : {"codex", "claude", "gemini"}) cli(name, "echo \"$(basename \"$0\") $*\"");
  auto cards = cli_cards();
  refresh_agent_runtimes(cards);
  EXPECT_EQ(runtime_of(cards, "codex").version, "codex -V");
  EXPECT_EQ(runtime_of(cards, "claude").version, "claude --version");
  EXPECT_EQ(runtime_of(cards, "gemini").version, "gemini --version");
  for (const auto& card : cards) {
    // Each CLI's own inventory: Codex and Gemini have no plugins, only Gemini extensions.
    EXPECT_TRUE(card.runtime.resources.mcp.supported) << card.id;
    EXPECT_EQ(card.runtime.resources.plugin.supported, card.id == "claude");
    EXPECT_EQ(card.runtime.resources.extension.supported, card.id == "gemini");
  }
}

// A row the catalog was never told of: detection follows the row alone.
constexpr records::CliFacts kMirrorCli{
    .id = "mirror", .kind = records::CliKind::codex, .version_flag = "--which"};
// The added row shares its kind with Codex but has its own id and flag, which shows that neither
// is derived from the kind. Codex and Gemini are left out on purpose, so that their cards can be
// checked for staying untouched.
constexpr std::array<const records::CliFacts*, 2> kWithMirror{&kMirrorCli, &records::kClaudeCli};

TEST_F(CliDetection, AnAddedRowIsDetectedWithItsOwnFlag) {
  // Each run appends a line to a file beside the script, so the number of real starts can be told
  // from the number of refreshes.
  const std::string mirror = cli("mirror", "echo x >> \"$0.runs\"; echo \"$(basename \"$0\") $*\"");
  cli("claude", "echo 2.0");
  auto cards = cli_cards();
  // The default set has no card for the added id, and detection fills existing cards, so one is
  // appended here.
  cards.push_back(records::AgentCard{});
  cards.back().id = "mirror";
  const auto untouched = cards;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    refresh_agent_runtimes(cards, {}, DetectionOptions{.clis = kWithMirror});
    const auto& runtime = runtime_of(cards, "mirror");
    EXPECT_TRUE(runtime.installed);
    EXPECT_EQ(runtime.command_path, mirror);
    EXPECT_EQ(runtime.version, "mirror --which");
    EXPECT_EQ(runtime_of(cards, "claude").version, "2.0");
    // Rows left out of the list leave their cards as they were.
    EXPECT_EQ(runtime_of(cards, "codex"), runtime_of(untouched, "codex"));
  }
  // The second pass found the first one's version in the cache.
  EXPECT_EQ(quarrow_test::read_file(mirror + ".runs"), "x\n");
}

TEST_F(CliDetection, WhereTheExecutableIsFound) {
  const std::string elsewhere = script(tmp.file("elsewhere/codex"), "echo configured");
  cli("codex", "echo on-path");
  cli("claude", "echo on-path");
  // This file exists but lacks the execute bit. It is kept off the search path because a
  // configured path and a search treat such a file differently, as the two halves of this test
  // show.
  script(tmp.file("elsewhere/plain"), "echo never", false);
  cli("gemini", "echo not executable", false);

  // "auto" is accepted with surrounding spaces and in any case, and a blank setting also means a
  // search of PATH. Codex has a program in both places, so the answer "configured" proves that the
  // setting wins over PATH.
  save_cli_paths(elsewhere, "  AuTo ", " ");
  auto cards = cli_cards();
  refresh_agent_runtimes(cards);
  EXPECT_EQ(runtime_of(cards, "codex").version, "configured");
  EXPECT_EQ(runtime_of(cards, "codex").command_path, elsewhere);
  EXPECT_EQ(runtime_of(cards, "claude").version, "on-path");
  // A file on the search path that is not executable is not a program.
  const auto& gemini = runtime_of(cards, "gemini");
  EXPECT_FALSE(gemini.installed);
  EXPECT_FALSE(gemini.command_path);
  EXPECT_EQ(gemini.last_error, "CLI wrapper was not found in the current app PATH.");

  // A configured path that is not there does not fall back to the search path.
  save_cli_paths(tmp.file("gone/codex"), "auto", tmp.file("elsewhere/plain"));
  // Replacing the cards invalidates the reference taken for Gemini above, so its checks have to
  // come before this line.
  cards = cli_cards();
  refresh_agent_runtimes(cards);
  const auto& codex = runtime_of(cards, "codex");
  EXPECT_FALSE(codex.installed);
  EXPECT_FALSE(codex.command_path);
  EXPECT_FALSE(codex.version);
  EXPECT_EQ(codex.last_error, "Configured CLI path `" + tmp.file("gone/codex") +
                                  "` was not found in the current runtime environment.");
  // A configured file that exists but cannot run is installed and says so.
  const auto& plain = runtime_of(cards, "gemini");
  EXPECT_TRUE(plain.installed);
  EXPECT_EQ(plain.command_path, tmp.file("elsewhere/plain"));
  EXPECT_FALSE(plain.version);
  EXPECT_EQ(plain.last_error, "CLI wrapper was found, but the process could not be started.");
}

TEST_F(CliDetection, OnlyTheCardsOfTheThreeCliIdsChange) {
  cli("claude", "echo 2.0");
  // Two cards share the id "claude" and must get equal runtimes. "custom" and "Claude" must stay
  // as they are, the latter because ids are compared with their case.
  std::vector<records::AgentCard> cards(4);
  cards[0].id = "claude";
  cards[1].id = "custom";
  cards[1].runtime.version = "kept";
  cards[2].id = "Claude";
  cards[3].id = "claude";
  refresh_agent_runtimes(cards);
  EXPECT_EQ(cards[0].runtime.version, "2.0");
  EXPECT_EQ(cards[3].runtime, cards[0].runtime);
  EXPECT_EQ(cards[1].runtime.version, "kept");
  EXPECT_EQ(cards[2].runtime, records::AgentRuntime{});

  core::AppStore store;
  records::AppStateDto state;
  state.agents = {cards[1], cards[0], cards[2]};
  store.state = make_part<records::AppStateDto>(state);
  auto engines = detect_engines(store);
  ASSERT_TRUE(engines.ok());
  // One entry comes out of three cards, since the custom id and the capitalised one are no
  // engines. With no matching card at all, the result is an empty list and not an error.
  EXPECT_EQ(records::to_json_compact(*engines),
            "[{\"engineType\":\"claude\",\"installed\":true,\"version\":\"2.0\",\"binPath\":\"" + bin +
                "/claude\",\"error\":null}]");
  state.agents = {cards[1]};
  store.state = make_part<records::AppStateDto>(state);
  EXPECT_EQ(records::to_json_compact(*detect_engines(store)), "[]");
}

// Each stand-in counts its runs in a file beside it.
std::string counting(const std::string& answer) { return "echo x >> \"$0.runs\"\n" + answer; }

TEST_F(CliDetection, AnUnchangedExecutableIsNotAskedAgain) {
  const std::string codex = cli("codex", counting("echo codex-cli 1"));
  cli("claude", counting("echo 'node: command not found' >&2; exit 1"));
  auto runs = [](const std::string& program) {
    return quarrow_test::read_file(program + ".runs").size() / 2;  // "x\n" per run
  };
  detect("codex");
  detect("codex");
  EXPECT_EQ(runs(codex), 1u);
  // A failure may come from the environment and is asked again.
  EXPECT_EQ(runs(bin + "/claude"), 2u);
  EXPECT_EQ(detect("codex").version, "codex-cli 1");

  // Any change of the file counts: here its content and modification time.
  cli("codex", counting("echo codex-cli 2"));
  EXPECT_EQ(detect("codex").version, "codex-cli 2");
  // The total is 2: one run for the first script and one for the rewritten one. The third refresh
  // of the first script thus added none and was answered from the cache.
  EXPECT_EQ(runs(codex), 2u);

  // A broken cache is moved aside and written anew.
  quarrow_test::write_file(data + "/" + kCliVersionCacheFile, "not json");
  // Keeps whatever is printed about the broken cache out of the test's output; the text itself is
  // not checked.
  testing::internal::CaptureStderr();
  EXPECT_EQ(detect("codex").version, "codex-cli 2");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(runs(codex), 3u);
  detect("codex");
  EXPECT_EQ(runs(codex), 3u);
}

// A stand-in that leaves a worker in its process group and writes the worker's id
// to `pid_file`: ending only the stand-in would leave the worker running.
std::string with_worker(const std::string& pid_file) {
  // The shell waits for its worker, so the version line would come after 20 seconds. A version in
  // the result would therefore mean that the run was not cut short.
  return "sleep 20 & echo $! > '" + pid_file + "'; wait; echo 1.0";
}

void expect_worker_ended(const std::string& pid_file) {
  const std::string text = quarrow_test::read_file(pid_file);
  // The newline shows that the id was written in full. The check must be fatal, because converting
  // an empty text to a number would throw.
  ASSERT_TRUE(text.ends_with('\n')) << "the stand-in started its worker";
  const pid_t pid = static_cast<pid_t>(std::stol(text));
  EXPECT_TRUE(quarrow_test::wait_until([&] { return !quarrow_test::running(pid); }))
      << "the whole group is killed";
}

TEST_F(CliDetection, AVersionRunPastTheLimitIsKilledWithItsGroup) {
  const std::string worker = tmp.file("worker.pid");
  cli("gemini", with_worker(worker));
  // Two seconds against a worker of twenty leaves a wide margin, and the limit reappears in whole
  // seconds in the error text.
  const auto runtime = detect("gemini", DetectionOptions{std::chrono::milliseconds(2000)});
  EXPECT_TRUE(runtime.installed);
  EXPECT_FALSE(runtime.version);
  EXPECT_EQ(runtime.last_error, "gemini did not answer within 2 seconds.");
  expect_worker_ended(worker);
}

TEST_F(CliDetection, AStopRequestEndsTheRunsAndLeavesTheCards) {
  const std::string worker = tmp.file("worker.pid");
  cli("codex", with_worker(worker));
  auto cards = cli_cards();
  std::stop_source stop;
  std::jthread stopper([&] {
    // The stop is requested once the worker's id is on disk, so it hits a run in progress and not
    // a refresh that has yet to start. The thread is declared after the stop source and joins when
    // destroyed, so it cannot outlive what it uses.
    quarrow_test::wait_until([&] { return quarrow_test::read_file(worker).ends_with('\n'); });
    stop.request_stop();
  });
  refresh_agent_runtimes(cards, stop.get_token());
  // Compared with fresh cards: a stopped refresh must not leave half of its results behind.
  EXPECT_EQ(cards, cli_cards());
  expect_worker_ended(worker);
}

}  // namespace
}  // namespace quarrow::catalog
