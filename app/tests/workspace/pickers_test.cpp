// The folder and attachment pickers: what is made of the picked items, and
// the toolkit's own chooser under Xvfb, driven by xdotool.

#include "workspace/pickers.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <thread>

#include "process/child_process.hpp"
#include "support/programs.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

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

  EXPECT_EQ(pick_workspace_folder().error(), "No display is available for file dialogs.");
  EXPECT_EQ(pick_chat_attachments().error(), "No display is available for file dialogs.");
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

// The real chooser: quarrow-invoke opens it on a private X server; xdotool
// types a path into its location field, or presses Escape.
TEST(Pickers, TheToolkitChooserUnderXvfb) {
  if (!quarrow::process::find_executable_in_path("Xvfb") ||
      !quarrow::process::find_executable_in_path("xdotool"))
    GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/setup installs them)";
  const int number = 200 + ::getpid() % 700;
  const std::string display = ":" + std::to_string(number);
  quarrow::process::LaunchSpec xvfb;
  xvfb.program = "Xvfb";
  xvfb.args = {display, "-screen", "0", "1280x900x24", "-nolisten", "tcp"};
  auto server = quarrow::process::spawn_child(xvfb);
  ASSERT_TRUE(server.ok()) << server.error();
  struct Stop {
    quarrow::process::ProcessHandlePtr p;
    ~Stop() {
      p->kill_tree();
      (void)p->wait();
    }
  } stop{server->process};
  ASSERT_TRUE(quarrow_test::wait_until([&] {
    return std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number));
  })) << "the X server did not start";

  quarrow_test::QuarrowInvoke invoke;
  invoke.env()["DISPLAY"] = display;
  invoke.env()["GTK_USE_PORTAL"] = "0";
  const std::string png = invoke.project_dir() + "/Shot.PNG";
  quarrow_test::write_file(png, kPngBytes);
  quarrow_test::TempDir scratch;
  const std::string xdotool_path = *quarrow::process::find_executable_in_path("xdotool");
  auto xdotool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), xdotool_path);
    return quarrow_test::run_child(args, {{"DISPLAY", display}}, scratch.path());
  };
  // Waits for the chooser (the program's own name, no title) and focuses it;
  // without one the X server goes, and the waiting call with it.
  auto focus_chooser = [&] {
    const auto found = xdotool({"search", "--sync", "--onlyvisible", "--name", "^quarrow$"});
    const std::string window = found.out.substr(0, found.out.find('\n'));
    if (found.exit_code != 0 || xdotool({"windowfocus", "--sync", window}).exit_code != 0) {
      ADD_FAILURE() << "no chooser: " << found.err;
      server->process->kill_tree();
    }
    // Mapped and focused is not yet taking keys.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  };

  auto typed = std::async(std::launch::async, [&] { return invoke.call("pick_chat_attachments", "{}"); });
  focus_chooser();
  // Keys sent before the chooser takes them are lost: again until it answers.
  for (int i = 0; i < 5 && typed.wait_for(std::chrono::seconds(2)) != std::future_status::ready; ++i) {
    xdotool({"key", "--clearmodifiers", "ctrl+l"});
    xdotool({"key", "--clearmodifiers", "ctrl+a"});
    xdotool({"type", "--delay", "20", png});
    xdotool({"key", "Return"});
  }
  const auto picked = typed.get();
  ASSERT_EQ(picked.exit_code, 0) << picked.err;
  EXPECT_EQ(picked.out,
            R"([{"fileName":"Shot.PNG","path":")" + png + R"(","previewSource":")" + kPngPreview + "\"}]\n");

  for (const char* command : {"pick_chat_attachments", "pick_workspace_folder"}) {
    auto escaped = std::async(std::launch::async, [&] { return invoke.call(command, "{}"); });
    focus_chooser();
    for (int i = 0; i < 10 && escaped.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready;
         ++i)
      xdotool({"key", "Escape"});
    const auto answer = escaped.get();
    EXPECT_EQ(answer.exit_code, 0) << answer.err;
    EXPECT_EQ(answer.out, std::string(command) == "pick_workspace_folder" ? "null\n" : "[]\n") << command;
  }
}
