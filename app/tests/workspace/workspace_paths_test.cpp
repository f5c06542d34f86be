#include "workspace/workspace_paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/path_text.hpp"
#include "platform/utf8_text.hpp"
#include "support/temp_dir.hpp"
#include "support/walk_fixture.hpp"

namespace quarrow::workspace {
namespace {

using quarrow_test::make_tree;
using quarrow_test::TempDir;

// A root "app" beside a sibling "app2" and a folder outside both.
struct Workspace {
  Workspace() {
    make_tree(top.path(), {{"app/src/a.txt", "a"},
                           {"app/top.txt", "t"},
                           {"app2/secret.txt", "s"},
                           {"outside/secret.txt", "s"},
                           {"app/out", "->../outside"},
                           {"app/secret_link", "->../outside/secret.txt"},
                           {"app/inner_link", "->src/a.txt"},
                           {"app/file_root", "x"}});
    root = top.file("app");
  }
  TempDir top;
  std::string root;
};

TEST(WorkspacePaths, RequestPathsResolveInsideTheRootOrFail) {
  Workspace w;
  const std::string base = std::filesystem::canonical(w.root).string();
  const std::string no_such = "No such file or directory (os error 2)";
  struct Case {
    std::string request;
    std::string target;  // below the root; empty when the call fails
    std::string error = {};
  };
  const Case cases[] = {
      {"", "", "Path cannot be empty."},
      {" \t\u3000 ", " \t\u3000 "},  // blanks are a name like any other
      {"///", "", "Path cannot be empty."},
      {"\\\\\\", "\\\\\\"},  // a "\\" is a character of a name, never a separator
      {"src/a.txt", "src/a.txt"},
      {"src\\a.txt", "src\\a.txt"},
      {"//src//", "src"},
      {"//src/a.txt//", "", kNotAFolderMessage},  // a folder's path names no file
      {"\\src\\a.txt\\", "\\src\\a.txt\\"},
      {path_for_page("src/b\xff.txt"), "src/b\xff.txt"},  // the page's form names the bytes
      {"  src/a.txt\u00a0", "", "Unable to resolve parent directory: " + no_such},  // nothing trimmed
      {"src/a.txt ", "src/a.txt "},
      {"src/a.txt\t", "src/a.txt\t"},
      {"src/a.txt.", "src/a.txt."},
      {"src/A.txt", "src/A.txt"},
      {"src/e\u0301.txt", "src/e\u0301.txt"},
      {"src//a.txt", "src/a.txt"},
      {"./src/./a.txt", "src/a.txt"},
      {"src/../top.txt", "top.txt"},
      {"new.txt", "new.txt"},  // need not exist
      {"src/new/x.txt", "", "Unable to resolve parent directory: " + no_such},
      {".", "", kOutsideRootMessage},
      {"src/..", "", kOutsideRootMessage},
      {"..", "", kOutsideRootMessage},
      {"../top.txt", "", kOutsideRootMessage},
      {"../app/top.txt", "top.txt"},  // back in through the root's own name
      {"../app2/secret.txt", "", kOutsideRootMessage},
      {"out/secret.txt", "", kOutsideRootMessage},  // a link as parent
      {"out", "out"},                               // a link as last segment
      {"secret_link", "secret_link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("request '" + c.request + "'");
    auto resolved = resolve_workspace_path(w.root, c.request);
    if (c.error.empty()) {
      ASSERT_TRUE(resolved) << resolved.error();
      EXPECT_EQ(resolved->canonical_root, base);
      EXPECT_EQ(resolved->place(), base + "/" + c.target);
      EXPECT_EQ(resolved->relative(), c.target);
    } else {
      ASSERT_FALSE(resolved);
      EXPECT_EQ(resolved.error(), c.error);
    }
  }
}

TEST(WorkspacePaths, TheRootIsTestedBeforeTheRequest) {
  Workspace w;
  for (const std::string& root : {w.top.file("missing"), w.root + "/file_root", std::string()}) {
    for (const char* request : {"", "top.txt"}) {
      auto resolved = resolve_workspace_path(root, request);
      ASSERT_FALSE(resolved);
      EXPECT_EQ(resolved.error(), "Workspace root does not exist.") << root;
    }
  }
  // A root linked from elsewhere is used in its canonical form.
  std::filesystem::create_directory_symlink(w.root, w.top.file("via"));
  auto resolved = resolve_workspace_path(w.top.file("via"), "top.txt");
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(resolved->place(), std::filesystem::canonical(w.root).string() + "/top.txt");
  // Climbing out of a top-level root reaches "/", which has no parent.
  auto top = resolve_workspace_path("/tmp", "..");
  ASSERT_FALSE(top);
  EXPECT_EQ(top.error(), "Invalid workspace path.");
}

TEST(WorkspacePaths, LinksAreFollowedOnlyInsideTheRoot) {
  Workspace w;
  auto followed = [&](const std::string& request) -> Expected<std::string> {
    auto resolved = resolve_workspace_path(w.root, request);
    EXPECT_TRUE(resolved) << resolved.error();
    auto target = through_link(*resolved);
    if (!target) return Error{target.error()};
    return target->place();
  };
  auto inner = followed("inner_link");
  ASSERT_TRUE(inner) << inner.error();
  EXPECT_EQ(*inner, std::filesystem::canonical(w.root + "/src/a.txt").string());
  for (const char* request : {"secret_link", "out"}) {
    auto refused = followed(request);
    ASSERT_FALSE(refused) << request;
    EXPECT_EQ(refused.error(), kOutsideRootMessage);
  }
  // No link: the item itself.
  EXPECT_EQ(followed("new.txt").value_or(""), std::filesystem::canonical(w.root).string() + "/new.txt");
}

// What was checked is what is acted on: the held folder stays the one the
// checks resolved when its name is taken by a link to elsewhere.
TEST(WorkspacePaths, AResolvedItemIsActedOnThroughItsHeldFolder) {
  Workspace w;
  auto item = resolve_workspace_path(w.root, "src/a.txt");
  ASSERT_TRUE(item) << item.error();
  std::filesystem::rename(w.root + "/src", w.root + "/src-moved");
  std::filesystem::create_directory_symlink(w.top.file("outside"), w.root + "/src");
  quarrow_test::write_file(w.top.file("outside/a.txt"), "outside");
  auto file = open_workspace_item(*item);
  ASSERT_TRUE(file) << file.error();
  auto bytes = read_outside_file(*file, 64);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*bytes, "a");
  // Resolved again, the name now leads out and is refused.
  auto again = resolve_workspace_path(w.root, "src/a.txt");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), kOutsideRootMessage);
}

TEST(WorkspacePaths, IgnoredNamesCompareAfterAsciiLowerCasing) {
  for (const char* name : {".git", ".vs", ".idea", ".vscode", ".next", ".turbo", "node_modules", "target",
                           "dist", "build", "binaries", "deriveddatacache", "intermediate", "saved",
                           "NODE_MODULES", "Node_Modules", "DerivedDataCache", "BUILD", ".Git"})
    EXPECT_TRUE(is_ignored_directory_name(name)) << name;
  // The last: a capital that only full Unicode lower-casing turns into "i".
  for (const char* name : {"builds", "xbuild", " dist", "dist ", "node-modules", "", "git", "SAVE",
                           "intermediates", "\u0130ntermediate"})
    EXPECT_FALSE(is_ignored_directory_name(name)) << name;
}

TEST(WorkspacePaths, WalkedPathsBelowTheRoot) {
  EXPECT_EQ(workspace_relative_path("/w/app", "/w/app"), "");
  EXPECT_EQ(workspace_relative_path("/w/app", "/w/app/src"), "src");
  EXPECT_EQ(workspace_relative_path("/w/app", "/w/app/src/main"), "src/main");
  EXPECT_EQ(workspace_relative_path("/w/app", "/w/app2/x"), "x");  // not below: its own name
  EXPECT_EQ(workspace_relative_path("/", "/etc/hosts"), "etc/hosts");
  // Shown with U+FFFD, in a form that gives the bytes back.
  for (const std::string raw : {"bad\xff/a\\b", "a//b\\c\xc3"}) {
    const std::string shown = path_to_forward_slashes(raw);
    EXPECT_TRUE(is_valid_utf8(shown));
    EXPECT_NE(shown.find("\uFFFD"), std::string::npos);
    EXPECT_EQ(path_from_page(shown), raw);
  }
  EXPECT_EQ(workspace_relative_path("/w/app", "/w/app/bad\xff/a\\b"), path_for_page("bad\xff/a\\b"));
}

}  // namespace
}  // namespace quarrow::workspace
