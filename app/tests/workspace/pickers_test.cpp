// The folder and attachment pickers: what is made of the picked items, and
// the toolkit's own chooser under Xvfb, driven by xdotool.

#include "workspace/pickers.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "platform/no_display.hpp"
#include "process/child_process.hpp"
#include "support/as_nobody.hpp"
#include "support/programs.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

using namespace quarrow::workspace;

namespace {

using Items = std::optional<std::vector<std::string>>;

// The chooser answers `items` once; restored to none afterwards.
class FakeChooser {
 public:
  explicit FakeChooser(Items items) {
    set_native_picker([items](bool) -> quarrow::Expected<Items> { return items; });
  }
  ~FakeChooser() { set_native_picker({}); }
};

constexpr const char* kPngBytes = "\x89PNG\r\n\x1a\nabc";
constexpr const char* kPngPreview = "data:image/png;base64,iVBORw0KGgphYmM=";

}  // namespace

TEST(Pickers, PickedItemsAsLocalPaths) {
  struct Case {
    const char* item;
    std::optional<std::string> path;
  } cases[] = {
      {"/home/me/a b.txt", "/home/me/a b.txt"},
      {"file:///home/me/a%20b%25.txt", "/home/me/a b%.txt"},
      {"FILE://localhost/srv/x", "/srv/x"},
      {"file:///caf%C3%A9", "/caf\xC3\xA9"},
      {"file://server/share/x", std::nullopt},
      {"sftp://host/x", std::nullopt},
      {"file://", std::nullopt},
      {"file:///bad%2", std::nullopt},
      {"file:///nul%00", std::nullopt},
      {"relative/x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(local_path_of_picked_item(c.item), c.path) << c.item;
}

TEST(Pickers, ChoicesBecomeRecords) {
  quarrow_test::TempDir dir;
  quarrow_test::write_file(dir.file("Shot.PNG"), kPngBytes);
  quarrow_test::write_file(dir.file("notes.txt"), "notes\n");

  EXPECT_EQ(pick_workspace_folder().error(), quarrow::kNoDisplayForDialogs);
  EXPECT_EQ(pick_chat_attachments().error(), quarrow::kNoDisplayForDialogs);
  {
    FakeChooser cancelled{std::nullopt};
    EXPECT_EQ(*pick_workspace_folder(), std::nullopt);
    EXPECT_TRUE(pick_chat_attachments()->empty());
  }
  {
    FakeChooser root{Items{{"file:///"}}};
    const auto folder = *pick_workspace_folder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->name, "workspace");
    EXPECT_EQ(folder->root_path, "/");
  }
  {
    FakeChooser project{Items{{dir.path() + "/"}}};
    EXPECT_EQ((*pick_workspace_folder())->name, std::filesystem::path(dir.path()).filename().string());
  }
  {
    // A chooser can hand back a folder that went meanwhile, or a file.
    FakeChooser gone{Items{{"file://" + dir.file("gone")}}};
    EXPECT_EQ(pick_workspace_folder().error(), "目录不存在：" + dir.file("gone"));
    FakeChooser file{Items{{dir.file("notes.txt")}}};
    EXPECT_EQ(pick_workspace_folder().error(), "不是目录：" + dir.file("notes.txt"));
  }
  {
    // In the chooser's order; an unreadable image keeps its element.
    FakeChooser files{Items{{"file://" + dir.file("notes.txt"), dir.file("Shot.PNG"), dir.file("gone.png")}}};
    const auto picked = pick_chat_attachments();
    ASSERT_TRUE(picked.ok()) << picked.error();
    ASSERT_EQ(picked->size(), 3u);
    EXPECT_EQ((*picked)[0].file_name, "notes.txt");
    EXPECT_EQ((*picked)[0].preview_source, std::nullopt);
    EXPECT_EQ((*picked)[1].path, dir.file("Shot.PNG"));
    EXPECT_EQ((*picked)[1].preview_source, kPngPreview);
    EXPECT_EQ((*picked)[2].file_name, "gone.png");
    EXPECT_EQ((*picked)[2].preview_source, std::nullopt);
  }
  {
    FakeChooser remote{Items{{dir.file("notes.txt"), "sftp://host/x"}}};
    EXPECT_EQ(pick_chat_attachments().error(), "Selected attachment is not a local filesystem path.");
    FakeChooser remote_folder{Items{{"smb://host/share"}}};
    EXPECT_EQ(pick_workspace_folder().error(), "Selected folder is not a local filesystem path.");
  }
}

// The page's own folder dialog hands in a typed path: no chooser opens, and
// the path is checked as a picked one.
TEST(Pickers, ATypedFolderIsCheckedWithoutAChooser) {
  quarrow_test::TempDir dir;
  std::filesystem::create_directories(dir.file("home/proj"));
  quarrow_test::write_file(dir.file("home/notes.txt"), "x");
  quarrow_test::ScopedEnv home("HOME", dir.file("home"));
  const std::string proj = dir.file("home/proj");
  struct Case {
    std::string typed;
    std::string root;  // empty: refused with `error`
    std::string error;
  } cases[] = {
      {proj, proj, ""},
      {proj + "//", proj, ""},
      {dir.file("home/./proj/../proj"), proj, ""},
      {"~/proj", proj, ""},
      {"~", dir.file("home"), ""},
      {"/", "/", ""},
      {"proj", "", "目录路径必须是绝对路径：proj"},
      {"~other/proj", "", "目录路径必须是绝对路径：~other/proj"},
      {dir.file("home/missing"), "", "目录不存在：" + dir.file("home/missing")},
      {dir.file("home/notes.txt/x"), "", "目录不存在：" + dir.file("home/notes.txt/x")},
      {dir.file("home/notes.txt"), "", "不是目录：" + dir.file("home/notes.txt")},
      {std::string("/tmp/a\0b", 8), "", "Path must not contain NUL characters."},
      {"", "", "请输入文件夹路径。"},
      {" \t", "", "请输入文件夹路径。"},
  };
  for (const auto& c : cases) {
    const auto picked = pick_workspace_folder(c.typed);
    if (c.root.empty()) {
      EXPECT_EQ(picked.error(), c.error) << c.typed;
    } else {
      ASSERT_TRUE(picked.ok() && *picked) << c.typed << ": " << (picked.ok() ? "null" : picked.error());
      EXPECT_EQ((*picked)->root_path, c.root) << c.typed;
    }
  }
  EXPECT_EQ((*pick_workspace_folder(std::string("/")))->name, "workspace");
  EXPECT_EQ((*pick_workspace_folder(proj))->name, "proj");
}

// A folder this user can neither list nor enter is refused with the system's
// reason; as root every folder can be, so the check runs as "nobody".
TEST(Pickers, AFolderThatCannotBeEnteredIsRefused) {
  quarrow_test::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  for (const mode_t mode : {0000, 0600}) {
    const std::string locked = dir.file("locked-" + std::to_string(mode));
    ASSERT_EQ(::mkdir(locked.c_str(), mode), 0);
    ::chmod(locked.c_str(), mode);
    const std::string expected = "无法进入文件夹 " + locked + "：Permission denied (os error 13)";
    quarrow_test::expect_as_nobody(
        [&] {
          auto picked = pick_workspace_folder(locked);
          return picked ? std::string("accepted") : picked.error();
        },
        expected);
    ::chmod(locked.c_str(), 0700);
  }
}

// The real chooser: quarrow-invoke opens it on a private X server; xdotool
// types a path into its location field, or presses Escape.
TEST(Pickers, TheToolkitChooserUnderXvfb) {
  const auto xvfb_path = quarrow::process::find_executable_in_path("Xvfb");
  const auto xdotool_path = quarrow::process::find_executable_in_path("xdotool");
  if (!xvfb_path || !xdotool_path)
    GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/setup installs them)";
  quarrow_test::Xvfb server(*xvfb_path);
  ASSERT_TRUE(server.ok()) << server.error();
  const std::string display = server.display();

  quarrow_test::QuarrowInvoke invoke;
  invoke.env()["DISPLAY"] = display;
  invoke.env()["GTK_USE_PORTAL"] = "0";
  const std::string png = invoke.project_dir() + "/Shot.PNG";
  quarrow_test::write_file(png, kPngBytes);
  quarrow_test::TempDir scratch;
  auto xdotool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), *xdotool_path);
    return quarrow_test::run_child(args, {{"DISPLAY", display}}, scratch.path());
  };
  // A loaded machine may take long to show the chooser or to take keys; every
  // wait below ends at this limit, and then the X server goes, and the waiting
  // call with it.
  constexpr auto kLimit = std::chrono::seconds(90);
  // Waits for the chooser (the program's own name, no title) and focuses it.
  // A call that already answered shows no chooser: its answer says why.
  auto focus_chooser = [&](std::future<quarrow_test::ChildRun>& call) {
    std::string window;
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (window.empty() && std::chrono::steady_clock::now() < deadline) {
      if (call.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return;
      const auto found = xdotool({"search", "--onlyvisible", "--name", "^quarrow$"});
      if (found.exit_code == 0) window = found.out.substr(0, found.out.find('\n'));
      if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (window.empty() || xdotool({"windowfocus", "--sync", window}).exit_code != 0) {
      ADD_FAILURE() << "no chooser; the X server's log:\n" << server.log();
      server.stop();
    }
  };
  // Repeats `keys` until the call answers: keys sent before the chooser takes
  // them are lost, and sending them again does no harm.
  auto until_answered = [&](std::future<quarrow_test::ChildRun>& call, std::chrono::milliseconds every,
                            const std::function<void()>& keys) {
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (call.wait_for(every) != std::future_status::ready) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the chooser did not answer";
        server.stop();
        break;
      }
      keys();
    }
    return call.get();
  };

  auto typed = std::async(std::launch::async, [&] { return invoke.call("pick_chat_attachments", "{}"); });
  focus_chooser(typed);
  const auto picked = until_answered(typed, std::chrono::seconds(2), [&] {
    xdotool({"key", "--clearmodifiers", "ctrl+l"});
    xdotool({"key", "--clearmodifiers", "ctrl+a"});
    xdotool({"type", "--delay", "20", png});
    xdotool({"key", "Return"});
  });
  ASSERT_EQ(picked.exit_code, 0) << picked.err;
  EXPECT_EQ(picked.out,
            R"([{"fileName":"Shot.PNG","path":")" + png + R"(","previewSource":")" + kPngPreview + "\"}]\n");

  for (const char* command : {"pick_chat_attachments", "pick_workspace_folder"}) {
    auto escaped = std::async(std::launch::async, [&] { return invoke.call(command, "{}"); });
    focus_chooser(escaped);
    const auto answer = until_answered(escaped, std::chrono::milliseconds(500), [&] {
      xdotool({"key", "Escape"});
    });
    EXPECT_EQ(answer.exit_code, 0) << answer.err;
    EXPECT_EQ(answer.out, std::string(command) == "pick_workspace_folder" ? "null\n" : "[]\n") << command;
  }
}
