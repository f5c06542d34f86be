// The shell's pure rules: page lookup, asset scope, access checks, arguments, grants.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "shell/access_guard.hpp"
#include "shell/page_assets.hpp"
#include "shell/shell_app.hpp"
#include "shell/shell_commands.hpp"
#include "shell/shell_config.hpp"
#include "shell/window_permissions.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace quarrow::shell;

namespace {

// The shared temporary folder, with the path the tests join.
struct AssetFolder {
  quarrow_test::TempDir dir{"quarrow-shell"};
  // Initialized from dir, so it must stay declared after it.
  fs::path path = dir.path();
};

void write_asset(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  // The stream is a temporary that closes at the end of this statement, so the text is in the file
  // when the function returns.
  std::ofstream(p) << text;
}

}  // namespace

TEST(PageAssets, LookupFallsBackToTheEntryPage) {
  // One filler byte shared by all entries: the lookup goes by path, and the content is never
  // unpacked here.
  static const unsigned char none[] = {0};
  const PageAsset table[] = {
      {"/index.html", {none, 1}, 1},
      {"/assets/index-abc.js", {none, 1}, 1},
      {"/about.html", {none, 1}, 1},
      {"/docs/index.html", {none, 1}, 1},
  };
  // The rows cover an exact path, the path with ".html" added, the path with "/index.html" added,
  // and the entry page for whatever is left, so that client-side routes survive a reload.
  struct Case {
    const char* request;
    const char* served;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/assets/index-abc.js", "/assets/index-abc.js"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/terminal", "/index.html"},  // a route reloaded by the window
      {"/settings/general", "/index.html"},
      {"/assets/index-outdated.js", "/index.html"},  // an old chunk name
  };
  for (const auto& c : cases) {
    const PageAsset* hit = find_page_asset(table, c.request);
    ASSERT_NE(hit, nullptr) << c.request;
    EXPECT_EQ(hit->path, c.served) << c.request;
  }
  // This one-entry view holds only the script, so there is no entry page to fall back to and the
  // lookup gives null.
  EXPECT_EQ(find_page_asset(std::span<const PageAsset>(table + 1, 1), "/nope"), nullptr);
}

TEST(PageAssets, EmbeddedTableHasAnEntryPageThatUnpacks) {
  auto table = embedded_page_assets();
  const PageAsset* index = find_page_asset(table, "/");
  ASSERT_NE(index, nullptr);
  auto html = gunzip(index->gzip);
  ASSERT_TRUE(html.ok()) << html.error();
  // The recorded plain size must equal what unpacking really yields.
  EXPECT_EQ(html->size(), index->plain_size);
  EXPECT_NE(html->find("<title>Quarrow</title>"), std::string::npos);
  // Half of the compressed data must give an error, not the part of the page that could be
  // unpacked.
  EXPECT_FALSE(gunzip(std::span<const unsigned char>(index->gzip.data(), index->gzip.size() / 2)).ok());
}

// The extension is matched without regard to case (".JS"), and a dot in a folder name does not
// count as one: "/a.dir/noext" gets the generic type.
TEST(PageAssets, ContentTypes) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/index-1.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/inter-latin.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("/assets/openai-9.svg"), "image/svg+xml");
  EXPECT_EQ(content_type_for("/a.dir/noext"), "application/octet-stream");
}

TEST(AssetScope, OnlyRegularFilesInsideTheFolderAfterLinks) {
  AssetFolder tmp;
  fs::path root = tmp.path / "generated-images";
  write_asset(root / "a.png", "png");
  write_asset(root / "tab" / "b.png", "png");
  write_asset(tmp.path / "generated-images-2" / "c.png", "png");
  write_asset(tmp.path / "secret.txt", "secret");
  fs::create_symlink(tmp.path / "secret.txt", root / "link-out.png");
  fs::create_symlink(root / "a.png", root / "link-in.png");
  // This link leads to the parent of the root, so "up/secret.txt" looks as if it were inside the
  // root although the file it reaches is not.
  fs::create_symlink(tmp.path, root / "up");

  struct Case {
    std::string path;
    bool allowed;
  } cases[] = {
      {(root / "a.png").string(), true},
      {(root / "tab" / "b.png").string(), true},
      {(root / "link-in.png").string(), true},
      {(root / "link-out.png").string(), false},       // a link leading outside
      {(root / "up" / "secret.txt").string(), false},  // a linked folder leading outside
      {root.string() + "/tab/../a.png", false},        // ".." is refused even when it stays inside
      {root.string() + "/../secret.txt", false},
      {(tmp.path / "generated-images-2" / "c.png").string(), false},  // a sibling sharing the prefix
      {"/etc/hostname", false},
      {"generated-images/a.png", false},  // relative
      {(root / "tab").string(), false},   // a folder
      {(root / "missing.png").string(), false},
      {"", false},
  };
  for (const auto& c : cases) {
    // Only success or refusal is compared; a link inside the root is accepted because its target
    // lies there too.
    auto got = resolve_in_asset_scope(root, c.path);
    EXPECT_EQ(got.ok(), c.allowed) << c.path;
  }
  // A root that does not exist must refuse everything, not let an existing file through for want
  // of a folder to compare with.
  EXPECT_FALSE(resolve_in_asset_scope(tmp.path / "absent-root", "/etc/hostname").ok());
}

// A port forward names the server by a loopback name on another port; any other name is a DNS
// rebinding, and a request of another origin than the one its Host names is another site's.
TEST(AccessGuard, LoopbackNamesOnAnyPortPassAndNothingElse) {
  AccessGuard g("127.83.4.19", 4242);
  EXPECT_EQ(g.origin(), "http://127.83.4.19:4242");
  // The port need not be the guard's own and may be missing, the name's case does not matter, and
  // any 127.x.y.z counts as loopback.
  for (const char* host : {"127.83.4.19:4242", "127.0.0.1:4242", "localhost:18555", "LocalHost:80",
                           "127.9.9.9:1", "127.0.0.1", "localhost", "[::1]:8080", "[::1]"})
    EXPECT_TRUE(g.host_ok(host)) << host;
  // Near misses: loopback names used as the start of a foreign domain, an octet above 255, a
  // shortened address, an empty port, trailing characters and a six-digit port. Matching by prefix
  // would let several of them in.
  for (const char* host : {"", "evil.example:4242", "localhost.evil.example:4242", "127.0.0.1.evil.example",
                           "128.0.0.1:4242", "127.0.0.256:80", "127.1:80", "127.0.0.1:", "127.0.0.1:80x",
                           "[::2]:80", "[::1]x", "localhost:123456"})
    EXPECT_FALSE(g.host_ok(host)) << host;
  const struct {
    std::optional<std::string_view> origin;
    std::string_view host;
    bool ok;
  } origins[] = {
      {std::nullopt, "localhost:18555", true},
      {"http://localhost:18555", "localhost:18555", true},
      {"http://127.83.4.19:4242", "127.83.4.19:4242", true},
      {"http://127.0.0.1:3000", "127.83.4.19:4242", false},  // another local server's page
      {"http://localhost:18555", "127.83.4.19:4242", false},
      {"https://localhost:18555", "localhost:18555", false},
      {"null", "localhost:18555", false},
      {"http://evil.example", "evil.example", false},
  };
  for (const auto& c : origins)
    EXPECT_EQ(g.origin_ok(c.origin, c.host), c.ok) << c.origin.value_or("(none)") << " from " << c.host;
}

TEST(LoopbackAddress, PickedAtRandomRememberedWithThePort) {
  std::set<std::string> seen;
  // Fifty draws must give more than forty different addresses, which leaves room for a few chance
  // repeats but not for a fixed or narrow choice.
  for (int i = 0; i < 50; ++i) {
    std::string a = random_loopback_address();
    EXPECT_EQ(a.rfind("127.", 0), 0u) << a;
    EXPECT_NE(a, "127.0.0.1");
    // The last octet is cut out together with its dot, so ".0" cannot be confused with an octet
    // such as 10.
    EXPECT_NE(a.substr(a.rfind('.')), ".0") << a;
    EXPECT_NE(a.substr(a.rfind('.')), ".255") << a;
    seen.insert(a);
  }
  EXPECT_GT(seen.size(), 40u);

  quarrow_test::TempDir tmp;
  // A folder where nothing was remembered gives no address instead of a default.
  EXPECT_FALSE(remembered_address(tmp.path()));
  remember_address(tmp.path(), {"127.9.8.7", 43210});
  auto back = remembered_address(tmp.path());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->address, "127.9.8.7");
  EXPECT_EQ(back->port, 43210);
  struct stat st {};
  ASSERT_EQ(::stat(tmp.file("shell-address").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Anything but an address of our own is no remembered address.
  for (const char* text : {"127.0.0.1:4000", "10.0.0.1:4000", "localhost:4000", "127.1.2.3", "127.1.2.3:x",
                           "127.1.2.300:80", "127.1.2.255:80"}) {
    quarrow_test::write_file(tmp.file("shell-address"), text);
    EXPECT_FALSE(remembered_address(tmp.path())) << text;
  }
}

TEST(AccessGuard, DecodingAndQuery) {
  EXPECT_EQ(*percent_decode("%2Fetc%2fhostname"), "/etc/hostname");
  // An escape cut short, one that is not hexadecimal, and an encoded NUL are errors; a NUL would
  // end the path early for system calls that take C strings.
  for (const char* bad : {"%", "%2", "%zz", "a%00b"}) EXPECT_FALSE(percent_decode(bad).ok()) << bad;
  EXPECT_EQ(query_value("a=1&key=abc%20d", "key").value_or("-"), "abc d");
  // The name must match as a whole: "keys" starts with it and "xkey" ends with it, yet neither
  // counts.
  EXPECT_FALSE(query_value("keys=1&xkey=2", "key").has_value());
}

TEST(LaunchArguments, ModesAndPort) {
  auto parse = [](std::vector<std::string> args) {
    // The parser gets a full argument vector, so the program name goes in first. The pointers
    // gathered below refer to the strings in args, which outlive the call.
    args.insert(args.begin(), "quarrow");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return parse_launch_arguments(static_cast<int>(argv.size()), argv.data());
  };
  EXPECT_EQ(parse({})->mode, LaunchMode::Window);
  EXPECT_EQ(parse({"--browser"})->mode, LaunchMode::Browser);
  auto headless = parse({"--headless", "--port", "5000"});
  ASSERT_TRUE(headless.ok());
  EXPECT_EQ(headless->mode, LaunchMode::Headless);
  EXPECT_EQ(headless->port.value_or(0), 5000);
  // The highest valid port, here in the joined "--port=" form; 0 and 70000 below fall outside the
  // range.
  EXPECT_EQ(parse({"--port=65535"})->port.value_or(0), 65535);
  EXPECT_TRUE(parse({"--help"})->help);
  EXPECT_TRUE(parse({"--headless", "--version"})->version);
  EXPECT_FALSE(parse({"--headless"})->help || parse({"--headless"})->version);
  // A missing value, ports out of range, digits followed by a letter, an unknown option and a
  // stray word are all errors and not ignored.
  for (auto bad : std::vector<std::vector<std::string>>{
           {"--port"}, {"--port", "0"}, {"--port", "70000"}, {"--port=12x"}, {"--devtools"}, {"extra"}})
    EXPECT_FALSE(parse(bad).ok()) << bad[0];
}

namespace {

// Notes minimize, close and drag in call order; toggling only flips the flag, so it does not
// appear in calls.
struct FakeWindow : WindowControls {
  std::vector<std::string> calls;
  bool maximized = false;
  void minimize() override { calls.push_back("minimize"); }
  void toggle_maximize() override { maximized = !maximized; }
  bool is_maximized() override { return maximized; }
  bool is_focused() override { return true; }
  void close() override { calls.push_back("close"); }
  void start_dragging() override { calls.push_back("drag"); }
};

struct FakeNotifier : DesktopNotifier {
  // When false, available() says no and notify() fails before anything is added to sent.
  bool up = true;
  std::vector<std::pair<std::string, std::string>> sent;
  bool available() override { return up; }
  quarrow::Status notify(const std::string& title, const std::string& body) override {
    if (!up) return quarrow::make_error("no service");
    sent.emplace_back(title, body);
    return {};
  }
};

}  // namespace

TEST(ShellCommands, GrantCoversOnlyWhatThePageUses) {
  ShellConfig config;
  FakeWindow window;
  FakeNotifier notifier;
  int relaunches = 0;
  // The window is supplied through a function and the relaunch is a callback, so the test can
  // count restarts without ending its own process.
  ShellFacilities shell{&config, [&]() -> WindowControls* { return &window; }, &notifier,
                        [&] { ++relaunches; }};
  auto run = [&](const char* cmd, nlohmann::json args = nlohmann::json::object()) {
    return run_shell_command(shell, cmd, args);
  };
  EXPECT_EQ(*run("plugin:app|version"), "0.1.0");
  EXPECT_EQ(*run("plugin:app|name"), "Quarrow");
  EXPECT_EQ(*run("plugin:app|identifier"), "com.local.quarrow");
  EXPECT_EQ(*run("plugin:window|is_maximized"), false);
  ASSERT_TRUE(run("plugin:window|toggle_maximize").ok());
  EXPECT_EQ(*run("plugin:window|is_maximized"), true);
  ASSERT_TRUE(run("plugin:window|minimize").ok() && run("plugin:window|start_dragging").ok() &&
              run("plugin:window|close").ok());
  // The earlier toggle is missing here because the fake does not record it.
  EXPECT_EQ(window.calls, (std::vector<std::string>{"minimize", "drag", "close"}));
  EXPECT_EQ(*run("plugin:window|is_focused"), true);
  EXPECT_EQ(*run("plugin:notification|request_permission"), "granted");
  ASSERT_TRUE(
      run("plugin:notification|notify", {{"title", "Codex finished"}, {"body", "api • reply ready"}}).ok());
  ASSERT_EQ(notifier.sent.size(), 1u);
  EXPECT_EQ(notifier.sent[0].second, "api • reply ready");
  ASSERT_TRUE(run("plugin:process|restart").ok());
  EXPECT_EQ(relaunches, 1);

  // Besides commands the page is not granted, the list has a granted name with one character added
  // and a bare "plugin:", so commands must match in full.
  for (const char* refused :
       {"plugin:dialog|open", "plugin:menu|new", "plugin:tray|new", "plugin:webview|internal_toggle_devtools",
        "plugin:event|emit", "plugin:event|emit_to", "plugin:process|exit", "plugin:fs|read_file",
        "plugin:window|set_title", "plugin:app|version2", "plugin:"}) {
    auto got = run(refused);
    ASSERT_FALSE(got.ok()) << refused;
    // The error begins with the refused command's name, which tells the page's side which call was
    // turned down.
    EXPECT_EQ(got.error(), std::string(refused) + " not allowed: the page has no permission for it");
  }
}

TEST(ShellCommands, WithoutWindowOrNotificationServiceCallsFailSoftly) {
  ShellConfig config;
  FakeNotifier notifier;
  notifier.up = false;
  // Stands for a run with no window and no way to relaunch: the function returns null and the
  // callback is empty, so each command has to cope with that itself.
  ShellFacilities shell{&config, [] { return static_cast<WindowControls*>(nullptr); }, &notifier, nullptr};
  for (const char* cmd : {"plugin:window|is_focused", "plugin:window|minimize", "plugin:window|close"}) {
    auto got = run_shell_command(shell, cmd, {});
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), kNoWindowError);
  }
  // Asking about the permission still succeeds and answers false or "denied"; only sending a
  // notification or restarting becomes an error.
  EXPECT_EQ(*run_shell_command(shell, "plugin:notification|is_permission_granted", {}), false);
  EXPECT_EQ(*run_shell_command(shell, "plugin:notification|request_permission", {}), "denied");
  EXPECT_FALSE(run_shell_command(shell, "plugin:notification|notify", {{"title", "x"}}).ok());
  EXPECT_FALSE(run_shell_command(shell, "plugin:process|restart", {}).ok());
}

TEST(WindowPermissions, OnlyTheMicrophoneForThePageOfItsOwnOrigin) {
  using enum PermissionAsk;
  const std::string origin = "http://127.0.0.1:4100";
  struct Case {
    PermissionAsk ask;
    std::string page;
    bool granted;
  };
  // Port 41000 begins with the origin's 4100, so a plain prefix test would grant it; the origin
  // must be followed by a slash or the end. Asking for camera and microphone together is refused
  // whole, not cut down to the microphone.
  const std::vector<Case> cases{
      {audio_capture, origin + "/terminal", true},
      {audio_capture, origin, true},
      {audio_capture, "http://127.0.0.1:41000/terminal", false},
      {audio_capture, "http://127.0.0.1:4101/", false},
      {audio_capture, "", false},
      {video_capture, origin + "/terminal", false},
      {audio_and_video_capture, origin + "/terminal", false},
      {display_capture, origin + "/terminal", false},
      {other, origin + "/terminal", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(grant_permission(c.ask, c.page, origin), c.granted) << c.page << " " << static_cast<int>(c.ask);
  // Two empty strings are equal, but an unknown page with an unknown origin must still get
  // nothing.
  EXPECT_FALSE(grant_permission(audio_capture, "", ""));
}
