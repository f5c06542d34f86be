// The command as the page reaches it: the built quarrow-invoke, run as its own
// process with the application folder and the data directory moved apart.

#include <gtest/gtest.h>

#include <filesystem>

#include "chat/image_attachments.hpp"
#include "platform/test_support.hpp"
#include "records/record_kit.hpp"

namespace qr = quarrow::records;
namespace fs = std::filesystem;

namespace {

TEST(SaveGeneratedImageCommand, WritesUnderGeneratedImagesAndRefusesParentFolders) {
  const std::string invoke = std::string(QUARROW_BIN_DIR) + "/quarrow-invoke";
  if (!fs::exists(invoke)) GTEST_SKIP() << "quarrow-invoke is not built";
  quarrow_test::TempDir xdg, data, home, scratch;
  const std::map<std::string, std::optional<std::string>> env = {
      {"XDG_DATA_HOME", xdg.path()}, {"QUARROW_DATA_DIR", data.path()}, {"HOME", home.path()}};
  const std::string png("\x89PNG\r\n\x1a\n", 8);
  auto args = [&](const std::string& message_id) {
    qr::Json request = {{"terminalTabId", "tab-1"},
                        {"messageId", message_id},
                        {"mediaType", "image/png"},
                        {"base64Data", quarrow::chat::base64_encode(png)}};
    return qr::Json{{"request", request}}.dump();
  };

  auto run =
      quarrow_test::run_child({invoke, "save_generated_image_artifact", args("msg-1")}, env, scratch.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto artifact = qr::Json::parse(run.out);
  const std::string root = fs::canonical(xdg.path()).string() + "/quarrow/generated-images";
  const std::string expected_path = root + "/tab-1/msg-1/generated-image-1.png";
  EXPECT_EQ(artifact["fileName"], "generated-image-1.png");
  EXPECT_EQ(artifact["sizeBytes"], 8);
  EXPECT_EQ(artifact["path"], expected_path);
  EXPECT_EQ(run.out.rfind(R"({"id":"image-)", 0), 0u) << run.out;
  EXPECT_EQ(quarrow_test::read_file(expected_path), png);
  EXPECT_FALSE(fs::exists(data.path() + "/generated-images"));

  auto refused =
      quarrow_test::run_child({invoke, "save_generated_image_artifact", args("..")}, env, scratch.path());
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("messageId must be a single plain folder name"), std::string::npos)
      << refused.err;
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_directory()) files.push_back(e.path().string());
  }
  EXPECT_EQ(files, std::vector<std::string>{expected_path});
}

}  // namespace
