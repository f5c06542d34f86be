// Saves, listings and trash through the command table in a real program, on
// names the page could mistake for others and on a tree another process
// changes under the save.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "peers/invoke_session.hpp"
#include "platform/content_hash.hpp"
#include "platform/path_text.hpp"
#include "process/child_process.hpp"
#include "process/jsonrpc.hpp"
#include "records/record_kit.hpp"
#include "support/odd_name_rows.hpp"
#include "support/programs.hpp"
#include "support/temp_dir.hpp"
#include "workspace/workspace_tree.hpp"

namespace quarrow::workspace {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using quarrow_test::folder_names;
using quarrow_test::QuarrowInvoke;
using quarrow_test::read_file;
using quarrow_test::TempDir;
using quarrow_test::write_file;

// A save over the version `base` names (none: a new file).
Json save_args(const std::string& root, const std::string& path, const std::string& content,
               const std::optional<std::string>& base = std::nullopt) {
  Json args = {{"projectRoot", root}, {"relativePath", path}, {"content", content}, {"baseVersion", nullptr}};
  if (base) args["baseVersion"] = *base;
  return args;
}

std::string version_on_disk(const std::string& path) { return content_version(read_file(path)); }

TEST(WorkspaceWritesInvoke, NamesOutsideUtf8AreListedApartAndActedOnAsThemselves) {
  TempDir top("quarrow-odd-names");
  const std::string root = fs::canonical(top.path()).string();
  write_file(root + "/" + quarrow_test::kNamesShownAlike[0], "ff");
  write_file(root + "/" + quarrow_test::kNamesShownAlike[1], "fe");
  QuarrowInvoke invoke;
  quarrow_test::peers::InvokeSession session(invoke.env(), root);

  const Json listed = session.call("list_workspace_entries", {{"projectRoot", root}});
  ASSERT_TRUE(listed.contains("result")) << listed.dump();
  std::vector<std::string> rows;
  for (const auto& entry : listed["result"]) rows.push_back(entry["path"]);
  auto path_of_content = quarrow_test::rows_by_content(rows, [&](const std::string& path) {
    const Json read =
        session.call("read_workspace_preview_file", {{"projectRoot", root}, {"relativePath", path}});
    EXPECT_TRUE(read.contains("result")) << read.dump();
    return read.value("result", Json::object()).value("content", std::string());
  });
  ASSERT_EQ(path_of_content.size(), 2u) << "two names, two rows: " << listed.dump();

  // The index and the name search give the same handles as the listing.
  const Json index = session.call("get_workspace_file_index", {{"projectRoot", root}});
  const Json hits = session.call("search_workspace_files", {{"projectRoot", root}, {"query", "a"}});
  for (const auto& [content, path] : path_of_content) {
    EXPECT_NE(index.dump().find(Json(path).dump()), std::string::npos) << index.dump();
    EXPECT_NE(hits.dump().find(Json(path).dump()), std::string::npos) << hits.dump();
  }

  const Json saved = session.call("write_workspace_preview_file",
                                  save_args(root, path_of_content["ff"], "new", content_version("ff")));
  ASSERT_TRUE(saved.contains("result")) << saved.dump();
  EXPECT_EQ(read_file(root + "/a\xff.txt"), "new");
  EXPECT_EQ(read_file(root + "/a\xfe.txt"), "fe");

  const Json trashed =
      session.call("trash_workspace_item", {{"projectRoot", root}, {"relativePath", path_of_content["fe"]}});
  ASSERT_TRUE(trashed.contains("result")) << trashed.dump();
  EXPECT_EQ(folder_names(root), std::vector<std::string>{"a\xff.txt"});
  EXPECT_TRUE(fs::exists(invoke.xdg_data_home() + "/Trash/files/a\xfe.txt"));
}

// The answer's text as the page reads it: unpaged as it always was, a page the
// run of it its offset and limit name.
TEST(WorkspaceWritesInvoke, ListingsAreAnsweredInThePagesAsked) {
  TempDir top("quarrow-listing-pages");
  const std::string root = fs::canonical(top.path()).string();
  fs::create_directory(root + "/b");
  write_file(root + "/b/x", "");
  write_file(root + "/a.txt", "");
  write_file(root + "/C.md", "");
  fs::create_directory(root + "/d");
  QuarrowInvoke invoke;
  const std::string b = R"({"name":"b","path":"b","kind":"directory","hasChildren":true})";
  const std::string d = R"({"name":"d","path":"d","kind":"directory","hasChildren":false})";
  const std::string a = R"({"name":"a.txt","path":"a.txt","kind":"file","hasChildren":false})";
  const std::string c = R"({"name":"C.md","path":"C.md","kind":"file","hasChildren":false})";
  const struct {
    Json args;
    std::string answer;
  } cases[] = {
      {Json::object(), "[" + b + "," + d + "," + a + "," + c + "]"},
      {{{"offset", nullptr}, {"limit", nullptr}}, "[" + b + "," + d + "," + a + "," + c + "]"},
      {{{"limit", 2}}, "[" + b + "," + d + "]"},
      {{{"offset", 1}, {"limit", 2}}, "[" + d + "," + a + "]"},
      {{{"offset", 3}}, "[" + c + "]"},
      {{{"offset", 2}, {"limit", 9}}, "[" + a + "," + c + "]"},
      {{{"offset", 4}, {"limit", 2}}, "[]"},
      {{{"offset", 0}, {"limit", 0}}, "[]"},
  };
  for (const auto& each : cases) {
    Json args = each.args;
    args["projectRoot"] = root;
    auto run = invoke.call("list_workspace_entries", args.dump());
    EXPECT_EQ(run.exit_code, 0) << args.dump() << ": " << run.err;
    EXPECT_EQ(run.out, each.answer + "\n") << args.dump();
  }
  auto negative = invoke.call("list_workspace_entries", Json{{"projectRoot", root}, {"offset", -1}}.dump());
  EXPECT_NE(negative.exit_code, 0) << negative.out;

  // Names that are written escaped or replaced, in a folder whose own name is:
  // the command's text is the records' text.
  const std::string odd = "q\"b\\s\x01\xff";
  fs::create_directories(root + "/" + odd + "/In\tner");
  write_file(root + "/" + odd + "/In\tner/x", "");
  write_file(root + "/" + odd + "/" + odd + ".txt", "");
  write_file(root + "/" + odd + "/\xc3\xa9t\xc3\xa9", "");
  write_file(root + "/" + odd + "/Plain", "");
  auto expected = list_local_workspace_entries(root, path_for_page(odd));
  ASSERT_TRUE(expected) << expected.error();
  ASSERT_EQ(expected->size(), 4u);
  auto run = invoke.call("list_workspace_entries",
                         Json{{"projectRoot", root}, {"relativePath", path_for_page(odd)}}.dump());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, records::to_json_compact(*expected) + "\n");
}

TEST(WorkspaceWritesInvoke, SavesAgainstAFolderFlippingToALinkStayInsideTheRoot) {
  TempDir top("quarrow-flip");
  const std::string base = fs::canonical(top.path()).string();
  const std::string root = base + "/root";
  const std::string outside = base + "/outside";
  fs::create_directories(root + "/sub");
  fs::create_directories(outside);
  fs::create_symlink(outside, root + "/flip");

  QuarrowInvoke invoke;
  quarrow_test::peers::InvokeSession session(invoke.env(), root);
  // Swaps the folder and a link out of the root, one exchange at a time, so
  // "sub" is now the folder, now the link. After each run of exchanges it
  // leaves "sub" the folder until another save went through: on a busy
  // machine every save could otherwise meet a flip.
  std::atomic<bool> stop{false};
  std::atomic<long> flips{0};
  std::jthread flipper([&] {
    const auto exchange = [&] {
      if (::renameat2(AT_FDCWD, (root + "/sub").c_str(), AT_FDCWD, (root + "/flip").c_str(),
                      RENAME_EXCHANGE) == 0)
        ++flips;
    };
    std::size_t after = 0;
    while (!stop) {
      for (int i = 0; i < 64 && !stop; ++i) exchange();
      while (!stop && fs::is_symlink(root + "/sub")) exchange();
      std::optional<std::size_t> saved;
      const auto went_through = [](const Json& line) { return line.contains("result"); };
      while (!stop && !(saved = session.wait_line(went_through, std::chrono::milliseconds(100), after))) {
      }
      if (saved) after = *saved + 1;
    }
  });

  constexpr int kSaves = 2000;
  std::vector<int> ids;
  for (int i = 0; i < kSaves; ++i)
    ids.push_back(
        session.send("write_workspace_preview_file", save_args(root, "sub/x-" + std::to_string(i), "x")));
  int saved = 0;
  for (const int id : ids) {
    const auto answer = session.answer(id);
    ASSERT_TRUE(answer) << session.errors();
    if (answer->contains("result")) ++saved;
  }
  stop = true;
  flipper.join();
  session.close();

  EXPECT_GT(flips.load(), 0);
  EXPECT_GT(saved, 0) << "saves that met the folder went through";
  EXPECT_TRUE(fs::is_empty(outside)) << "a save left the root: " << *fs::directory_iterator(outside);
  for (const std::string folder : {root + "/sub", root + "/flip"}) {
    const std::string real = fs::is_symlink(folder) ? outside : folder;
    for (const auto& name : folder_names(real))
      EXPECT_EQ(name.rfind("x-", 0), 0u) << "left behind in " << folder;
  }
}

// Starts a session, makes sure its core is up, sends a save of `content` and
// kills the program `delay` later.
void kill_during_save(QuarrowInvoke& invoke, const std::string& root, const std::string& content,
                      std::chrono::microseconds delay) {
  process::LaunchSpec spec;
  spec.program = quarrow_test::built_program("quarrow-invoke");
  spec.args = {"--session"};
  spec.cwd = root;
  spec.env = invoke.env();
  spec.stdin_mode = process::Stdio::Pipe;
  spec.stdout_mode = process::Stdio::Pipe;
  spec.stderr_mode = process::Stdio::Null;
  auto child = process::spawn_child(spec);
  ASSERT_TRUE(child) << child.error();
  const std::string ping =
      Json{{"id", 1}, {"cmd", "list_workspace_entries"}, {"args", {{"projectRoot", root}}}}.dump();
  ASSERT_TRUE(write_all(child->stdin_fd.get(), ping + "\n"));
  char c = 0;
  pollfd ready{child->stdout_fd.get(), POLLIN, 0};
  while (::poll(&ready, 1, 60'000) == 1 && ::read(child->stdout_fd.get(), &c, 1) == 1 && c != '\n') {
  }
  ASSERT_EQ(c, '\n') << "the core answered";
  const std::string save =
      Json{{"id", 2},
           {"cmd", "write_workspace_preview_file"},
           {"args", save_args(root, "big.txt", content, version_on_disk(root + "/big.txt"))}}
          .dump();
  std::jthread writer([&] { (void)write_all(child->stdin_fd.get(), save + "\n"); });
  std::this_thread::sleep_for(delay);
  child->process->signal_group(SIGKILL);
  (void)child->process->wait();
  writer.join();
}

TEST(WorkspaceWritesInvoke, KilledSavesLeaveNoTemporaryFile) {
  TempDir top("quarrow-killed-saves");
  const std::string root = fs::canonical(top.path()).string();
  const std::string old_text(2 << 20, 'o');
  write_file(root + "/big.txt", old_text);
  const std::string new_text(2 << 20, 'n');
  QuarrowInvoke invoke;
  // A write to a killed program's input fails instead of ending the test.
  ::signal(SIGPIPE, SIG_IGN);

  // How long one save takes here, from the command to its answer, so the
  // kills spread over it.
  std::chrono::microseconds save_time{};
  {
    quarrow_test::peers::InvokeSession session(invoke.env(), root);
    (void)session.call("list_workspace_entries", {{"projectRoot", root}});
    const auto started = std::chrono::steady_clock::now();
    const Json saved = session.call("write_workspace_preview_file",
                                    save_args(root, "big.txt", new_text, content_version(old_text)));
    ASSERT_TRUE(saved.contains("result")) << saved.dump();
    save_time =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  }
  write_file(root + "/big.txt", old_text);

  std::mt19937 random(95);
  std::uniform_int_distribution<long> spread(0, save_time.count() * 3 / 2);
  for (int i = 0; i < 170; ++i)
    kill_during_save(invoke, root, new_text, std::chrono::microseconds(spread(random)));

  EXPECT_EQ(folder_names(root), std::vector<std::string>{"big.txt"});
  const std::string now = read_file(root + "/big.txt");
  EXPECT_TRUE(now == old_text || now == new_text) << "a save is whole or not there";
}

}  // namespace
}  // namespace quarrow::workspace

namespace quarrow::workspace {
namespace {

// A folder of 100,000 files on tmpfs trashed into a trash on another file system: the copy
// goes entry by entry as long as it takes, and the call answers with its outcome, the folder
// whole in the trash and gone from the workspace.
TEST(WorkspaceWritesInvoke, AHundredThousandFilesTrashedAcrossFileSystemsAnswerTheirOutcome) {
  QuarrowInvoke invoke;
  struct stat shm {
  }, trash_side{};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(invoke.xdg_data_home().c_str(), &trash_side) != 0 ||
      shm.st_dev == trash_side.st_dev)
    GTEST_SKIP() << "no tmpfs apart from the trash's file system";
  std::string made = "/dev/shm/quarrow-trash-across-XXXXXX";
  ASSERT_NE(::mkdtemp(made.data()), nullptr);
  struct Removed {
    std::string path;
    ~Removed() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } removed{made};
  const std::string root = made;
  constexpr int kFiles = 100'000;
  fs::create_directory(root + "/big");
  for (int i = 0; i < kFiles; ++i) {
    FILE* f = ::fopen((root + "/big/f" + std::to_string(i)).c_str(), "w");
    ASSERT_NE(f, nullptr);
    ::fclose(f);
  }
  const auto ran =
      invoke.call("trash_workspace_item", Json{{"projectRoot", root}, {"relativePath", "big"}}.dump());
  ASSERT_EQ(ran.exit_code, 0) << ran.out << ran.err;
  EXPECT_FALSE(fs::exists(root + "/big"));
  std::size_t kept = 0;
  for (const auto& entry : fs::directory_iterator(invoke.xdg_data_home() + "/Trash/files"))
    for ([[maybe_unused]] const auto& file : fs::directory_iterator(entry.path())) ++kept;
  EXPECT_EQ(kept, static_cast<std::size_t>(kFiles));
}

}  // namespace
}  // namespace quarrow::workspace
