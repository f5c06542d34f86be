// Handing workspaces, files and links to other programs. The editors and
// browsers are recorder scripts of those names first on the PATH; the real
// xdg-open runs with a private mimeapps.list that sends files, folders and
// https links to a recorder of its own.

#include "workspace/open_in_programs.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/programs.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/time_bound.hpp"

namespace {

using quarrow::workspace::app_launch_candidates;
using quarrow::workspace::browser_launch_candidates;
using quarrow::workspace::open_launch_label;
using quarrow::workspace::strip_wrapping_quotes;
using Names = std::vector<std::string>;

// Each test runs commands through quarrow-invoke in an environment whose programs are scripts
// written here. The scripts append to one "calls" file, and a test compares the command's answer
// and that file with what it expects.
class OpenInPrograms : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(bin());
    std::filesystem::create_directories(invoke.xdg_data_home() + "/applications");
    std::filesystem::create_directories(tmp.file("config"));
    std::filesystem::create_directories(folder());
    // The default opener succeeds without doing more than record its call; the desktop entry below
    // makes it known to xdg-open.
    recorder("opener", "exit 0");
    quarrow_test::write_file(
        invoke.xdg_data_home() + "/applications/quarrow-opener.desktop",
        "[Desktop Entry]\nType=Application\nName=Opener\nExec=" + bin() + "/opener %u\n");
    quarrow_test::write_file(tmp.file("config") + "/mimeapps.list",
                             "[Default Applications]\ntext/plain=quarrow-opener.desktop\n"
                             "inode/directory=quarrow-opener.desktop\n"
                             "x-scheme-handler/https=quarrow-opener.desktop\n");
    auto& env = invoke.env();
    // The recorders come first, so they win over installed programs of the same name; the system
    // folders stay because the scripts need sh and sleep, and xdg-open is the real one.
    env["PATH"] = bin() + ":/usr/bin:/bin";
    env["XDG_CONFIG_HOME"] = tmp.file("config");
    // xdg-open asks the MIME defaults only with a display; none is opened.
    env["DISPLAY"] = ":4711";
    // xdg-open uses these variables to pick a desktop's own opener; with no desktop named it takes
    // its generic way, which reads the MIME defaults written above.
    env["XDG_CURRENT_DESKTOP"] = std::nullopt;
    env["DESKTOP_SESSION"] = std::nullopt;
    // The private bus of scripts/test has no file manager; a desktop's own
    // bus is not used.
    if (!quarrow_test::secret_service_expected())
      env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + tmp.file("no-bus");
    quarrow_test::write_file(folder() + "/notes.txt", "notes\n");
  }

  std::string bin() const { return tmp.file("bin"); }
  std::string folder() const { return tmp.file("folder"); }

  // A program `name` that records its name and arguments, then runs `tail`.
  void recorder(const std::string& name, const std::string& tail) {
    // The shell's printf repeats its format for each argument, so `code --new-window /f` is
    // recorded as "code [--new-window] [/f]", and an argument holding blanks stays visibly one.
    // The record is written before `tail` runs, so a program that fails or kills itself has still
    // left its line.
    const std::string path = bin() + "/" + name;
    quarrow_test::write_file(path,
                             "#!/bin/sh\n{ printf '%s' \"${0##*/}\"; printf ' [%s]' \"$@\"; echo; } >> " +
                                 tmp.file("calls") + "\n" + tail + "\n");
    ::chmod(path.c_str(), 0755);
  }
  std::string calls() const {
    std::error_code ec;
    // Before the first call there is no file, which reads as the empty text that a case expecting
    // no launch compares with.
    return std::filesystem::exists(tmp.file("calls"), ec) ? quarrow_test::read_file(tmp.file("calls")) : "";
  }
  // Whether the calls come to read `expected`: a launch that outlasts the
  // command's own short wait records its call later.
  testing::AssertionResult calls_are(const std::string& expected) const {
    // The wait ends as soon as the text matches, so the 20 seconds are spent only when the calls
    // differ from what is expected.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (calls() != expected && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // Read once more after the loop, so a call recorded just before the deadline still counts and
    // the failure message shows the text that was judged.
    const std::string got = calls();
    if (got == expected) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "calls:\n" << got << "expected:\n" << expected;
  }

  // The answer: the result's JSON, or "error: " and the error text.
  std::string ask(const std::string& command, const quarrow::records::Json& args) {
    const auto run = invoke.call(command, args.dump());
    // A command that succeeds answers on standard output, one that fails on standard error.
    const std::string& text = run.exit_code == 0 ? run.out : run.err;
    // With nothing but newlines the search gives npos, and npos + 1 wraps to 0, which leaves an
    // empty text.
    const std::string trimmed = text.substr(0, text.find_last_not_of('\n') + 1);
    // Only the last line is the answer, so "a warning\nFile does not exist.\n" gives "File does
    // not exist."; with a single line rfind gives npos and the whole text is kept.
    const std::string last = trimmed.substr(trimmed.rfind('\n') + 1);
    return run.exit_code == 0 ? last : "error: " + last;
  }

  quarrow_test::TempDir tmp{"quarrow-open"};
  quarrow_test::QuarrowInvoke invoke;
};

}  // namespace

TEST(OpenLaunch, CandidatesAndLabels) {
  // Blanks go first, then one pair of equal quotes, then the blanks inside them. Quotes that do
  // not match are part of the name, and a text with nothing left counts as not given.
  EXPECT_EQ(strip_wrapping_quotes("  'Visual Studio Code'  "), "Visual Studio Code");
  EXPECT_EQ(strip_wrapping_quotes("\" zed \""), "zed");
  EXPECT_EQ(strip_wrapping_quotes("'zed\""), "'zed\"");
  EXPECT_EQ(strip_wrapping_quotes("''"), std::nullopt);
  EXPECT_EQ(strip_wrapping_quotes("  "), std::nullopt);
  EXPECT_EQ(strip_wrapping_quotes(std::nullopt), std::nullopt);

  // The candidates are in the order they are tried: the name as given comes first, then the
  // program names known for it. A name that is already the program's own is not listed twice.
  struct Case {
    const char* app;
    Names candidates;
  } cases[] = {
      {"Visual Studio Code", {"Visual Studio Code", "code", "code-insiders"}},
      {"VSCode", {"VSCode", "code", "code-insiders"}},
      {"vs code", {"vs code", "code", "code-insiders"}},
      {"code", {"code"}},
      // Program names are case-sensitive: the page's "Cursor" still reaches "cursor".
      {"Cursor", {"Cursor", "cursor"}},
      {"cursor", {"cursor"}},
      {"Ghostty", {"Ghostty", "ghostty"}},
      {"Antigravity", {"Antigravity", "antigravity"}},
      {"my-editor", {"my-editor"}},
  };
  for (const auto& c : cases) EXPECT_EQ(app_launch_candidates(c.app), c.candidates) << c.app;

  // Browser names are matched without regard to case or outer blanks and become the installed
  // programs' names. Anything unknown, such as a path, is kept with its case and inner blanks.
  EXPECT_EQ(browser_launch_candidates("Edge"), Names({"microsoft-edge-stable", "microsoft-edge"}));
  EXPECT_EQ(browser_launch_candidates("msedge"), Names({"microsoft-edge-stable", "microsoft-edge"}));
  EXPECT_EQ(browser_launch_candidates("google-chrome"),
            Names({"google-chrome-stable", "google-chrome", "chromium"}));
  EXPECT_EQ(browser_launch_candidates(" FireFox "), Names({"firefox"}));
  EXPECT_EQ(browser_launch_candidates(" /opt/My Browser/run "), Names({"/opt/My Browser/run"}));

  // When both are given the command is what gets started, so the label names it and not the app.
  EXPECT_EQ(open_launch_label("Zed", "ghostty"), "command `ghostty`");
  EXPECT_EQ(open_launch_label("Zed", std::nullopt), "app `Zed`");
  EXPECT_EQ(open_launch_label(std::nullopt, std::nullopt), "default opener");
}

TEST_F(OpenInPrograms, WorkspaceInAnAppACommandOrTheDefaultOpener) {
  recorder("code", "exit 0");
  // "Cursor" is not on the PATH but "cursor" is, and it fails: the error names the app as it was
  // asked for, while the record shows the program that ran.
  recorder("cursor", "exit 1");
  // Waiting for this program, the call would take its minute.
  constexpr auto kStays = std::chrono::seconds(60);
  // exec keeps the process id, so the number written to stays.pid is that of the sleep itself and
  // the kill at the end of the test reaches it.
  recorder("stays", "echo $$ > " + tmp.file("stays.pid") + "; exec sleep " + std::to_string(kStays.count()));
  // Ends by a signal instead of an exit code, which the error has to tell apart: "terminated by
  // signal 9" is SIGKILL.
  recorder("dies", "kill -KILL $$");
  using quarrow::records::Json;
  const std::string f = folder();
  // The extra arguments go before the workspace path. A command is one program name and is not
  // split, so "code --wait" is looked up with its blank and not found. An app of two quotes counts
  // as none, and the default opener then gets the path without the extra arguments. An empty
  // `recorded` means that no program ran.
  struct Case {
    Json args;
    std::string answer;
    std::string recorded;
  } cases[] = {
      {{{"path", f}, {"app", "  \"Visual Studio Code\" "}, {"args", {"--new-window"}}},
       "null",
       "code [--new-window] [" + f + "]\n"},
      // Blanks belong to the folder's name: another folder, which is not there.
      {{{"path", f + "  "}, {"app", "code"}, {"args", Json::array()}},
       "error: Workspace does not exist.",
       ""},
      {{{"path", f}, {"app", "Cursor"}, {"args", Json::array()}},
       "error: Failed to open workspace (app `Cursor` returned exit code 1).",
       "cursor [" + f + "]\n"},
      {{{"path", f}, {"app", "Zed"}, {"args", Json::array()}},
       "error: Failed to open workspace (app `Zed`): No such file or directory (os error 2)",
       ""},
      {{{"path", f}, {"app", "Zed"}, {"command", "'dies'"}, {"args", {"-a"}}},
       "error: Failed to open workspace (command `dies` returned terminated by signal 9).",
       "dies [-a] [" + f + "]\n"},
      {{{"path", f}, {"command", "code --wait"}, {"args", Json::array()}},
       "error: Failed to open workspace (command `code --wait`): No such file or directory (os error 2)",
       ""},
      {{{"path", f + "/notes.txt"}, {"app", "''"}, {"args", {"ignored"}}},
       "null",
       "opener [" + f + "/notes.txt]\n"},
      {{{"path", " "}, {"args", Json::array()}}, "error: Workspace path is required.", ""},
      {{{"path", f + "/gone"}, {"args", Json::array()}}, "error: Workspace does not exist.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    // The recorders append, so without this a case would also see the calls of the cases before
    // it.
    std::filesystem::remove(tmp.file("calls"));
    EXPECT_EQ(ask("open_workspace_in", c.args), c.answer);
    EXPECT_TRUE(calls_are(c.recorded));
  }

  // A program that keeps running has started: the call does not wait for it.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ask("open_workspace_in", {{"path", f}, {"command", "stays"}, {"args", Json::array()}}), "null");
  // The bound is derived from kStays, so a change to the program's running time moves both
  // together; a call that waited for the sleep would go past it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, quarrow_test::half_of(kStays));
  // atoi gives 0 for a text without a number, and kill with 0 would signal the test's own process
  // group.
  if (const auto pid = std::atoi(quarrow_test::read_file(tmp.file("stays.pid")).c_str()); pid > 0)
    ::kill(pid, SIGKILL);
}

TEST_F(OpenInPrograms, LinksGoToTheChosenBrowserOrTheDefaultHandlerUnchanged) {
  // The query holds characters that a shell, a decoder or a normaliser would alter: "&", "^" and
  // "%41", which decodes to "A". The recorder must show them as they are here.
  const std::string link = "https://example.test/a?b=1&c=^2%41";
  EXPECT_EQ(ask("open_external_url", {{"url", "ftp://example.test/"}}),
            "error: Only http and https links can be opened externally.");
  // Only the blanks around the link are dropped; the additional "store" argument does not affect
  // the launch.
  EXPECT_EQ(ask("open_external_url", {{"url", "  " + link + " "}, {"store", "ignored"}}),
            R"({"opened":true})");
  EXPECT_TRUE(calls_are("opener [" + link + "]\n"));

  std::filesystem::remove(tmp.file("calls"));
  // The current settings are read and sent back whole with one field changed, so the update does
  // not depend on how absent fields are treated.
  auto settings = quarrow::records::Json::parse(invoke.call("get_settings", "{}").out);
  settings["externalLinkBrowser"] = " FireFox ";
  ASSERT_EQ(invoke.call("update_settings", quarrow::records::Json{{"settings", settings}}.dump()).exit_code,
            0);
  // The chosen browser cannot be started and the error comes back as it is. The calls file was
  // removed above, so the final check also shows that the default handler was not tried in its
  // place.
  EXPECT_EQ(ask("open_external_url", {{"url", link}}), "error: No such file or directory (os error 2)");
  recorder("firefox", "exit 3");
  // The scheme is recognised in capitals as well, and the link still reaches the browser with its
  // own spelling.
  EXPECT_EQ(ask("open_external_url", {{"url", "HTTP://Example.test/X"}}),
            "error: Failed to open link in browser.");
  EXPECT_TRUE(calls_are("firefox [HTTP://Example.test/X]\n"));
}

TEST_F(OpenInPrograms, WorkspaceFilesGoToAnEditorOrTheDefaultProgramButNeverRun) {
  const std::string f = folder();
  // Running this script would leave the file "ran" behind, which is how the test tells a launch
  // from an open.
  quarrow_test::write_file(f + "/tool.sh", "#!/bin/sh\ntouch " + tmp.file("ran") + "\n");
  ::chmod((f + "/tool.sh").c_str(), 0755);
  quarrow_test::write_file(f + "/app.desktop", "[Desktop Entry]\nType=Application\nExec=true\n");
  quarrow_test::write_file(tmp.file("outside.txt"), "x\n");
  // The link lies inside the workspace but leads out of it; the answer is the same as for a file
  // that is not there.
  std::filesystem::create_symlink(tmp.file("outside.txt"), f + "/link.txt");
  auto open = [&](const std::string& path) {
    return ask("open_workspace_file", {{"projectRoot", f}, {"path", path}, {"workspaceId", nullptr}});
  };
  EXPECT_EQ(open("notes.txt"), R"({"opened":true})");
  EXPECT_TRUE(calls_are("opener [" + f + "/notes.txt]\n"));
  // No editor recorder exists yet, so only the default program is left, and an executable script
  // or a desktop entry is not handed to it, since opening one could run it.
  EXPECT_EQ(open("tool.sh"), "error: Failed to open file.");
  EXPECT_EQ(open("app.desktop"), "error: Failed to open file.");
  EXPECT_EQ(open("../outside.txt"), "error: File does not exist.");
  EXPECT_EQ(open("link.txt"), "error: File does not exist.");
  EXPECT_EQ(open("gone.txt"), "error: File does not exist.");
  // Still the single line from notes.txt: none of the refused files reached the opener.
  EXPECT_TRUE(calls_are("opener [" + f + "/notes.txt]\n"));
  EXPECT_FALSE(std::filesystem::exists(tmp.file("ran")));

  // An editor that fails is passed over; the next one takes the file.
  std::filesystem::remove(tmp.file("calls"));
  recorder("code", "exit 1");
  recorder("windsurf", "exit 0");
  // The script refused above is accepted now because an editor takes it. The two lines recorded
  // below show the order: "code" was tried first and exited with 1, then "windsurf" exited with 0.
  EXPECT_EQ(open("tool.sh"), R"({"opened":true})");
  EXPECT_TRUE(calls_are("code [" + f + "/tool.sh]\nwindsurf [" + f + "/tool.sh]\n"));
}

TEST_F(OpenInPrograms, RevealWithoutAFileManagerOpensTheFolder) {
  // The opener cannot point at one file inside a folder, so it is given the folder that holds
  // notes.txt.
  EXPECT_EQ(ask("reveal_path_in_file_manager", {{"path", folder() + "/notes.txt"}}), R"({"opened":true})");
  EXPECT_TRUE(calls_are("opener [" + folder() + "]\n"));
  EXPECT_EQ(ask("reveal_path_in_file_manager", {{"path", folder() + "/gone"}}),
            "error: File does not exist.");
}
