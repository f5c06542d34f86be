// The silent run against small stand-in programs: what it answers for each way
// a CLI can end, the Codex last-message file, a prompt larger than a pipe
// while the program prints before reading, and the ways a run is cut short.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "process/active_turns.hpp"
#include "process/run_targets.hpp"
#include "runtimes/silent_cli.hpp"
#include "support/temp_dir.hpp"
#include "support/time_bound.hpp"
#include "support/wait.hpp"

namespace quarrow::runtimes {
namespace {

using quarrow_test::TempDir;
using namespace std::chrono_literals;

class SilentCli : public ::testing::Test {
 protected:
  // A program with this shell body; "$@" are the silent run's arguments.
  std::string program(const std::string& body) {
    const std::string path = dir_.file("cli-" + std::to_string(++count_));
    quarrow_test::write_file(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }
  SilentCliRequest request(const std::string& cli, const std::string& body, std::string prompt = "prompt") {
    SilentCliRequest r{.target = quarrow_test::run_target(dir_.path())};
    r.cli_id = cli;
    r.program = program(body);
    r.prompt = std::move(prompt);
    r.time_limit_ms = 60000;
    return r;
  }

  TempDir dir_{"quarrow-silent"};
  int count_ = 0;
};

struct EndCase {
  const char* name;
  const char* body;
  bool ok;
  const char* final_text;  // or the error
  const char* combined;
};

TEST_F(SilentCli, AnswersForEveryWayTheCliEnds) {
  const EndCase cases[] = {
      {"answer and warning", "cat >/dev/null; echo answer; echo warn >&2", true, "answer", "answer\nwarn"},
      {"warning only", "cat >/dev/null; echo '  warn  ' >&2", true, "", "warn"},
      {"nothing at all", "cat >/dev/null", true, "", ""},
      {"failed silently", "cat >/dev/null; exit 1", false, "claude exited with exit code: 1", ""},
      {"failed with text", "cat >/dev/null; echo out; echo '  boom ' >&2; exit 3", false, "out\n  boom", ""},
      // As codex exec does: the prompt it was given, then the error.
      {"failed echoing the prompt", "echo user >&2; cat >&2; echo >&2; echo 'ERROR: bad model' >&2; exit 1",
       false, "user\nERROR: bad model", ""},
      {"killed", "cat >/dev/null; kill -9 $$", false, "claude exited with terminated by signal 9", ""},
      {"exit code past 128", "cat >/dev/null; exit 137", false, "claude exited with exit code: 137", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = run_silent_cli(request("claude", c.body));
    ASSERT_EQ(result.ok(), c.ok) << (result.ok() ? result->final_text : result.error());
    if (c.ok) {
      EXPECT_EQ(result->final_text, c.final_text);
      EXPECT_EQ(result->combined_output, c.combined);
    } else {
      EXPECT_EQ(result.error(), c.final_text);
    }
  }
}

TEST_F(SilentCli, PromptArrivesWholeOnStandardInput) {
  const std::string prompt = "Zusammenfassung \xC3\xA4\xC3\xB6\nline two";
  auto result = run_silent_cli(request("gemini", "cat", prompt));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->final_text, prompt);
}

// Codex writes its last message to the file named after --output-last-message;
// the run reads it once and removes it.
TEST_F(SilentCli, CodexLastMessageFileIsTakenAndRemoved) {
  const std::string writes = R"(while [ $# -gt 0 ]; do [ "$1" = --output-last-message ] && f="$2"; shift; done
cat >/dev/null; echo "$f" > )" +
                             dir_.file("path") + "; printf '%s' \"$MESSAGE\" > \"$f\"; echo stdout-text";
  struct Case {
    const char* message;
    const char* final_text;
  } cases[] = {{"  the last message \n", "the last message"}, {" \n\t", "stdout-text"}, {"", "stdout-text"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = request("codex", "MESSAGE='" + std::string(c.message) + "'\n" + writes);
    auto result = run_silent_cli(r);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->final_text, c.final_text);
    EXPECT_EQ(result->combined_output, "stdout-text");
    std::string path = quarrow_test::read_file(dir_.file("path"));
    while (!path.empty() && path.back() == '\n') path.pop_back();
    EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("codex-", 0), 0u) << path;
    EXPECT_FALSE(std::filesystem::exists(path));
    struct stat st {};
    ASSERT_EQ(::stat(std::filesystem::path(path).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

// The program fills both pipes before it reads a prompt larger than a pipe:
// neither side may wait for the other.
TEST_F(SilentCli, ProgramThatPrintsBeforeReadingDoesNotBlock) {
  const std::string prompt(1 << 20, 'p');
  auto r = request("claude",
                   "head -c 300000 /dev/zero | tr '\\0' o; head -c 300000 /dev/zero | tr '\\0' e >&2; "
                   "wc -c | tr -d ' '",
                   prompt);
  r.time_limit_ms = 30000;
  auto result = run_silent_cli(r);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->final_text.size(), 300007u);
  EXPECT_EQ(result->final_text.substr(300000), "1048576");
}

// The limit runs while the prompt is still being written: a program that never
// reads cannot hold the run.
TEST_F(SilentCli, LimitCoversThePromptThatIsNeverRead) {
  auto r = request("claude", "exec sleep 30", std::string(1 << 20, 'p'));
  r.time_limit_ms = 1500;
  const auto t0 = std::chrono::steady_clock::now();
  auto result = run_silent_cli(r);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "claude handoff timed out after 1 seconds.");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, quarrow_test::half_of(30s))
      << "the run waited for the sleep";
}

TEST_F(SilentCli, PromptThatCannotBeDeliveredEndsTheRun) {
  auto r = request("gemini", "exec 0<&-; exec sleep 30", std::string(1 << 20, 'p'));
  const auto t0 = std::chrono::steady_clock::now();
  auto result = run_silent_cli(r);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Failed to send handoff prompt to gemini: Broken pipe (os error 32)");
  // The program was ended, not waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, quarrow_test::half_of(30s));
}

TEST_F(SilentCli, RefusesWhatItCannotStart) {
  auto unknown = request("Codex", "echo ran > " + dir_.file("ran"));
  auto result = run_silent_cli(unknown);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Unknown agent");
  EXPECT_FALSE(std::filesystem::exists(dir_.file("ran")));

  auto elsewhere = request("claude", "cat");
  elsewhere.target = quarrow_test::run_target(dir_.file("not-here"));
  result = run_silent_cli(elsewhere);
  ASSERT_FALSE(result.ok());
  // The folder that is gone is named; nothing ran elsewhere.
  EXPECT_EQ(result.error(), "工作区目录 " + dir_.file("not-here") + " 已不存在；请打开一个存在的目录。");
}

// A run attached to a chat turn ends when the turn is interrupted; only the
// limit reports a time-out.
TEST_F(SilentCli, InterruptOfTheTurnEndsTheRun) {
  auto turn = std::make_shared<process::ActiveTurn>("tab", "message");
  auto r = request("claude", "cat >/dev/null; exec sleep 30");
  r.turn = turn;
  std::jthread interrupter([turn] {
    quarrow_test::wait_until(
        [&] {
          auto control = turn->control.lock();
          return control.ok() && std::holds_alternative<process::PlainProcessControl>(**control);
        },
        10s);
    turn->interrupt_requested = true;
    (void)process::interrupt_active_turn(*turn);
  });
  auto result = run_silent_cli(r);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "claude exited with terminated by signal 15");
  auto control = turn->control.lock();
  ASSERT_TRUE(control.ok());
  EXPECT_TRUE(std::holds_alternative<process::TurnControlNone>(**control));
}

}  // namespace
}  // namespace quarrow::runtimes
