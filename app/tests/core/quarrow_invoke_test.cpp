// The core as a process: quarrow-invoke on a data directory of its own.

#include <filesystem>

#include "support/programs.hpp"
#include "support/scoped_env.hpp"

namespace {

using quarrow_test::read_file;
using quarrow_test::write_file;

// `dir` is filled from `harness`, so `harness` has to stay declared before it: members are
// initialised in declaration order. Every test gets a new fixture object, and with it a harness of
// its own.
class QuarrowInvoke : public testing::Test {
 protected:
  quarrow_test::QuarrowInvoke harness;
  std::string dir = harness.data_dir();

  quarrow_test::ChildRun invoke(const std::string& name, const std::string& json) {
    return harness.call(name, json);
  }
};

TEST_F(QuarrowInvoke, StorageInfoOnAFreshDataDirectory) {
  auto run = invoke("get_storage_info", "{}");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The whole line is compared, so the order of the keys and the closing newline count as well as
  // the values.
  EXPECT_EQ(
      run.out,
      "{\"dataDir\":\"" + dir + "\",\"terminalDbPath\":\"" + dir + "/terminal-state.db\",\"sessionPath\":\"" +
          dir + "/session.json\",\"contextPath\":\"" + dir + "/context.json\",\"settingsPath\":\"" + dir +
          "/settings.json\",\"dataDirOverrideEnv\":\"QUARROW_DATA_DIR\",\"dataDirOverrideActive\":true}\n");
  // Asking for the paths is enough to create the files: no other command ran before this check.
  for (const char* name :
       {"session.json", "context.json", "settings.json", "claude-approval-rules.json", "terminal-state.db"})
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + name)) << name;
}

TEST_F(QuarrowInvoke, GarbageDatabaseIsRecovered) {
  std::filesystem::create_directories(dir);
  // SQLite recognises its files by a fixed header, which these 2048 equal bytes lack, hence the
  // "file is not a database" in the message below.
  write_file(dir + "/terminal-state.db", std::string(2048, 'g'));
  auto run = invoke("get_storage_info", "{}");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("Terminal sqlite storage initialization failed at " + dir +
                         "/terminal-state.db: file is not a database. Attempting recovery.\n"),
            std::string::npos)
      << run.err;
  // The match ends at `.recovery-` because the rest of the backup's name is not fixed by the test.
  EXPECT_NE(run.err.find("Recovered terminal sqlite storage by backing up: " + dir +
                         "/terminal-state.db.recovery-"),
            std::string::npos)
      << run.err;
}

TEST_F(QuarrowInvoke, HandWrittenSshPasswordLeavesTheFileAtTheNextSave) {
  if (!quarrow_test::secret_service_expected())
    GTEST_SKIP() << "needs a private D-Bus session with a keyring";
  std::filesystem::create_directories(dir);
  write_file(dir + "/settings.json", R"({"cliPaths":{"codex":"auto","claude":"auto","gemini":"auto"},
    "projectRoot":"/w","maxTurnsPerAgent":50,"maxOutputCharsPerTurn":100000,"processTimeoutMs":300000,
    "sshConnections":[{"id":"c1","name":"box","host":"box.example","port":22,"username":"me",
      "authMode":"password","password":"hand-pw-9","createdAt":"x","updatedAt":"y"}]})");
  auto first = invoke("get_settings", "{}");
  ASSERT_EQ(first.exit_code, 0) << first.err;
  ASSERT_NE(first.out.find("\"password\":\"hand-pw-9\""), std::string::npos) << first.out;

  // Cuts the newline that ends the output, leaving the bare JSON object to be put into the next
  // request.
  const std::string settings = first.out.substr(0, first.out.size() - 1);
  auto updated = invoke("update_settings", "{\"settings\":" + settings + "}");
  ASSERT_EQ(updated.exit_code, 0) << updated.err;
  // The save empties the field in the file, yet the next read still returns the password, so it
  // must have been kept outside settings.json.
  const std::string file = read_file(dir + "/settings.json");
  EXPECT_EQ(file.find("hand-pw-9"), std::string::npos);
  EXPECT_NE(file.find("\"password\": \"\""), std::string::npos);

  auto again = invoke("get_settings", "{}");
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_NE(again.out.find("\"password\":\"hand-pw-9\""), std::string::npos) << again.out;
}

}  // namespace
