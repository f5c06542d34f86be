// Nothing is started outside the folder it was meant for: a child or a shell
// whose folder cannot be entered does not start, and the error names the
// folder and the system's reason.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "console_test_support.hpp"
#include "platform/folder_access.hpp"
#include "platform/recording_event_sink.hpp"
#include "process/child_process.hpp"
#include "process/pty_session.hpp"
#include "support/as_nobody.hpp"
#include "support/temp_dir.hpp"

using namespace quarrow::process;
using quarrow::folder_entry_failure;

namespace {

// Every way to start in `folder` refuses with `expected`; "" when all did.
std::string refusals(const std::string& folder, const std::string& expected) {
  std::string wrong;
  auto want = [&](const char* door, const quarrow::Status& got) {
    if (got.ok()) {
      wrong += std::string(door) + " started; ";
    } else if (got.error() != expected) {
      wrong += std::string(door) + ": " + got.error() + "; ";
    }
  };
  LaunchSpec spec;
  spec.program = "/bin/pwd";
  spec.cwd = folder;
  auto child = spawn_child(spec);
  want("child", child.ok() ? quarrow::Status{} : quarrow::Status{quarrow::Error{child.error()}});
  ::setenv("SHELL", "/bin/sh", 1);
  auto sink = std::make_shared<quarrow::RecordingEventSink>();
  PtySessionRegistry registry;
  const auto status = [](quarrow::Expected<PtyAttachment> got) {
    return got.ok() ? quarrow::Status{} : quarrow::Status{quarrow::Error{got.error()}};
  };
  want("shell in the root", status(ensure_pty_session(sink, registry, quarrow::test::no_workspaces(folder),
                                                      {"root", std::nullopt, std::nullopt, 80, 24})));
  want("shell in a folder", status(ensure_pty_session(sink, registry, quarrow::test::no_workspaces("/"),
                                                      {"cwd", std::nullopt, folder, 80, 24})));
  for (const char* tab : {"root", "cwd"})
    if (write_pty_input(registry, {tab, "x"}).ok()) wrong += std::string(tab) + " registered; ";
  return wrong;
}

}  // namespace

TEST(FolderEntry, NoChildOrShellStartsWhenItsFolderCannotBeEntered) {
  quarrow_test::TempDir top("quarrow-entry");
  ::chmod(top.path().c_str(), 0755);
  quarrow_test::write_file(top.file("file.txt"), "x");
  const struct {
    std::string folder;
    int error;
  } cases[] = {{top.file("gone"), ENOENT}, {top.file("file.txt"), ENOTDIR}};
  for (const auto& c : cases)
    EXPECT_EQ(refusals(c.folder, folder_entry_failure(c.folder, c.error)), "") << c.folder;

  // Folders of mode 000 and 0600 can neither be listed nor entered; as root
  // every folder can, so that part runs as "nobody".
  for (const mode_t mode : {0000, 0600}) {
    const std::string locked = top.file("locked-" + std::to_string(mode));
    ASSERT_EQ(::mkdir(locked.c_str(), mode), 0);
    ::chmod(locked.c_str(), mode);
    const std::string expected = folder_entry_failure(locked, EACCES);
    quarrow_test::expect_as_nobody([&] { return refusals(locked, expected); }, "");
    ::chmod(locked.c_str(), 0700);
  }
}
