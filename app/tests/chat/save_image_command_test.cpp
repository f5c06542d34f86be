// The command as the page reaches it: the built quarrow-invoke, run as its own
// process with the application folder and the data directory moved apart.

#include <gtest/gtest.h>

#include <filesystem>

#include "chat/image_attachments.hpp"
#include "records/record_kit.hpp"
#include "support/programs.hpp"

namespace qr = quarrow::records;
namespace fs = std::filesystem;

namespace {

TEST(SaveGeneratedImageCommand, WritesUnderGeneratedImagesAndRefusesParentFolders) {
  quarrow_test::QuarrowInvoke invoke;
  // The eight bytes of the PNG signature, taken with an explicit length. The same 8 comes back
  // below as sizeBytes, so the size counts the decoded bytes and not the longer base64 text.
  const std::string png("\x89PNG\r\n\x1a\n", 8);
  auto args = [&](const std::string& message_id) {
    qr::Json request = {{"terminalTabId", "tab-1"},
                        {"messageId", message_id},
                        {"mediaType", "image/png"},
                        {"base64Data", quarrow::chat::base64_encode(png)}};
    return qr::Json{{"request", request}}.dump();
  };

  auto run = invoke.call("save_generated_image_artifact", args("msg-1"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto artifact = qr::Json::parse(run.out);
  // canonical resolves symbolic links, so the expected text is a resolved path, and it throws if
  // the folder does not exist.
  const std::string root = fs::canonical(invoke.xdg_data_home()).string() + "/quarrow/generated-images";
  const std::string expected_path = root + "/tab-1/msg-1/generated-image-1.png";
  EXPECT_EQ(artifact["fileName"], "generated-image-1.png");
  EXPECT_EQ(artifact["sizeBytes"], 8);
  EXPECT_EQ(artifact["path"], expected_path);
  // Checked on the raw text: rfind with position 0 matches only at the very start, so id has to be
  // the first key printed.
  EXPECT_EQ(run.out.rfind(R"({"id":"image-)", 0), 0u) << run.out;
  EXPECT_EQ(quarrow_test::read_file(expected_path), png);
  EXPECT_FALSE(fs::exists(invoke.data_dir() + "/generated-images"));

  auto refused = invoke.call("save_generated_image_artifact", args(".."));
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("messageId must be a single plain folder name"), std::string::npos)
      << refused.err;
  // Joined to the path, a message id of ".." would climb from tab-1 back to root, so the walk
  // covers all of root; folders are not counted.
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_directory()) files.push_back(e.path().string());
  }
  EXPECT_EQ(files, std::vector<std::string>{expected_path});
}

}  // namespace
