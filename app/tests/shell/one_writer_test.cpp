// One writer per data folder, whichever starts first, with the real programs:
// a quarrow-invoke session and the program, each started before the other.
// Five hundred settings writes from each side, turn about: every write is
// what the other side reads next, and the file ends with the last one.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "peers/invoke_session.hpp"
#include "shell/headless_quarrow.hpp"
#include "shell/program_page.hpp"
#include "support/programs.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::json;
using quarrow_test::peers::InvokeSession;

namespace {

constexpr int kWrites = 500;

struct Folders {
  quarrow_test::TempDir scratch{"quarrow-one-writer"};
  fs::path root = scratch.path();
  std::map<std::string, std::optional<std::string>> env{{"HOME", (root / "home").string()},
                                                        {"QUARROW_DATA_DIR", (root / "data").string()},
                                                        {"XDG_DATA_HOME", (root / "xdg").string()}};
  Folders() {
    for (const char* dir : {"home", "xdg", "project", "data"}) fs::create_directories(root / dir);
  }
  std::string settings_file() const {
    return quarrow_test::read_file((root / "data" / "settings.json").string());
  }
};

// A side that reads and writes the settings as the page does.
struct Writer {
  std::function<Json(const std::string&, const Json&)> call;

  Json settings() {
    Json got = call("get_settings", Json::object());
    EXPECT_TRUE(got.contains("result")) << got.dump();
    return got.value("result", Json::object());
  }
  void write(std::uint64_t timeout) {
    Json s = settings();
    s["processTimeoutMs"] = timeout;
    Json saved = call("update_settings", {{"settings", s}});
    EXPECT_TRUE(saved.contains("result")) << saved.dump();
  }
};

// Turn about: each write is the one the other side reads next.
void write_turn_about(Writer& a, Writer& b) {
  int stale = 0;
  for (int i = 0; i < kWrites; ++i) {
    const std::uint64_t mine = 1000000 + 2 * static_cast<std::uint64_t>(i);
    a.write(mine);
    stale += b.settings()["processTimeoutMs"] != mine;
    b.write(mine + 1);
    stale += a.settings()["processTimeoutMs"] != mine + 1;
  }
  EXPECT_EQ(stale, 0) << "reads that missed the other side's acknowledged write";
}

}  // namespace

TEST(OneWriter, ASessionStartedFirstHoldsTheFolderAndTheProgramWritesNothing) {
  Folders f;
  InvokeSession first(f.env, (f.root / "project").string());
  Writer session{[&](const std::string& cmd, const Json& args) { return first.call(cmd, args); }};
  session.write(999);
  const std::string before = f.settings_file();

  // The program finds the folder held and says by whom, writing nothing.
  auto program = quarrow_test::run_child({quarrow_test::built_program("quarrow"), "--headless"}, f.env,
                                         f.root.string(), (f.root / "project").string());
  EXPECT_EQ(program.exit_code, 1) << program.out << program.err;
  EXPECT_NE(program.err.find("quarrow-invoke --session"), std::string::npos) << program.err;
  EXPECT_EQ(program.out.find("listening"), std::string::npos) << program.out;
  EXPECT_EQ(f.settings_file(), before);

  // A second session hands its calls to the first.
  InvokeSession second(f.env, (f.root / "project").string());
  Writer other{[&](const std::string& cmd, const Json& args) { return second.call(cmd, args); }};
  write_turn_about(session, other);
  EXPECT_NE(f.settings_file().find("\"processTimeoutMs\": " + std::to_string(1000000 + 2 * kWrites - 1)),
            std::string::npos);
  second.close();
  first.close();

  // Once the session has ended the program takes the folder and its page
  // reads the session's last write.
  quarrow_test::HeadlessQuarrow later(f.root);
  ASSERT_TRUE(later.started());
  quarrow_test::ProgramPage page(later);
  ASSERT_TRUE(page.open());
  Writer program_side{[&](const std::string& cmd, const Json& args) { return page.call(cmd, args); }};
  EXPECT_EQ(program_side.settings()["processTimeoutMs"], 1000000 + 2 * kWrites - 1);
  EXPECT_EQ(later.terminate(std::chrono::seconds(10)), 0);
}

TEST(OneWriter, AProgramStartedFirstMakesTheSessionsWritesItsOwn) {
  Folders f;
  quarrow_test::HeadlessQuarrow program(f.root);
  ASSERT_TRUE(program.started());
  quarrow_test::ProgramPage page(program);
  ASSERT_TRUE(page.open());
  Writer page_side{[&](const std::string& cmd, const Json& args) { return page.call(cmd, args); }};
  // The program writes its first settings once its core runs.
  ASSERT_TRUE(quarrow_test::wait_until([&] { return fs::exists(f.root / "data" / "settings.json"); }));

  InvokeSession beside(f.env, (f.root / "project").string());
  Writer session{[&](const std::string& cmd, const Json& args) { return beside.call(cmd, args); }};
  write_turn_about(page_side, session);
  beside.close();
  EXPECT_NE(f.settings_file().find("\"processTimeoutMs\": " + std::to_string(1000000 + 2 * kWrites - 1)),
            std::string::npos);
  EXPECT_EQ(program.terminate(std::chrono::seconds(10)), 0);
}
