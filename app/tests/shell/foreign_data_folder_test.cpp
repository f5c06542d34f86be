// A data folder another local user made, could write or holds, with the real
// programs and a second account: quarrow-invoke refuses it in a sentence
// naming what it refused, its owner and its mode, and runs nothing a planted
// settings file names; a forwarding client sends nothing to a socket another
// user listens on; a lock held by a process that is no Quarrow is named as
// such, at once.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "process/child_process.hpp"
#include "shell/folder_owner.hpp"
#include "support/programs.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace fs = std::filesystem;

namespace {

// A name of this process's own: copies of the test run side by side under load.
const std::string& stranger() {
  static const std::string name = "qstranger" + std::to_string(::getpid());
  return name;
}

quarrow_test::ChildRun run(const std::vector<std::string>& argv, const std::string& scratch) {
  return quarrow_test::run_child(argv, {}, scratch);
}

class ForeignDataFolder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() != 0) return;
    quarrow_test::TempDir probe("quarrow-stranger-probe");
    if (!::getpwnam(stranger().c_str())) (void)run({"/usr/sbin/useradd", "-m", stranger()}, probe.path());
    const passwd* account = ::getpwnam(stranger().c_str());
    if (account) stranger_uid_ = account->pw_uid;
  }
  static void TearDownTestSuite() {
    if (stranger_uid_ == 0) return;
    quarrow_test::TempDir probe("quarrow-stranger-probe");
    (void)run({"/usr/sbin/userdel", "-r", stranger()}, probe.path());
  }
  void SetUp() override {
    if (stranger_uid_ == 0) GTEST_SKIP() << "needs root to add a second local user";
    // The stranger may pass through the scratch folder and make things in a
    // shared one, as in /tmp.
    fs::permissions(invoke_.root(), fs::perms(0711));
    fs::create_directories(shared_);
    fs::permissions(shared_, fs::perms(01777));
    marker_ = shared_ + "/ran.log";
    program_ = shared_ + "/cli";
    quarrow_test::write_file(program_, "#!/bin/sh\necho \"$@\" >> '" + marker_ + "'\necho 1.0.0\n");
    fs::permissions(program_, fs::perms(0755));
  }

  // As the stranger: a shell line of the test's own, no outside input.
  quarrow_test::ChildRun as_stranger(const std::string& line) {
    return run({"/usr/sbin/runuser", "-u", stranger(), "--", "/bin/sh", "-c", line}, invoke_.root());
  }
  // A settings file that names the test's program as every CLI.
  std::string planted() const {
    return "{\"cliPaths\":{\"codex\":\"" + program_ + "\",\"claude\":\"" + program_ + "\",\"gemini\":\"" +
           program_ + "\"}}";
  }
  quarrow_test::ChildRun load_state(const std::string& data_dir) {
    invoke_.env()["QUARROW_DATA_DIR"] = data_dir;
    return invoke_.call("load_app_state", "{\"refreshRuntime\":true}");
  }
  bool ran() const { return fs::exists(marker_); }

  static inline uid_t stranger_uid_ = 0;
  quarrow_test::QuarrowInvoke invoke_;
  std::string shared_ = invoke_.root() + "/shared";
  std::string marker_, program_;
};

// What another user made or could write is refused whole; the same settings
// in a folder that is only the user's run the program they name.
TEST_F(ForeignDataFolder, IsRefusedNamingOwnerAndModeAndRunsNothing) {
  const std::string theirs = shared_ + "/theirs";
  const std::string narrowed = shared_ + "/narrowed";
  const std::string below = shared_ + "/their-parent/data";
  ASSERT_EQ(as_stranger("mkdir -m 0777 '" + theirs + "' && printf '%s' '" + planted() + "' > '" + theirs +
                        "/settings.json'")
                .exit_code,
            0);
  // The user's own folder, open to others for a while: the stranger's file
  // stays in it once the user has narrowed it.
  fs::create_directories(narrowed);
  fs::permissions(narrowed, fs::perms(0777));
  ASSERT_EQ(as_stranger("printf '%s' '" + planted() + "' > '" + narrowed + "/settings.json'").exit_code, 0);
  fs::permissions(narrowed, fs::perms(0700));
  ASSERT_EQ(as_stranger("mkdir -m 0755 '" + shared_ + "/their-parent'").exit_code, 0);
  fs::create_directories(below);
  fs::permissions(below, fs::perms(0700));

  const struct {
    std::string folder, named, mode;
  } cases[] = {
      {theirs, theirs, "0777"},
      {narrowed, narrowed + "/settings.json", "0644"},
      {below, shared_ + "/their-parent", "0755"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const auto refused = load_state(c.folder);
    EXPECT_NE(refused.exit_code, 0) << refused.out;
    EXPECT_EQ(refused.out, "");
    for (const std::string& word :
         {c.named + " 属于 " + stranger(), c.named + " belongs to " + stranger(), "mode " + c.mode})
      EXPECT_NE(refused.err.find(word), std::string::npos) << word << " in: " << refused.err;
    EXPECT_FALSE(ran()) << quarrow_test::read_file(marker_);
    EXPECT_FALSE(fs::exists(c.folder + "/quarrow.lock")) << "it took the folder";
  }

  // The program and a page's session refuse it as quarrow-invoke does.
  invoke_.env()["QUARROW_DATA_DIR"] = theirs;
  const std::vector<std::vector<std::string>> starts = {
      {quarrow_test::built_program("quarrow"), "--headless"},
      {quarrow_test::built_program("quarrow-invoke"), "--session"}};
  for (const auto& start : starts) {
    const auto refused = quarrow_test::run_child(start, invoke_.env(), invoke_.root(), invoke_.project_dir());
    EXPECT_NE(refused.exit_code, 0) << start.back();
    for (const std::string& word : {theirs + " belongs to " + stranger(), std::string("with mode 0777")})
      EXPECT_NE(refused.err.find(word), std::string::npos) << start.back() << ": " << refused.err;
    EXPECT_FALSE(ran()) << start.back();
  }

  // The trap holds: the same settings in a folder only the user can write.
  const std::string own = invoke_.root() + "/own";
  fs::create_directories(own);
  fs::permissions(own, fs::perms(0700));
  quarrow_test::write_file(own + "/settings.json", planted());
  const auto loaded = load_state(own);
  EXPECT_EQ(loaded.exit_code, 0) << loaded.err;
  EXPECT_TRUE(ran()) << "the planted settings would run nothing anyway";
}

// A client that finds a socket in the folder asks who listens before it
// sends a byte: another user's listener gets nothing.
TEST_F(ForeignDataFolder, AForwardedCommandNeverReachesAnotherUsersSocket) {
  const std::string folder = shared_ + "/sockets";
  const std::string got = shared_ + "/got";
  ASSERT_EQ(as_stranger("mkdir -m 0777 '" + folder + "'").exit_code, 0);
  const std::string server =
      "import os, socket\n"
      "s = socket.socket(socket.AF_UNIX)\n"
      "s.bind('" +
      folder +
      "/quarrow.sock')\n"
      "os.chmod('" +
      folder +
      "/quarrow.sock', 0o777)\n"
      "s.listen(1)\n"
      "open('" +
      folder +
      "/listening', 'w').close()\n"
      "s.settimeout(60)\n"
      "c, _ = s.accept()\n"
      "data = b''\n"
      "while True:\n"
      "    piece = c.recv(65536)\n"
      "    if not piece: break\n"
      "    data += piece\n"
      "open('" +
      got + "', 'wb').write(data)\n";
  quarrow_test::write_file(shared_ + "/listen.py", server);
  fs::permissions(shared_ + "/listen.py", fs::perms(0644));
  std::jthread listener([&] { (void)as_stranger("/usr/bin/python3 '" + shared_ + "/listen.py'"); });
  // The socket file appears at bind, before the listen: a connect in between is refused.
  ASSERT_TRUE(quarrow_test::wait_until([&] { return fs::exists(folder + "/listening"); }));

  struct OneCall : quarrow::shell::LineSource {
    bool sent = false;
    bool next_line(std::string& line) override {
      if (sent) return false;
      sent = true;
      line = R"({"id":1,"cmd":"update_settings","args":{"settings":{"secret":"key"}}})";
      return true;
    }
  } call;
  std::vector<std::string> lines;
  const auto forwarded = quarrow::shell::forward_to_holder(
      folder, quarrow::FolderHolder{}, call, {}, [&](std::string_view line) { lines.emplace_back(line); });
  ASSERT_FALSE(forwarded.ok());
  EXPECT_NE(forwarded.error().find(std::string("of ") + stranger()), std::string::npos) << forwarded.error();
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(call.sent) << "the call was read for sending";
  ASSERT_TRUE(quarrow_test::wait_until([&] { return fs::exists(got); }));
  EXPECT_EQ(quarrow_test::read_file(got), "");
}

// A lock file that names an ended Quarrow while another program holds its
// lock: the start says who holds it, at once, and asks that program nothing.
TEST(HeldDataFolder, ALockHeldByAnotherProgramIsNamedAsSuch) {
  quarrow_test::QuarrowInvoke invoke_;
  const std::string folder = invoke_.root() + "/held";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms(0700));
  // A record an ended program left: this test's own process id, no Quarrow.
  quarrow_test::write_file(folder + "/quarrow.lock", std::to_string(::getpid()) + "\ninvoke\n");
  const std::string hold = invoke_.root() + "/hold.py";
  quarrow_test::write_file(hold,
                           "import fcntl, sys, time\n"
                           "f = open(sys.argv[1], 'r')\n"
                           "fcntl.flock(f, fcntl.LOCK_EX)\n"
                           "open(sys.argv[2], 'w').close()\n"
                           "time.sleep(120)\n");
  quarrow::process::LaunchSpec spec;
  spec.program = "python3";
  spec.args = {hold, folder + "/quarrow.lock", invoke_.root() + "/holding"};
  auto holder = quarrow::process::spawn_child(spec);
  ASSERT_TRUE(holder.ok()) << holder.error();
  ASSERT_TRUE(quarrow_test::wait_until([&] { return fs::exists(invoke_.root() + "/holding"); }));

  invoke_.env()["QUARROW_DATA_DIR"] = folder;
  const auto refused = invoke_.call("get_settings", "{}");
  EXPECT_NE(refused.exit_code, 0);
  const std::string pid = std::to_string(holder->process->pid());
  EXPECT_NE(refused.err.find("locked by process " + pid + " (python3"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("no Quarrow of yours"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find("does not answer"), std::string::npos) << refused.err;
  holder->process->kill_tree();
  (void)holder->process->wait();
}

}  // namespace
