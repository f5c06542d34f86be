// Claude turns against stand-in CLIs (shell scripts) that write without
// bound: 40 MB of standard error, a reply without end, one line of 100 MB.
// What the turn keeps and sends, what the tab's context file holds and what
// the program's memory grows by stay bounded, and a stop ends such a turn at
// once.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "final_stream_chunk.hpp"
#include "platform/recording_event_sink.hpp"
#include "process/jsonrpc.hpp"
#include "stand_in_cli.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/time_bound.hpp"
#include "support/wait.hpp"
#include "turns/chat_turn_controls.hpp"

namespace quarrow::turns {
namespace {

using namespace std::chrono_literals;
using quarrow_test::half_of;
using quarrow_test::TempDir;
using quarrow_test::write_file;
using records::Json;
using stand_in::kIdleLimit;

constexpr std::size_t kMb = 1024 * 1024;
// What a reply keeps of its text, and how its cut ends.
constexpr std::size_t kKeptText = 2 * kMb;
const std::string kCutMarkerEnd = "命令行接口写出的内容超过了保留的上限。]";

std::string stream_event(const Json& event) {
  return Json{{"type", "stream_event"}, {"event", event}}.dump();
}

const std::string kTextStart = stream_event(
    {{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}});
const std::string kResult = Json{
    {"type", "result"},
    {"subtype", "success"},
    {"is_error", false},
    {"session_id", "s-1"},
    {"result", "Done"}}.dump();

class UnboundedCliOutput : public testing::Test {
 protected:
  void SetUp() override { store.active_turns = turns; }

  // The stand-in reads the user message, then runs `body`; "DIR" names the test's folder.
  std::string claude(std::string body) {
    for (auto at = body.find("DIR"); at != std::string::npos; at = body.find("DIR", at))
      body.replace(at, 3, dir.path());
    const std::string path = dir.file("claude");
    write_file(path, "#!/bin/sh\necho $$ > " + dir.file("pids") + "\nIFS= read -r message\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
  }

  std::future<void> start(const std::string& program) {
    return std::async(std::launch::async,
                      [this, j = stand_in::stand_in_turn_job(dir, sink, turns, "claude", program)]() mutable {
                        chat_turn_worker({}, std::move(j));
                      });
  }

  // Stops the turn once `file` exists; how long the turn took to end after the stop.
  std::chrono::milliseconds stop_once_written(std::future<void>& worker, const std::string& file) {
    EXPECT_TRUE(quarrow_test::wait_until([&] { return std::filesystem::exists(dir.file(file)); }, 60s))
        << "the stand-in never wrote it all";
    const auto stopped = std::chrono::steady_clock::now();
    const auto answer = interrupt_chat_turn(store, "tab", "msg");
    EXPECT_TRUE(answer.ok() && answer->accepted);
    EXPECT_EQ(worker.wait_for(half_of(kIdleLimit)), std::future_status::ready) << "the turn never ended";
    worker.get();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped);
  }

  std::size_t streamed_text_bytes() const {
    std::size_t bytes = 0;
    for (const auto& e : sink->events_named("stream-chunk"))
      bytes += Json::parse(e.payload_json).value("chunk", std::string()).size();
    return bytes;
  }

  TempDir dir{"unbounded-cli"};
  quarrow_test::ScopedEnv home{"HOME", dir.path()};
  quarrow_test::ScopedEnv data_dir{"QUARROW_DATA_DIR", dir.file("data")};
  std::shared_ptr<RecordingEventSink> sink = std::make_shared<RecordingEventSink>();
  SharedPart<core::ActiveTurnMap> turns = make_part<core::ActiveTurnMap>();
  core::AppStore store;
  const std::int64_t peak_before = stand_in::peak_resident_mb();
};

TEST_F(UnboundedCliOutput, FortyMegabytesOfStderrAreNotKept) {
  auto worker = start(claude("yes 'the CLI says this on its standard error again and again' | head -c " +
                             std::to_string(40 * kMb) + " >&2\necho 'the last words' >&2\nprintf '%s\\n' '" +
                             kResult + "'\n"));
  ASSERT_EQ(worker.wait_for(60s), std::future_status::ready);
  worker.get();

  const Json done = final_stream_chunk(*sink);
  EXPECT_EQ(done["exitCode"], 0) << done.dump().substr(0, 2000);
  EXPECT_EQ(done["finalContent"], "Done");
  EXPECT_LT(stand_in::peak_resident_mb() - peak_before, 100);
  const std::string context = dir.file("data/context.json");
  ASSERT_TRUE(std::filesystem::exists(context));
  EXPECT_LT(std::filesystem::file_size(context), 1 * kMb);
  EXPECT_NE(quarrow_test::read_file(context).find("the last words"), std::string::npos)
      << "the raw output keeps the end of the stderr";
}

TEST_F(UnboundedCliOutput, AReplyWithoutEndIsCutAndStops) {
  const std::string delta =
      stream_event({{"type", "content_block_delta"},
                    {"index", 0},
                    {"delta", {{"type", "text_delta"}, {"text", std::string(1000, 'x')}}}});
  auto worker = start(claude("printf '%s\\n' '" + kTextStart + "'\nyes '" + delta + "' | head -c " +
                             std::to_string(400 * kMb) + "\ntouch DIR/written\nyes '" + delta + "'\n"));
  const auto took = stop_once_written(worker, "written");

  // A stop the turn's reading held back would wait for the endless reply.
  EXPECT_LT(took, half_of(kIdleLimit));
  EXPECT_LT(stand_in::peak_resident_mb() - peak_before, 300);
  EXPECT_LE(streamed_text_bytes(), kKeptText + 200) << "the page is sent the kept text only";
  const Json done = final_stream_chunk(*sink);
  EXPECT_EQ(done["interruptedByUser"], true);
  const std::string content = done["finalContent"].get<std::string>();
  EXPECT_LE(content.size(), kKeptText + 200);
  EXPECT_TRUE(content.starts_with("xxxx") && content.ends_with(kCutMarkerEnd)) << content.substr(0, 100);
}

// One line of 100 MB: read with its long text cut, never held whole; a stop
// during it ends the turn at once, and a turn that goes on after it ends as
// usual, saying it cut it.
TEST_F(UnboundedCliOutput, AHundredMegabyteLineIsCut) {
  const std::string giant =
      "printf '{\"type\":\"stream_event\",\"event\":{\"type\":\"ping\",\"pad\":\"'\nhead -c " +
      std::to_string(100 * kMb) + " /dev/zero | tr '\\0' a\n";
  {
    auto worker = start(claude(giant + "touch DIR/written\nsleep 300\n"));
    EXPECT_LT(stop_once_written(worker, "written"), half_of(kIdleLimit));
    EXPECT_EQ(final_stream_chunk(*sink)["interruptedByUser"], true);
    EXPECT_LT(stand_in::peak_resident_mb() - peak_before, 100);
    EXPECT_EQ(stand_in::live_pids(dir), std::vector<pid_t>{});
  }
  sink->clear();
  auto worker = start(claude(giant + "printf '\"}}\\n%s\\n' '" + kResult + "'\n"));
  ASSERT_EQ(worker.wait_for(60s), std::future_status::ready);
  worker.get();
  const Json done = final_stream_chunk(*sink);
  EXPECT_EQ(done["exitCode"], 0) << done.dump();
  EXPECT_EQ(done["finalContent"], "Done");
  bool told = false;
  for (const auto& block : done["blocks"])
    told = told || (block["level"] == "warning" &&
                    block["text"] ==
                        "Claude 写出了 1 行长于 16 MB 的内容，其中的长文本已截断（每段保留 2 "
                        "MB，截断处已注明）。");
  EXPECT_TRUE(told) << done.dump();
  EXPECT_LT(stand_in::peak_resident_mb() - peak_before, 100);
}

}  // namespace
}  // namespace quarrow::turns
