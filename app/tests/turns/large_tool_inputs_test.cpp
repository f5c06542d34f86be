// A tool input larger than what a turn keeps of a text: the real Claude
// writes a file of 5 MB, and of 17 MB in the mode that asks first, whose
// permission request is one line past the stream's line bound. The card
// keeps the file's path, its long text is cut where a line ends and says
// so, and the file is written whole. The context the file fills makes the
// CLI compact the conversation, which the message says.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "chat_core.hpp"

namespace {

using namespace quarrow_test::peers;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Numbered lines up to `bytes`.
std::string lines_of(std::size_t bytes) {
  std::string text;
  for (std::size_t n = 0; text.size() < bytes; ++n) text += "line " + std::to_string(n) + " of the file\n";
  return text;
}

// The model writes `content` to `path`, its arguments streamed in pieces as
// the service does, the text before the path.
Json write_call(const std::string& path, const std::string& content) {
  return {{"tool_call",
           {{"name", "Write"},
            {"arguments", Json::parse(R"({"content":)" + Json(content).dump() + R"(,"file_path":)" +
                                      Json(path).dump() + "}")},
            {"json_delta_bytes", 65536}}}};
}

Json file_card(const Json& done, const std::string& path) {
  for (const auto& b : blocks_of_kind(done, "fileChange"))
    if (b["path"] == path) return b;
  return Json();
}

TEST(LargeToolInputs, AFiveMegabyteWriteShowsItsFileCardWithThePath) {
  REQUIRE_CLI(Cli::claude);
  START_FAKE(fake, Json::object());
  ChatCore core(fake, "claude");
  const std::string path = core.home.workspace() + "/big.txt";
  const std::string content = lines_of(5 * 1024 * 1024);
  // A file this size fills the context: the CLI compacts the conversation
  // with a summary it asks the model for, and then answers.
  fake.set_script(
      {{"anthropic", {write_call(path, content)}}, {"anthropic_default", {{"text", "Written."}}}});

  core.send("tab-1", "m1", "Write the big file", {{"permissionOverride", "acceptEdits"}});
  const Json done = core.final_chunk("m1", 180s);
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_EQ(done["exitCode"], 0) << done.dump().substr(0, 2000);
  EXPECT_EQ(done["finalContent"], "Written.");
  const Json card = file_card(done, path);
  ASSERT_TRUE(card.is_object()) << "no file card for " << path;
  const std::string diff = card["diff"];
  // The CLI may write the file before its stream ends: the card still shows the file as added.
  EXPECT_TRUE(diff.starts_with("--- /dev/null\n")) << diff.substr(0, 200);
  EXPECT_EQ(card["changeType"], "add");
  // Cut where a line ends, with the note of how much was left out.
  EXPECT_LT(diff.size(), 3u * 1024 * 1024);
  const auto note = diff.rfind("\n+[内容在第 ");
  ASSERT_NE(note, std::string::npos) << diff.substr(diff.size() - 300);
  EXPECT_TRUE(diff.substr(0, note).ends_with(" of the file")) << diff.substr(note - 100, 200);
  EXPECT_TRUE(diff.ends_with("个字符未显示。]")) << diff.substr(diff.size() - 200);
  for (const auto& b : blocks_of_kind(done, "status"))
    EXPECT_EQ(b["text"].get<std::string>().find("unparsed"), std::string::npos) << b.dump();
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), content.size());
  // The compaction shows while it runs, and stays said once it is done.
  const auto statuses = core.streamed_statuses("m1");
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Claude 正在压缩对话上下文……"), statuses.end());
  const auto kept = blocks_of_kind(done, "status");
  ASSERT_EQ(kept.size(), 1u) << done.dump().substr(0, 3000);
  EXPECT_EQ(kept[0],
            (Json{{"kind", "status"}, {"level", "info"}, {"text", "Claude compacted the thread context."}}));
}

TEST(LargeToolInputs, ASeventeenMegabyteWriteThatAsksShowsItsApprovalCard) {
  REQUIRE_CLI(Cli::claude);
  START_FAKE(fake, Json::object());
  ChatCore core(fake, "claude");
  const std::string path = core.home.workspace() + "/huge.txt";
  const std::string content = lines_of(17 * 1024 * 1024);
  fake.set_script(
      {{"anthropic", {write_call(path, content)}}, {"anthropic_default", {{"text", "Written."}}}});

  core.send("tab-1", "m1", "Write the huge file", {{"permissionOverride", "default"}});
  const std::string request = core.pending_request("m1", 180s);
  ASSERT_FALSE(request.empty()) << "no approval card; " << core.session->errors();
  Json asked;
  for (const auto& p : core.chunks("m1"))
    for (const auto& b : blocks_of_kind(p, "approvalRequest"))
      if (b["requestId"] == request) asked = b;
  EXPECT_EQ(asked["toolName"], "Write");
  const std::string summary = asked.value("summary", "");
  EXPECT_NE(summary.find(path), std::string::npos) << summary;
  EXPECT_NE(summary.find("只显示它的开头"), std::string::npos) << summary;

  EXPECT_EQ(core.answer_approval(request, "allowOnce")["result"], Json({{"applied", true}}));
  const Json done = core.final_chunk("m1", 180s);
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_EQ(done["exitCode"], 0) << done.dump().substr(0, 2000);
  EXPECT_EQ(done["finalContent"], "Written.");
  // The CLI wrote the input it had, not the cut one Quarrow showed.
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), content.size());
}

}  // namespace
