// The updater against a loopback HTTP server (python3's http.server, started and stopped here)
// with keys and signatures made by minisign in each test: only a release signed by the
// configured key, with its trusted comment intact, replaces the program file.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/updater/minisign_verify.hpp"
#include "shell/updater/release_feed.hpp"
#include "shell/updater/self_updater.hpp"
#include "support/dripping_server.hpp"
#include "support/programs.hpp"
#include "support/python.hpp"
#include "support/temp_dir.hpp"

namespace quarrow::shell {
namespace {

namespace fs = std::filesystem;
using quarrow_test::read_file;
using quarrow_test::TempDir;
using quarrow_test::write_file;

// The key under "platforms" that publish() writes by default and updater() asks for; a feed
// listing just another target yields an error, not an empty answer.
constexpr const char* kTarget = "linux-x86_64";

// A static file server on 127.0.0.1 for one folder.
class FolderServer {
 public:
  // Returns only once the child has printed its port, which it does after binding the socket, so a
  // request made right after construction finds a listening server.
  explicit FolderServer(const std::string& folder) {
    int out[2];
    if (::pipe(out) != 0) std::abort();
    const std::string python = quarrow_test::python3();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      // Port 0 lets the system pick a free port, so parallel test runs don't collide. The flush
      // matters: stdout is a pipe here, so Python would buffer the line and the parent would wait
      // for it forever.
      const char* script =
          "import functools, http.server, sys\n"
          "h = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])\n"
          "h.func.log_message = lambda *a: None\n"
          "s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), h)\n"
          "print(s.server_address[1], flush=True)\n"
          "s.serve_forever()\n";
      ::execl(python.c_str(), "python3", "-c", script, folder.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent's copy of the write end is closed by now, so a child that dies before printing
    // ends the loop with a zero read instead of blocking it. Port digits are collected up to the
    // newline.
    std::string port;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') port += c;
    ::close(out[0]);
    base_ = "http://127.0.0.1:" + port;
  }
  // Waiting after the signal reaps the child, so no zombie stays behind and the port is released
  // before the next test goes on.
  ~FolderServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::string url(const std::string& name) const { return base_ + "/" + name; }

 private:
  pid_t pid_ = -1;
  std::string base_;
};

// The -w0 keeps the output on one line without a trailing newline, so it can go into the feed or
// the updater's settings as it is.
std::string base64_of_file(const std::string& path) {
  auto run =
      quarrow_test::run_child({"/usr/bin/base64", "-w0", path}, {}, fs::path(path).parent_path().string());
  return run.out;
}

struct KeyPair {
  // encoded_pub holds the base64 of the whole public key file, its comment line included, which is
  // the form the updater is given.
  std::string pub_file, key_file, encoded_pub;
};

// The -W makes a key without a password, so neither this call nor a later sign() stops at a
// prompt.
KeyPair make_key(const TempDir& dir, const std::string& name) {
  KeyPair k{dir.file(name + ".pub"), dir.file(name + ".key"), ""};
  auto run = quarrow_test::run_child({"/usr/bin/minisign", "-G", "-W", "-p", k.pub_file, "-s", k.key_file},
                                     {}, dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  k.encoded_pub = base64_of_file(k.pub_file);
  return k;
}

// Signs `file` and answers the base64 of its signature file.
std::string sign(const TempDir& dir, const KeyPair& key, const std::string& file, bool legacy = false) {
  // The trusted comment is fixed by -t; the case that edits it searches for exactly this text. The
  // signature lands beside the file and replaces one from an earlier call.
  std::vector<std::string> argv = {
      "/usr/bin/minisign", "-S", "-s", key.key_file, "-m", file, "-x", file + ".minisig", "-t",
      "release 99.0.0"};
  // With -l minisign signs the file's bytes themselves; without it, a hash of them. The updater
  // has to accept both.
  if (legacy) argv.push_back("-l");
  auto run = quarrow_test::run_child(argv, {}, dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return base64_of_file(file + ".minisig");
}

class SelfUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    // The installed program and the served files live in separate folders, so leftovers() can list
    // "bin" without meeting the feed or its signatures.
    fs::create_directory(site_.file("bin"));
    program_ = site_.file("bin/quarrow");
    write_file(program_, "old program");
    fs::permissions(program_, fs::perms(0755));
    fs::create_directory(site_.file("www"));
    // 300 * 1024 bytes plus the 11 of "new program" make 307211, the size the progress checks
    // expect.
    write_file(site_.file("www/quarrow-99"), std::string(300 * 1024, 'n') + "new program");
    key_ = make_key(keys_, "release");
  }

  // The address is the same for every version and target, so a test can vary the version,
  // signature or target alone while the download stays the same.
  void publish(const std::string& version, const std::string& signature,
               const std::string& target = kTarget) {
    nlohmann::json feed = {
        {"version", version},
        {"notes", "notes"},
        {"pub_date", "2026-12-01T00:00:00Z"},
        {"platforms", {{target, {{"url", server_.url("quarrow-99")}, {"signature", signature}}}}}};
    write_file(site_.file("www/latest.json"), feed.dump());
  }

  SelfUpdater updater(const std::string& pubkey) {
    return SelfUpdater({server_.url("latest.json"), pubkey}, "0.1.0", program_, kTarget);
  }

  // Names whatever lies beside the program, so a temporary file that an install failed to remove
  // or rename shows up here.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(site_.file("bin")))
      if (e.path().filename() != "quarrow") names.push_back(e.path().filename().string());
    return names;
  }

  TempDir site_{"quarrow-update-site"};
  TempDir keys_{"quarrow-update-keys"};
  // Must stay below site_, whose path it needs at construction; being destroyed first, it also
  // stops serving before the folder object goes. It starts before SetUp makes "www", which works
  // because the folder is looked up at each request.
  FolderServer server_{site_.file("www")};
  std::string program_;
  KeyPair key_;
};

TEST_F(SelfUpdate, ASignedNewerReleaseReplacesTheProgramAndReportsItsProgress) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "plain signature" : "prehashed signature");
    // The first round replaced the program, so the old content is put back; otherwise the second
    // round would pass without installing anything.
    write_file(program_, "old program");
    publish("99.0.0", sign(keys_, key_, site_.file("www/quarrow-99"), legacy));
    auto u = updater(key_.encoded_pub);
    auto found = u.check();
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->version, "99.0.0");
    EXPECT_EQ((*found)->current_version, "0.1.0");

    std::vector<std::string> events;
    std::uint64_t bytes = 0;
    auto done = u.download_and_install((*found)->rid, [&](std::string_view event, nlohmann::json data) {
      // Repeats in a row are folded into one entry, so however many chunks arrive, the list still
      // shows the order Started, Progress, Finished.
      if (events.empty() || events.back() != event) events.emplace_back(event);
      if (event == "Started") {
        EXPECT_EQ(data["contentLength"], 300 * 1024 + 11);
      }
      if (event == "Progress") bytes += data["chunkLength"].get<std::uint64_t>();
    });
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ((std::vector<std::string>{"Started", "Progress", "Finished"}), events);
    // The chunk lengths must add up to the announced length: no chunk is reported twice or left
    // out.
    EXPECT_EQ(bytes, 300u * 1024 + 11);
    EXPECT_EQ(read_file(program_), read_file(site_.file("www/quarrow-99")));
    EXPECT_EQ(quarrow_test::file_mode(program_), 0755u);
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST_F(SelfUpdate, AReleaseThatDoesNotVerifyLeavesTheProgramUntouched) {
  const std::string served = site_.file("www/quarrow-99");
  // Made while the file is intact and reused after the flip, so that case has a genuine signature
  // for other bytes.
  const std::string good = sign(keys_, key_, served);
  KeyPair other = make_key(keys_, "other");
  struct Case {
    const char* name;
    // Called while the feed is being published, after the served file and its signature were
    // reset, so its changes are in place before the updater reads anything.
    std::function<std::string()> signature;  // may also change the served file
    const char* error;
  };
  const std::vector<Case> cases = {
      {"a flipped byte in the file",
       [&] {
         std::string bytes = read_file(served);
         // Turns one 'n' into 'o'; the length stays the same, so only the signature can tell.
         bytes[1000] ^= 1;
         write_file(served + ".flipped", bytes);
         fs::rename(served + ".flipped", served);
         return good;
       },
       "does not match"},
      {"signed by another key", [&] { return sign(keys_, other, served); }, "another key"},
      {"an edited trusted comment",
       [&] {
         std::string text = read_file(served + ".minisig");
         auto at = text.find("release 99.0.0");
         // Both texts have 14 characters and the file's own signature is left alone, so only
         // minisign's second signature, which covers the trusted comment, can catch the edit.
         text.replace(at, 14, "release 99.0.1");
         write_file(served + ".minisig", text);
         return base64_of_file(served + ".minisig");
       },
       "trusted comment"},
      {"no signature at all", [] { return std::string("bm90IGEgc2lnbmF0dXJl"); }, "not a minisign signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases alter the served file and its signature file, so each round restores the bytes and
    // signs them again with the release key.
    write_file(served, std::string(300 * 1024, 'n') + "new program");
    (void)sign(keys_, key_, served);
    publish("99.0.0", c.signature());
    auto u = updater(key_.encoded_pub);
    auto found = u.check();
    // The check succeeds in all four cases: the signature is judged during the download, not when
    // the feed is read.
    ASSERT_TRUE(found.ok() && found->has_value());
    auto done = u.download_and_install((*found)->rid, [](std::string_view, nlohmann::json) {});
    ASSERT_FALSE(done.ok());
    // The expected fragment differs per case, so a refusal for the wrong reason fails the test
    // too.
    EXPECT_NE(done.error().find(c.error), std::string::npos) << done.error();
    EXPECT_EQ(read_file(program_), "old program");
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST_F(SelfUpdate, OnlyAGreaterVersionForThisTargetIsAnUpdate) {
  const std::string signature = sign(keys_, key_, site_.file("www/quarrow-99"));
  // Equal, lower, equal behind a "v", and a pre-release that sorts before its release: none is
  // greater than 0.1.0, and the answer is a success holding no update.
  for (const char* version : {"0.1.0", "0.0.9", "v0.1.0", "0.1.0-rc.1"}) {
    SCOPED_TRACE(version);
    publish(version, signature);
    auto found = updater(key_.encoded_pub).check();
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_FALSE(found->has_value());
  }
  publish("99.0.0", signature, "windows-x86_64");
  auto missing = updater(key_.encoded_pub).check();
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("no update for linux-x86_64"), std::string::npos) << missing.error();
}

TEST_F(SelfUpdate, WithoutFeedOrKeyOrOverPlainRemoteHttpNothingIsFetched) {
  EXPECT_FALSE(SelfUpdater({"", key_.encoded_pub}, "0.1.0", program_).configured());
  EXPECT_FALSE(SelfUpdater({server_.url("latest.json"), ""}, "0.1.0", program_).configured());
  auto unconfigured = SelfUpdater({"", ""}, "0.1.0", program_).check();
  ASSERT_FALSE(unconfigured.ok());
  EXPECT_EQ(unconfigured.error(), "not configured");
  // The other tests fetch over plain http from loopback, so the https rule applies to remote
  // hosts; the exact text shows the refusal came from that rule and not from a failed connection.
  auto remote = SelfUpdater({"http://example.com/latest.json", key_.encoded_pub}, "0.1.0", program_).check();
  ASSERT_FALSE(remote.ok());
  EXPECT_EQ(remote.error(), "the update address must use https");
}

// A feed that sends a byte now and then never ends a check by itself: the
// check ends at its limit with the reason, and the checks asked meanwhile
// share that one read of the feed instead of each holding a connection.
TEST_F(SelfUpdate, ASlowFeedEndsTheCheckAtItsLimitAndChecksShareOneRead) {
  quarrow_test::DrippingServer feed;
  const auto limit = std::chrono::seconds(2);
  SelfUpdater slow({feed.url("latest.json"), key_.encoded_pub}, "0.1.0", program_, kTarget, limit);
  // Sized up front, so each thread writes only its own element and no lock is needed.
  std::vector<std::string> errors(8);
  std::vector<std::chrono::steady_clock::duration> took(8);
  {
    // The threads join when this vector leaves its block, so the results below are read after all
    // eight checks have ended.
    std::vector<std::jthread> checks;
    for (std::size_t i = 0; i < errors.size(); ++i)
      checks.emplace_back([&, i] {
        const auto start = std::chrono::steady_clock::now();
        auto found = slow.check();
        took[i] = std::chrono::steady_clock::now() - start;
        errors[i] = found ? "answered" : found.error();
      });
  }
  for (std::size_t i = 0; i < errors.size(); ++i) {
    EXPECT_EQ(errors[i], "the release feed did not answer within 2 s") << i;
  }
  // Only an early end is tested, with 100 ms of slack; a check that joins a read already under way
  // may wait less than the full limit, so the others are not timed.
  EXPECT_GE(took[0], limit - std::chrono::milliseconds(100)) << "ended before the limit";
  EXPECT_EQ(feed.accepted(), 1u) << "each check read the feed itself";
}

TEST(ReleaseVersions, OrderAsReleasesDo) {
  struct Row {
    const char *a, *b;
    int order;
  };
  // Parts compare as numbers (10 above 9, beta.11 above beta.2), a leading "v" is ignored, a
  // pre-release comes before its release, and a missing part counts as zero.
  for (const Row& r : std::vector<Row>{{"1.2.3", "1.2.3", 0},
                                       {"1.10.0", "1.9.9", 1},
                                       {"v2.0.0", "1.99.99", 1},
                                       {"1.0.0-beta.2", "1.0.0-beta.11", -1},
                                       {"1.0.0-alpha", "1.0.0", -1},
                                       {"1.0", "1.0.0", 0}}) {
    SCOPED_TRACE(std::string(r.a) + " vs " + r.b);
    auto c = compare_versions(r.a, r.b);
    ASSERT_TRUE(c.has_value());
    // Reduces the result to -1, 0 or 1, so only its sign matters.
    EXPECT_EQ((*c > 0) - (*c < 0), r.order);
  }
  EXPECT_FALSE(compare_versions("latest", "1.0.0").has_value());
}

}  // namespace
}  // namespace quarrow::shell
