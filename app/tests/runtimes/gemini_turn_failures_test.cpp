// The Gemini turn driver against stand-in CLIs (shell scripts) that read the
// first request and fail: what the user is told.

#include "runtimes/gemini_turn.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/recording_event_sink.hpp"
#include "process/run_targets.hpp"
#include "support/temp_dir.hpp"

namespace quarrow::runtimes {
namespace {

using quarrow_test::TempDir;
using quarrow_test::write_file;

CliTurnOutcome run_script(TempDir& dir, const std::string& body, const std::string& prompt) {
  const std::string path = dir.file("gemini");
  write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  RecordingEventSink sink;
  GeminiTurnRequest request{{.target = quarrow_test::run_target(dir.path())}};
  request.app = &sink;
  request.program = path;
  request.prompt = prompt;
  request.terminal_tab_id = "tab";
  request.message_id = "msg";
  request.write_mode = true;
  request.time_limit_ms = 60000;
  return run_gemini_turn(std::move(request));
}

TEST(GeminiTurnFailures, TheClisOwnWordsFollowTheDriversText) {
  TempDir dir{"gemini-script"};
  const auto ended = run_script(
      dir, "read -r line\necho 'Loaded cached credentials.' >&2\necho 'fatal: no API key' >&2\nexit 41\n",
      "Secret plan");
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(ended.error(),
            "Gemini ACP closed while waiting for initialize\n\nstderr:\nLoaded cached credentials.\nfatal: "
            "no API key");

  // The prompt, echoed, is not repeated to the user.
  const auto echoed =
      run_script(dir, "read -r line\necho 'Secret plan' >&2\necho 'boom' >&2\nexit 1\n", "Secret plan");
  ASSERT_FALSE(echoed.ok());
  EXPECT_EQ(echoed.error(), "Gemini ACP closed while waiting for initialize\n\nstderr:\nboom");
}

}  // namespace
}  // namespace quarrow::runtimes
