/*
 * Checks how images enter and leave a chat: media types, base64 and data URLs for attachments, and
 * names, folders and files for saved generated images. The attachment tests go from a path or URL
 * to a described attachment, to loaded data, to prompt content. The save tests share a fixture
 * that points the data folder at a fresh temporary one, so each test starts with an empty tree,
 * while cases inside one test see the files of earlier ones. Saves are judged by the returned
 * record and by what is on disk, also after refusals, races and a failed write.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "chat/generated_images.hpp"
#include "chat/image_attachments.hpp"
#include "platform/utf8_text.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qc = quarrow::chat;
namespace qr = quarrow::records;
using quarrow_test::ScopedEnv;
using quarrow_test::TempDir;

namespace {

// Eight bytes used as image content, which is why saved sizes are expected to be 8. The first byte
// is not valid UTF-8 on its own and line endings follow, so handling the data as text would show
// up as a mismatch.
const std::string kPng8("\x89PNG\r\n\x1a\n", 8);

TEST(ImageAttachments, MediaTypesAndBase64) {
  // The type comes from the extension of the last path component, in either case. A leading dot
  // alone does not start an extension, so ".png" has no type, and a trailing slash is ignored.
  const std::pair<const char*, std::optional<std::string>> types[] = {
      {"/a/b.PNG", "image/png"},     {"x.jpeg", "image/jpeg"},   {"x.JPG", "image/jpeg"},
      {"d.v/x.ico", "image/x-icon"}, {"x.svg", "image/svg+xml"}, {"x.tif", "image/tiff"},
      {"x.heif", "image/heif"},      {".png", std::nullopt},     {"x.", std::nullopt},
      {"x", std::nullopt},           {"x.txt", std::nullopt},    {"x.png/", "image/png"}};
  for (const auto& [path, type] : types) EXPECT_EQ(qc::image_mime_type(path), type) << path;

  // The lengths 0, 1, 2, 3, 4 and 8 cover every remainder of three, and so each form of padding.
  // The explicit length 4 is needed because that string starts with a zero byte.
  for (std::string bytes : {std::string(""), std::string("f"), std::string("fo"), std::string("foo"),
                            std::string("\x00\xff\x10\x80", 4), kPng8}) {
    auto back = qc::base64_decode(qc::base64_encode(bytes));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, bytes);
  }
  EXPECT_EQ(qc::base64_encode("fo"), "Zm8=");
  // Decoding is lenient in set ways: space, tab, CR and LF are skipped, padding may be missing,
  // and reading stops at the first "=", so "Zm8=!!" gives "fo" and "=Zm9v" gives nothing. The
  // URL-safe characters "-" and "_" are refused, and so is a vertical tab.
  const std::pair<const char*, std::optional<std::string>> decodes[] = {
      {"Zm9v\n Zm9v", "foofoo"}, {"Zm8", "fo"},           {"Zm8=!!", "fo"},
      {" \t\r\n", ""},           {"=Zm9v", ""},           {"Zm-v", std::nullopt},
      {"Zm_v", std::nullopt},    {"Zm9v\v", std::nullopt}};
  for (const auto& [text, bytes] : decodes) {
    auto r = qc::base64_decode(text);
    if (bytes) {
      ASSERT_TRUE(r.ok()) << text;
      EXPECT_EQ(*r, *bytes) << text;
    } else {
      EXPECT_EQ(r.error(), "Invalid base64 data.") << text;
    }
  }
}

TEST(ImageAttachments, DataUrlsAndLoading) {
  // Each URL fails for a different reason or form: no comma, no base64 marker, a prefix in the
  // wrong case, a type that is not an image, and a payload that is blank once trimmed.
  const std::pair<const char*, const char*> urls[] = {
      {"data:image/png;base64", "Invalid image data URL."},
      {"data:image/png,QUJD", "Only base64 image data URLs are supported."},
      {"DATA:image/png;base64,QUJD", "Only base64 image data URLs are supported."},
      {"data:text/plain;base64,QUJD", "Only image data URLs are supported."},
      {"data:image/png;base64,  ", "Image data URL is empty."},
  };
  for (const auto& [url, error] : urls) EXPECT_EQ(qc::parse_image_data_url(url).error(), error) << url;
  // The accepted form is loose: a repeated "data:" is dropped, the type ends at the first
  // semicolon, the extra parameter is ignored, and both type and payload are trimmed. The case of
  // the type is kept as given.
  auto parsed = qc::parse_image_data_url("data:data: image/Webp ;x;base64, QUJD ");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->media_type, "image/Webp");
  EXPECT_EQ(parsed->data, "QUJD");

  TempDir dir;
  quarrow_test::write_file(dir.file("shot.PNG"), kPng8);
  quarrow_test::write_file(dir.file("noext"), "abc");
  auto described = qc::describe_image_attachment(dir.file("shot.PNG"));
  EXPECT_EQ(described.file_name, "shot.PNG");
  EXPECT_EQ(described.kind, "image");
  EXPECT_EQ(described.media_type, "image/png");
  // Loading turns the described file into a data URL, so the file's bytes travel inside the
  // attachment.
  auto local = qc::load_image_attachment(described);
  ASSERT_TRUE(local.ok()) << local.error();
  EXPECT_EQ(local->url, "data:image/png;base64," + qc::base64_encode(kPng8));

  // Neither the path, which has no extension, nor the declared text/plain gives an image type, so
  // the type comes from the extension of the file name. Once the name becomes "pic" no source is
  // left and loading fails.
  qc::ApiChatAttachment named{"", "image", "pic.gif", "text/plain", dir.file("noext"), std::nullopt};
  EXPECT_EQ(qc::load_image_attachment(named)->media_type, "image/gif");
  named.file_name = "pic";
  EXPECT_EQ(qc::load_image_attachment(named).error(), "Could not determine media type for `pic`.");
  named.source = dir.file("missing.png");
  EXPECT_EQ(
      qc::load_image_attachment(named).error().rfind(
          "Failed to read image attachment `" + dir.file("missing.png") + "`: No such file or directory", 0),
      0u);
  // A web address is trimmed and passed on as it is, with data left empty. This is why the prompt
  // builder below has to refuse such an image: it needs the bytes themselves.
  auto web =
      qc::load_image_attachment({"", "image", "w", std::nullopt, " https://x.test/a.png ", std::nullopt});
  ASSERT_TRUE(web.ok());
  EXPECT_EQ(web->url, "https://x.test/a.png");
  EXPECT_TRUE(web->data.empty());
  EXPECT_EQ(qc::load_image_attachment({"", "image", "w", std::nullopt, "  ", std::nullopt}).error(),
            "Image attachment source is empty.");

  // Blank text adds no text block, so the image is the only element.
  auto content = qc::build_acp_prompt_content("  ", {dir.file("shot.PNG")});
  ASSERT_TRUE(content.ok());
  ASSERT_EQ(content->size(), 1u);
  EXPECT_EQ((*content)[0].dump(),
            R"({"data":")" + qc::base64_encode(kPng8) + R"(","mimeType":"image/png","type":"image"})");
  // Text that is not blank keeps its outer spaces; trimming only decides whether there is anything
  // to send.
  auto with_text = qc::build_acp_prompt_content(" hi ", {});
  EXPECT_EQ((*with_text)[0].dump(), R"({"text":" hi ","type":"text"})");
  EXPECT_EQ(qc::build_acp_prompt_content("p", {"https://x.test/a.png"}).error(),
            "Gemini ACP requires local/base64 image data for `a.png`.");
}

TEST(GeneratedImages, SafeNamesAndNumberedTargets) {
  // Unsuitable characters are replaced before the name is trimmed: in " \t" the tab becomes "-"
  // and only then does the space go, leaving "-". Replacement works on characters, not bytes, so
  // the two-byte control character gives one "-" and the accented letter stays whole. A name made
  // only of dots takes the fallback.
  const std::pair<const char*, const char*> names[] = {{"a/b:c*?.png", "a-b-c--.png"},
                                                       {"  spaced name.png  ", "spaced name.png"},
                                                       {" \t", "-"},
                                                       {"..", "fallback"},
                                                       {" . ", "fallback"},
                                                       {"...", "fallback"},
                                                       {"", "fallback"},
                                                       {"tab\x01\x7f.png", "tab--.png"},
                                                       {"c1\xc2\x85x", "c1-x"},
                                                       {"caf\xc3\xa9", "caf\xc3\xa9"},
                                                       {"../../etc/passwd", "..-..-etc-passwd"}};
  for (const auto& [name, safe] : names) EXPECT_EQ(qc::safe_file_name(name, "fallback"), safe) << name;
  // The number goes before the last dot. A leading dot does not count as one, so ".bashrc" gets
  // its number at the end, while "log." keeps its bare final dot.
  EXPECT_EQ(qc::numbered_file_name("a.tar.gz", 2), "a.tar-2.gz");
  EXPECT_EQ(qc::numbered_file_name(".bashrc", 3), ".bashrc-3");
  EXPECT_EQ(qc::numbered_file_name("log.", 2), "log-2.");

  TempDir dir;
  EXPECT_EQ(qc::unique_target_path(dir.path(), "a.png"), dir.file("a.png"));
  quarrow_test::write_file(dir.file("a.png"), "x");
  quarrow_test::write_file(dir.file("a-2.png"), "x");
  // The plain name counts as the first, so numbering starts at 2, and with a-2.png taken the next
  // free one is 3.
  EXPECT_EQ(qc::unique_target_path(dir.path(), "a.png"), dir.file("a-3.png"));
  // Fills the remaining numbers up to 9999, so that the search runs out of numbered names and has
  // to use its last form of name.
  for (int n = 3; n <= 9999; ++n) quarrow_test::write_file(dir.file("a-" + std::to_string(n) + ".png"), "");
  std::string last = qc::unique_target_path(dir.path(), "a.png");
  EXPECT_EQ(last.rfind(dir.file("a-log-"), 0), 0u) << last;
  // This call also creates the file and hands back an open descriptor, which the caller must
  // close.
  auto created = qc::create_unique_file(dir.path(), "a.png");
  ASSERT_TRUE(created.ok()) << created.error();
  ::close(created->fd);
  EXPECT_EQ(created->path.rfind(dir.file("a-log-"), 0), 0u);
  // Two names of the last form need not be equal, so only their prefix and length are compared.
  EXPECT_EQ(created->path.size(), last.size());
  EXPECT_EQ(quarrow_test::read_file(dir.file("a.png")), "x");
}

// Gives each save test its own data folder. The temporary folders are declared before the
// environment settings because members are built in that order and the settings take the folders'
// paths; they are destroyed in reverse, settings first.
class GeneratedImageSave : public ::testing::Test {
 protected:
  TempDir data;
  TempDir moved;
  ScopedEnv xdg{"XDG_DATA_HOME", data.path()};
  // Set to a second folder so that a save which followed this variable would be noticed: the tree
  // must grow under XDG_DATA_HOME, and nothing may appear in this one.
  ScopedEnv override_dir{"QUARROW_DATA_DIR", moved.path()};

  // Saved paths are real paths: compare with the real temporary folder.
  std::string folder(const std::string& tab, const std::string& message) const {
    return std::filesystem::weakly_canonical(data.path()).string() + "/quarrow/generated-images/" + tab +
           "/" + message;
  }
  // A valid request that tests alter one field at a time. The values are positional, so their
  // order must match the struct: tab, message, type, data, then three optional fields.
  static qc::SaveGeneratedImageArtifactRequest request(std::string media_type = "image/png") {
    return {"tab-1",      "msg-1",      std::move(media_type), qc::base64_encode(kPng8),
            std::nullopt, std::nullopt, std::nullopt};
  }
};

TEST_F(GeneratedImageSave, NamesFollowTheMediaTypeAndNeverOverwrite) {
  struct Case {
    std::string media_type;
    std::optional<std::string> suggested;
    std::optional<std::uint32_t> index;
    std::string file_name;
  };
  // The cases run in order in one folder, so the second finds generated-image-1.png taken and
  // becomes -1-2. Without an index the number is 1, yet an index of 0 is kept. An extension is
  // added only where the name lacks one: "keep.webp" stays although the type is gif, and "dot."
  // stays too. Types without an extension of their own here, such as tiff, avif or one with a
  // parameter, get .png. A blank or dots-only suggestion falls back to the generated name.
  const Case cases[] = {
      {"image/png", std::nullopt, std::nullopt, "generated-image-1.png"},
      {"image/png", std::nullopt, std::nullopt, "generated-image-1-2.png"},
      {"image/JPEG", std::nullopt, 0, "generated-image-0.jpg"},
      {"image/tiff", std::nullopt, 3, "generated-image-3.png"},
      {"image/avif", "codex-generated-image", std::nullopt, "codex-generated-image.png"},
      {"image/jpeg; q=1", "x", 2, "x.png"},
      {"image/gif", "keep.webp", std::nullopt, "keep.webp"},
      {"image/webp", "   ", 4, "generated-image-4.webp"},
      {"image/svg+xml", "a/b:c", std::nullopt, "a-b-c.svg"},
      {"image/bmp", "..", std::nullopt, "generated-image-1.bmp"},
      {"image/bmp", "../..", std::nullopt, "..-.."},
      {"image/png", "dot.", std::nullopt, "dot."},
  };
  for (const auto& c : cases) {
    auto r = request(c.media_type);
    r.suggested_name = c.suggested;
    r.index = c.index;
    r.alt = "alt text";
    auto saved = qc::save_generated_image_artifact(r);
    ASSERT_TRUE(saved.ok()) << c.file_name << ": " << saved.error();
    EXPECT_EQ(saved->file_name, c.file_name);
    EXPECT_EQ(saved->path, folder("tab-1", "msg-1") + "/" + c.file_name);
    // The type is reported exactly as requested, even where the file got another extension.
    EXPECT_EQ(saved->media_type, c.media_type);
    EXPECT_EQ(saved->size_bytes, 8u);
    EXPECT_EQ(saved->alt, "alt text");
    EXPECT_FALSE(saved->source.has_value());
    EXPECT_EQ(saved->id.rfind("image-", 0), 0u);
    // Six characters of prefix and 36 of identifier.
    EXPECT_EQ(saved->id.size(), 42u);
    EXPECT_EQ(quarrow_test::read_file(saved->path), kPng8);
  }
  EXPECT_FALSE(std::filesystem::exists(moved.path() + "/generated-images"));
  // The tree is its owner's alone: every folder made 0700, every image 0600.
  auto mode = [](const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0u;
  };
  for (const auto& dir : {data.path() + "/quarrow", data.path() + "/quarrow/generated-images",
                          data.path() + "/quarrow/generated-images/tab-1", folder("tab-1", "msg-1")})
    EXPECT_EQ(mode(dir), 0700u) << dir;
  for (const auto& entry : std::filesystem::directory_iterator(folder("tab-1", "msg-1")))
    EXPECT_EQ(mode(entry.path().string()), 0600u) << entry.path();
}

// A suggested name longer than a file name may be is kept shortened: its start
// (cut at a character) and its extension, numbered when taken, never refused.
TEST_F(GeneratedImageSave, ASuggestedNameTooLongForAFileIsKeptShortened) {
  // 98 characters of three bytes make 294, "xx" makes 296 and ".png" 300, which is 45 bytes over
  // the limit of 255. With wide characters a cut by byte count could split one, hence the UTF-8
  // check below.
  std::string long_name;
  while (long_name.size() < 294) long_name += "\u56fe";  // three bytes each
  long_name += "xx";
  long_name += ".png";
  ASSERT_EQ(long_name.size(), 300u);
  std::vector<std::string> kept;
  // The second round meets the shortened name already taken, so the added number has to fit within
  // the 255 bytes as well.
  for (int i = 0; i < 2; ++i) {
    auto r = request();
    r.suggested_name = long_name;
    auto saved = qc::save_generated_image_artifact(r);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_LE(saved->file_name.size(), 255u);
    EXPECT_TRUE(quarrow::is_valid_utf8(saved->file_name)) << saved->file_name;
    EXPECT_TRUE(saved->file_name.ends_with(".png")) << saved->file_name;
    // Thirty bytes are ten whole characters, enough to show that the start of the name was kept.
    EXPECT_EQ(saved->file_name.substr(0, 30), long_name.substr(0, 30));
    EXPECT_EQ(quarrow_test::read_file(saved->path), kPng8);
    kept.push_back(saved->file_name);
  }
  EXPECT_NE(kept[0], kept[1]);
}

TEST_F(GeneratedImageSave, RefusalsWriteNothing) {
  struct Case {
    qc::SaveGeneratedImageArtifactRequest request;
    std::string error;
  };
  // Builds a valid request and applies one change to it, so each refusal can only come from that
  // field.
  auto with = [](auto change) {
    auto r = request();
    change(r);
    return r;
  };
  const std::string folder_error_tab = "Generated image terminalTabId must be a single plain folder name.";
  const std::string folder_error_msg = "Generated image messageId must be a single plain folder name.";
  // The "image/" prefix must be in lower case, although the subtype may be in any case. Folder
  // names with a backslash or a zero byte are refused along with the usual path forms; the
  // explicit length 3 keeps the zero byte in the string. For the size case, 67108864 / 3 + 1 is
  // 22369622 groups of four characters, which decode to 67108866 bytes, two over the limit.
  const Case cases[] = {
      {request("Image/png"), "Generated artifact must be an image."},
      {request("text/png"), "Generated artifact must be an image."},
      {with([](auto& r) { r.base64_data = "**"; }), "Invalid base64 data."},
      {with([](auto& r) { r.base64_data = " \n"; }), "Generated image data is empty."},
      {with([](auto& r) { r.base64_data = "=QUJD"; }), "Generated image data is empty."},
      {with([](auto& r) { r.message_id = ".."; }), folder_error_msg},
      {with([](auto& r) { r.message_id = "."; }), folder_error_msg},
      {with([](auto& r) { r.message_id = ""; }), folder_error_msg},
      {with([](auto& r) { r.message_id = "a/b"; }), folder_error_msg},
      {with([](auto& r) { r.message_id = "/abs"; }), folder_error_msg},
      {with([](auto& r) { r.terminal_tab_id = "..\\x"; }), folder_error_tab},
      {with([](auto& r) { r.terminal_tab_id = std::string("a\0b", 3); }), folder_error_tab},
      {with([](auto& r) { r.base64_data = std::string((qc::kMaxGeneratedImageBytes / 3 + 1) * 4, 'A'); }),
       "Generated image data is larger than the limit of 67108864 bytes."},
  };
  for (const auto& c : cases) EXPECT_EQ(qc::save_generated_image_artifact(c.request).error(), c.error);
  // Not even the top folder exists, so every check above must come before the first folder is
  // made.
  EXPECT_FALSE(std::filesystem::exists(data.path() + "/quarrow"));

  // A tab folder that links out of the tree is refused before any folder or file is made there.
  TempDir outside;
  std::filesystem::create_directories(data.path() + "/quarrow/generated-images");
  std::filesystem::create_directory_symlink(outside.path(), data.path() + "/quarrow/generated-images/linked");
  auto linked = request();
  // The name itself is plain and passes the folder name check; only comparing the resolved
  // location with the tree can refuse it.
  linked.terminal_tab_id = "linked";
  EXPECT_EQ(qc::save_generated_image_artifact(linked).error(),
            "Generated image folder is outside the generated-images folder.");
  EXPECT_TRUE(std::filesystem::is_empty(outside.path()));

  // A planted link with the wished name is never followed; the file goes next to it.
  std::filesystem::create_directories(folder("tab-1", "msg-1"));
  // The link's target does not exist. A check that follows links would call the name free, and
  // creating the file through the link would make "victim" outside the tree.
  std::filesystem::create_symlink(outside.file("victim"),
                                  folder("tab-1", "msg-1") + "/generated-image-1.png");
  auto saved = qc::save_generated_image_artifact(request());
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved->file_name, "generated-image-1-2.png");
  EXPECT_FALSE(std::filesystem::exists(outside.file("victim")));
}

// Four threads save the same request 25 times each, so all compete for one base name. Picking a
// name and creating the file must be a single step, or two threads could settle on the same one.
TEST_F(GeneratedImageSave, ConcurrentSavesNeverShareAName) {
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::set<std::string> names;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        auto saved = qc::save_generated_image_artifact(request());
        // Taken only after the save has returned: the lock guards the set of names and must not
        // put the saves themselves in line.
        std::lock_guard<std::mutex> lock(mutex);
        if (saved) names.insert(saved->file_name);
      }
    });
  }
  for (auto& t : threads) t.join();
  // The set drops repeats and failed saves add nothing, so 100 names mean that all saves succeeded
  // under different names. The count on disk confirms that none replaced another.
  EXPECT_EQ(names.size(), 100u);
  EXPECT_EQ(quarrow_test::folder_names(folder("tab-1", "msg-1")).size(), 100u);
}

TEST_F(GeneratedImageSave, FailedWriteLeavesNoFile) {
  // A file size limit below the image makes the write fail halfway.
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // Going over the file size limit raises SIGXFSZ, which ends the process by default. Ignoring it
  // first turns the event into a write error that the save can report.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  // Starts from the old values so that the hard limit stays as it was; lowering that too could
  // prevent raising the soft limit again.
  struct rlimit small = old;
  // Four bytes is half of the eight-byte image, so the write cannot complete.
  small.rlim_cur = 4;
  ::setrlimit(RLIMIT_FSIZE, &small);
  auto saved = qc::save_generated_image_artifact(request());
  ::setrlimit(RLIMIT_FSIZE, &old);
  // The limit applies to the whole process, so it is lifted first, then the handler is put back,
  // and both happen before any assertion can leave the test.
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "File too large (os error 27)");
  // The message folder remains, but the file begun in it has been removed.
  EXPECT_TRUE(std::filesystem::is_empty(folder("tab-1", "msg-1")));
}

TEST(GeneratedImages, RequestRecordForms) {
  auto full = qr::read_json_value<qc::SaveGeneratedImageArtifactRequest>(
      qr::Json::parse(R"(["t","m","image/png","QUJD",null,null,4294967295])"));
  ASSERT_TRUE(full.ok()) << full.error();
  // The largest value that 32 bits hold; one more, and any negative number, is refused in the
  // table below.
  EXPECT_EQ(full->index, 4294967295u);
  // In array form all seven positions must be present, even the optional ones, whereas an object
  // may leave optional keys out.
  const std::pair<const char*, const char*> bad[] = {
      {R"(["t","m","image/png","QUJD",null,null])",
       "invalid length 6, expected struct SaveGeneratedImageArtifactRequest with 7 elements"},
      {R"(["t","m","image/png","QUJD",null,null,null,1])",
       "invalid length 8, expected fewer elements in array"},
      {R"({"terminalTabId":"t","messageId":"m","mediaType":"image/png","base64Data":"","index":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"terminalTabId":"t","messageId":"m","mediaType":"image/png","base64Data":"","index":-1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"terminalTabId":"t","messageId":"m","mediaType":"image/png"})", "missing field `base64Data`"},
  };
  for (const auto& [json, error] : bad) {
    EXPECT_EQ(qr::read_json_value<qc::SaveGeneratedImageArtifactRequest>(qr::Json::parse(json)).error(),
              error);
  }
  // Five elements are enough here: the sixth, the display path, may be absent from the end of the
  // array.
  auto attachment =
      qr::read_json_value<qc::ApiChatAttachment>(qr::Json::parse(R"(["a","image","f.png",null,"/f.png"])"));
  ASSERT_TRUE(attachment.ok()) << attachment.error();
  EXPECT_FALSE(attachment->display_path.has_value());
  // Three elements report length 4 because the missing media type at position 3 has a default, so
  // the first real gap is the source at position 4.
  EXPECT_EQ(qr::read_json_value<qc::ApiChatAttachment>(qr::Json::parse(R"(["a","image","f.png"])")).error(),
            "invalid length 4, expected struct ApiChatAttachment with 6 elements");
  EXPECT_EQ(qr::read_json_value<qc::ChatImageArtifact>(
                qr::Json::parse(R"({"id":"i","fileName":"f","mediaType":"m"})"))
                .error(),
            "missing field `path`");
  // The optional fields were not given, and they are written back as null instead of being left
  // out.
  auto artifact = qr::read_json_value<qc::ChatImageArtifact>(
      qr::Json::parse(R"({"id":"i","fileName":"f","mediaType":"m","path":"p"})"));
  EXPECT_EQ(
      qr::to_json_compact(*artifact),
      R"({"id":"i","fileName":"f","mediaType":"m","path":"p","source":null,"alt":null,"sizeBytes":null})");
}

}  // namespace
