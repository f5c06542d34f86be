/*
 * Exercises loading and saving of the session, context and settings files, first as plain files
 * and then with secrets kept in the desktop's secret store. A load writes a missing file from
 * default records, mends a damaged one while keeping its bytes beside it, and leaves a readable
 * one as it is. Saving settings sends passwords and keys to the store and blanks to the file;
 * loading joins the two again. The data directory comes from the environment, so the override must
 * be set before the first load, and its path is also one of the attributes that keep the secrets
 * of different tests apart.
 */
#include "core/state_files.hpp"

#include <filesystem>

#include <gmock/gmock.h>

#include <gtest/gtest.h>
#include "core/app_state_ops.hpp"
#include "core/settings_secrets.hpp"
#include "platform/credential_store.hpp"
#include "platform/data_dir.hpp"
#include "platform/startup_notices.hpp"

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace quarrow::core {
namespace {

using quarrow_test::read_file;
using quarrow_test::ScopedEnv;
using quarrow_test::TempDir;
using quarrow_test::write_file;

// `nested/data` does not exist at first, so the first load has to create both levels. Tests that
// plant a file call `create_dir_all` themselves.
class StateFiles : public testing::Test {
 protected:
  TempDir tmp;
  std::string dir = tmp.file("nested/data");
  ScopedEnv data{kDataDirOverrideEnv, dir};
  std::string file(const char* name) const { return dir + "/" + name; }
};

TEST_F(StateFiles, MissingFilesAreWrittenFromTheFirstRecords) {
  auto state = load_session_state("/work/app");
  ASSERT_TRUE(state.ok()) << state.error();
  const std::string session = read_file(file("session.json"));
  // The prefix fixes the key order and the two-space indentation, with `workspace` first and the
  // project name taken from the last part of the root.
  EXPECT_EQ(session.rfind("{\n  \"workspace\": {\n    \"projectName\": \"app\",", 0), 0u) << session;
  EXPECT_NE(session.back(), '\n');

  auto context = load_context_store();
  ASSERT_TRUE(context.ok()) << context.error();
  const std::string ctx = read_file(file("context.json"));
  const auto claude = ctx.find("\"claude\": {"), codex = ctx.find("\"codex\": {"),
             gemini = ctx.find("\"gemini\": {");
  // Comparing positions checks the order of the agents in the text, not merely that they are
  // there.
  EXPECT_TRUE(claude < codex && codex < gemini) << ctx;
  EXPECT_NE(ctx.find("\"maxTurnsPerAgent\": 50,"), std::string::npos);
  EXPECT_NE(ctx.find("\"maxOutputCharsPerTurn\": 100000"), std::string::npos);
  EXPECT_EQ(*context, default_context_store());

  auto settings = load_app_settings("/work/app");
  ASSERT_TRUE(settings.ok()) << settings.error();
  const std::string text = read_file(file("settings.json"));
  for (const char* needle :
       {"\"processTimeoutMs\": 300000", "\"modelChatContextTurnLimit\": 4", "\"smtpPort\": 587",
        "\"autoCheckForUpdates\": true", "\"projectRoot\": \"/work/app\""})
    EXPECT_NE(text.find(needle), std::string::npos) << needle;
  EXPECT_EQ(settings->project_root, "/work/app");
}

TEST_F(StateFiles, SessionIsReboundToTheCurrentRootWithoutRewritingTheFile) {
  ASSERT_TRUE(save_session_state(seed_app_state("/work/old")).ok());
  const std::string before = read_file(file("session.json"));
  // The project name is the last component of the root with its case kept, so `/Work/Old` gives
  // `Old`. The root `.` has no usable component and falls back to `workspace`.
  const std::vector<std::tuple<std::string, std::string>> cases = {
      {"/work/app", "app"}, {".", "workspace"}, {"/Work/Old", "Old"}, {"/work/old", "old"}};
  for (const auto& [root, name] : cases) {
    auto state = load_session_state(root);
    ASSERT_TRUE(state.ok()) << state.error();
    EXPECT_EQ(state->workspace.project_root, root);
    EXPECT_EQ(state->workspace.project_name, name) << root;
  }
  EXPECT_EQ(read_file(file("session.json")), before);
}

// Each state file damaged as no writer of ours leaves it: what can be read
// of it loads (one bad setting costs that setting only), the file's bytes are
// kept beside it under a name the notice gives, and a second load finds
// nothing left to mend.
TEST_F(StateFiles, ADamagedFileLoadsWhatCanBeReadAndIsKeptAsideAndNamed) {
  struct Case {
    const char* name;
    std::string text;
    const char* told;  // the notice's words after the file's name
  };
  // The notice has two forms, one for a file that could not be used at all and one for a file with
  // unreadable parts, which can name the fields. In the context file a wrong `agents` costs the
  // whole record, while a wrong `conversationHistory` costs that field alone. The byte 0xFF never
  // occurs in valid UTF-8, so that session row is refused although its quotes are in order.
  const Case cases[] = {
      {"settings.json", "", " 无法读取，已原样另存为 "},
      {"settings.json", R"({"processTimeoutMs": "fast", "maxTurnsPerAgent": 7})",
       " 中有无法读取的内容（processTimeoutMs"},
      {"settings.json", R"({"processTimeoutMs": -5, "maxTurnsPerAgent": 1.5})", " 中有无法读取的内容"},
      {"context.json", R"({"agents": 3, "maxTurnsPerAgent": 9, "maxOutputCharsPerTurn": 100})", " 无法读取"},
      {"context.json",
       R"({"agents": {}, "conversationHistory": 7, "maxTurnsPerAgent": 9, "maxOutputCharsPerTurn": 100})",
       " 中有无法读取的内容（conversationHistory）"},
      {"session.json", "{\"workspace\": \"\xff\"}", " 无法读取"},
      {"session.json", "{not json", " 无法读取"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.text);
    // Each row gets an empty directory and an emptied notice list; otherwise the copies and
    // notices of the row before would be counted too.
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(create_dir_all(dir).ok());
    write_file(file(c.name), c.text);
    (void)take_startup_notices();
    testing::internal::CaptureStderr();
    const std::string name = c.name;
    // The three loaders return different types, so the lambda reduces them to one `Status` that
    // can be asked for twice.
    auto load = [&]() -> Status {
      if (name == "settings.json") {
        auto settings = load_app_settings("/w");
        if (!settings) return Error{settings.error()};
        // The text picks out the one row with a readable setting beside a bad one. As `load` runs
        // twice, the checks also apply to the mended file, which must still hold the 7.
        if (c.text.find("maxTurnsPerAgent\": 7") != std::string::npos) {
          EXPECT_EQ(settings->max_turns_per_agent, 7u);  // the readable setting stays
          EXPECT_EQ(settings->process_timeout_ms, records::app_settings_defaults().process_timeout_ms);
        }
        return {};
      }
      if (name == "context.json") {
        auto context = load_context_store();
        if (!context) return Error{context.error()};
        return {};
      }
      auto session = load_session_state("/w");
      if (!session) return Error{session.error()};
      return {};
    };
    ASSERT_TRUE(load().ok());
    const auto notices = take_startup_notices();
    std::string kept;
    for (const auto& entry : quarrow_test::folder_names(dir))
      if (entry.rfind(name + ".unreadable-", 0) == 0) kept = entry;
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(read_file(file(kept.c_str())), c.text);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].starts_with(name + c.told)) << notices[0];
    EXPECT_NE(notices[0].find(kept), std::string::npos) << notices[0];
    // Mended once: the next load has nothing to say and keeps no second copy.
    ASSERT_TRUE(load().ok());
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(take_startup_notices().empty());
    int copies = 0;
    for (const auto& entry : quarrow_test::folder_names(dir))
      copies += entry.rfind(name + ".unreadable-", 0) == 0;
    EXPECT_EQ(copies, 1);
  }
}

TEST_F(StateFiles, SettingsArriveNormalisedWhileTheFileKeepsItsValues) {
  ASSERT_TRUE(create_dir_all(dir).ok());
  const std::string text = R"({"cliPaths":{"codex":"auto","claude":"auto","gemini":"auto"},
    "defaultNewWorkspaceCli":"  nonsense ","projectRoot":"/w","maxTurnsPerAgent":50,
    "maxOutputCharsPerTurn":100000,"processTimeoutMs":1000,"externalLinkBrowser":"  "})";
  write_file(file("settings.json"), text);
  auto settings = load_app_settings("/w");
  ASSERT_TRUE(settings.ok()) << settings.error();
  // `  nonsense ` names no known CLI and arrives as `codex`. That correction lives in memory only:
  // a value that can be read but is not usable does not cause the file to be rewritten.
  EXPECT_EQ(settings->default_new_workspace_cli, "codex");
  EXPECT_EQ(read_file(file("settings.json")), text);
}

TEST(StateFilesDataDir, UnresolvableDirectoryFailsEveryLoadAndSave) {
  TempDir tmp;
  write_file(tmp.file("plain"), "x");
  ScopedEnv data(kDataDirOverrideEnv, tmp.file("plain/data"));
  // These calls return the bare system error, without the sentence that start-up puts in front of
  // it.
  const std::string expected = "Not a directory (os error 20)";
  EXPECT_EQ(load_session_state("/w").error(), expected);
  EXPECT_EQ(save_session_state(seed_app_state("/w")).error(), expected);
  EXPECT_EQ(load_context_store().error(), expected);
  EXPECT_EQ(save_context_store(default_context_store()).error(), expected);
  EXPECT_EQ(load_app_settings("/w").error(), expected);
  EXPECT_EQ(save_app_settings(default_app_settings("/w")).error(), expected);
}

// ---- secrets ----

records::AppSettings settings_with_secrets(const std::string& ssh, const std::string& smtp,
                                           const std::string& key) {
  // The ids `conn-1` and `prov-1` are part of the key under which a secret is stored, and the
  // tests look items up by them. An empty argument makes a record without that secret.
  records::AppSettings s = default_app_settings("/w");
  records::SshConnectionConfig c;
  c.id = "conn-1";
  c.name = "box";
  c.host = "box.example";
  c.port = 22;
  c.username = "me";
  c.auth_mode = "password";
  c.password = ssh;
  c.remote_shell = "sh";
  c.created_at = c.updated_at = "2026-01-01T00:00:00+00:00";
  s.ssh_connections.push_back(c);
  s.notification_config.smtp_password = smtp;
  records::ModelProviderConfig p;
  p.id = "prov-1";
  p.service_type = "claude";
  p.name = "P";
  p.api_key = key;
  p.created_at = p.updated_at = "2026-01-01T00:00:00+00:00";
  s.claude_providers.push_back(p);
  return s;
}

void expect_no_secret_in_file(const std::string& text) {
  // The keys must be there with blank values; a file that left them out would fail here.
  for (const char* needle : {"\"password\": \"\"", "\"smtpPassword\": \"\"", "\"apiKey\": \"\""})
    EXPECT_NE(text.find(needle), std::string::npos) << needle << "\n" << text;
  for (const char* secret : {"ssh-pw-1", "smtp-pw-1", "api-key-1"})
    EXPECT_EQ(text.find(secret), std::string::npos);
}

// A wait far longer than a keyring on this machine takes.
const SecretCall& test_wait() {
  // Static, so the returned reference stays valid and the tests share one object.
  static SecretCall call(std::chrono::minutes(10));
  return call;
}

class SettingsSecrets : public StateFiles {
 protected:
  // A skip here keeps the test body from running, but GoogleTest still calls `TearDown`, which is
  // why the same condition is asked again there.
  void SetUp() override {
    if (!quarrow_test::secret_service_expected())
      GTEST_SKIP() << "needs a private D-Bus session with a keyring";
    ASSERT_TRUE(create_dir_all(dir).ok());
  }
  void TearDown() override {
    if (quarrow_test::secret_service_expected()) (void)clear_secrets(test_wait(), mine());
  }
  // The items of this test's data directory only: other tests run beside it.
  SecretAttributes mine() const {
    // `canonical` throws when the path does not exist, so `SetUp` must have created `dir` before
    // this is called. The resolved path has to equal the one stored with the items, or the lookups
    // find nothing.
    return {{kSecretAttrApplication, kSecretApplication},
            {kSecretAttrDataDir, std::filesystem::canonical(dir).string()}};
  }
  std::optional<std::string> stored(const SecretAttributes& extra) {
    SecretAttributes a = mine();
    // `insert` leaves keys that are already present alone, so `extra` can narrow the search but
    // cannot lead it out of this data directory.
    a.insert(extra.begin(), extra.end());
    auto found = lookup_secret(test_wait(), a);
    // A failed lookup and a missing item look the same to the caller: both give no value.
    return found.ok() ? *found : std::nullopt;
  }
};

TEST_F(SettingsSecrets, SavedSecretsLeaveTheFileAndComeBackOnLoad) {
  ASSERT_TRUE(save_app_settings(settings_with_secrets("ssh-pw-1", "smtp-pw-1", "api-key-1")).ok());
  expect_no_secret_in_file(read_file(file("settings.json")));
  EXPECT_EQ(stored({{kSecretAttrKind, "ssh-password"}, {kSecretAttrId, "conn-1"}}), "ssh-pw-1");
  // A provider key is stored with its service and its place in the list as well as its id; the
  // first Claude provider has position 0.
  EXPECT_EQ(stored({{kSecretAttrKind, "provider-api-key"},
                    {kSecretAttrService, "claude"},
                    {kSecretAttrPosition, "0"},
                    {kSecretAttrId, "prov-1"}}),
            "api-key-1");

  auto loaded = load_app_settings("/w");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->ssh_connections.at(0).password, "ssh-pw-1");
  EXPECT_EQ(loaded->notification_config.smtp_password, "smtp-pw-1");
  EXPECT_EQ(loaded->claude_providers.at(0).api_key, "api-key-1");
}

TEST_F(SettingsSecrets, ClearedAndRemovedSecretsDoNotComeBack) {
  ASSERT_TRUE(save_app_settings(settings_with_secrets("ssh-pw-1", "smtp-pw-1", "api-key-1")).ok());
  // The second save blanks the SMTP password and drops the provider, and the store has to follow
  // both. The SSH password stays the same and shows that the clean-up removes no more than that.
  auto next = settings_with_secrets("ssh-pw-1", "", "api-key-1");
  next.claude_providers.clear();
  ASSERT_TRUE(save_app_settings(next).ok());
  EXPECT_FALSE(stored({{kSecretAttrKind, "smtp-password"}}).has_value());
  auto query = mine();
  // Without an id or a position in the query, a key left behind under another place in the list
  // would be found too.
  query.emplace(kSecretAttrKind, "provider-api-key");
  auto keys = search_secrets(test_wait(), query);
  ASSERT_TRUE(keys.ok());
  EXPECT_TRUE(keys->empty());
  auto loaded = load_app_settings("/w");
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->notification_config.smtp_password, "");
  EXPECT_EQ(loaded->ssh_connections.at(0).password, "ssh-pw-1");
}

TEST_F(SettingsSecrets, HandWrittenPlainSecretLoadsAndMovesToTheStoreAtTheNextSave) {
  ASSERT_TRUE(create_dir_all(dir).ok());
  // Written with the plain serializer, because `save_app_settings` would already move the secrets
  // out of the text.
  write_file(file("settings.json"),
             records::serialize_app_settings(settings_with_secrets("ssh-pw-1", "smtp-pw-1", "")));
  auto loaded = load_app_settings("/w");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->notification_config.smtp_password, "smtp-pw-1");
  EXPECT_EQ(loaded->ssh_connections.at(0).password, "ssh-pw-1");
  ASSERT_TRUE(save_app_settings(*loaded).ok());
  const std::string text = read_file(file("settings.json"));
  EXPECT_EQ(text.find("smtp-pw-1"), std::string::npos);
  EXPECT_EQ(text.find("ssh-pw-1"), std::string::npos);
  EXPECT_EQ(stored({{kSecretAttrKind, "smtp-password"}}), "smtp-pw-1");
}

// A secret stored by another process, so this one opens no bus connection of
// its own before it drops the bus.
bool store_with_secret_tool(const SecretAttributes& attrs, const std::string& secret) {
  // The store's own schema name, as the credential store's lookups match it.
  std::string cmd = "secret-tool store --label=test xdg:schema org.quarrow.Secret";
  for (const auto& [k, v] : attrs) cmd += " '" + k + "' '" + v + "'";
  // The secret goes to the tool through its standard input and so does not appear in the command
  // line.
  std::FILE* tool = ::popen(cmd.c_str(), "w");
  if (!tool) return false;
  std::fputs(secret.c_str(), tool);
  // `pclose` waits for the tool to end, so the item is in place once this returns true.
  return ::pclose(tool) == 0;
}

TEST(SettingsSecretsAbsent, SaveAndLoadWithoutAReachableStore) {
  // A fresh process that starts without a session bus and gets it back before
  // its last save.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir tmp;
  const std::string dir = tmp.file("data");
  ASSERT_TRUE(create_dir_all(dir).ok());
  ScopedEnv data(kDataDirOverrideEnv, dir);
  // Spelled out in full because the item must carry the attributes under which the settings code
  // looks for the password of `conn-1`.
  const SecretAttributes ssh{{kSecretAttrApplication, kSecretApplication},
                             {kSecretAttrKind, "ssh-password"},
                             {kSecretAttrId, "conn-1"},
                             {kSecretAttrDataDir, std::filesystem::canonical(dir).string()}};
  const bool with_store = quarrow_test::secret_service_expected();
  if (with_store) {
    ASSERT_TRUE(store_with_secret_tool(ssh, "kept-before"));
  }
  // Copied while the variable is still set, since the child needs the address again for its last
  // save. The child runs this body from the start, so the planting above happens there as well,
  // before it drops the bus.
  const std::string bus = with_store ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  // The child can report only through its exit status and its error output. It keeps the first
  // fault it meets, prints it and exits with 1; a good run exits with 0 and prints nothing, which
  // `IsEmpty` demands.
  EXPECT_EXIT(
      {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::unsetenv("DISPLAY");
        std::string fault;
        const std::string expected = "Secret storage is unavailable; passwords and API keys were not saved.";
        // Nothing to store: no failure.
        if (!save_app_settings(settings_with_secrets("", "", "")).ok())
          fault = "a save without secrets failed";
        auto saved = save_app_settings(settings_with_secrets("ssh-pw-1", "smtp-pw-1", "api-key-1"));
        // Followed by the store's own words.
        if (fault.empty() && (saved.ok() || saved.error().rfind(expected, 0) != 0))
          fault = "the save answered: " + (saved.ok() ? std::string("ok") : saved.error());
        const std::string text = read_file(dir + "/settings.json");
        for (const char* secret : {"ssh-pw-1", "smtp-pw-1", "api-key-1"})
          if (fault.empty() && text.find(secret) != std::string::npos) fault = "settings.json holds a secret";

        testing::internal::CaptureStderr();
        auto loaded = load_app_settings("/w");
        const std::string err = testing::internal::GetCapturedStderr();
        if (fault.empty() && !loaded.ok()) fault = "the load failed: " + loaded.error();
        if (fault.empty() && loaded->ssh_connections.at(0).password != "")
          fault = "the load found a password";
        if (fault.empty() && std::count(err.begin(), err.end(), '\n') != 1)
          fault = "the load reported: " + err;

        // With the store back, the save must not remove the items the load could not read.
        if (fault.empty() && !bus.empty()) {
          ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
          // `loaded` has an empty password for `conn-1` because the store was out of reach. An
          // empty secret otherwise removes its stored item, as the test for cleared secrets shows;
          // here the save must tell "could not be read" from "cleared" and leave the item.
          if (!save_app_settings(*loaded).ok()) fault = "the save with the store back failed";
          auto kept = lookup_secret(test_wait(), ssh);
          // `<removed>` takes the place of a missing item, so a lost password and a changed one
          // both fail the comparison and the message tells them apart.
          if (fault.empty() && (!kept.ok() || kept->value_or("<removed>") != "kept-before"))
            fault = "the stored password went: " + (kept.ok() ? kept->value_or("<removed>") : kept.error());
          (void)clear_secrets(test_wait(), ssh);
        }
        if (!fault.empty()) std::fprintf(stderr, "%s\n", fault.c_str());
        std::exit(fault.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), testing::IsEmpty());
  // The parent process planted an item too, so it removes it here, whatever the child did.
  if (with_store) (void)clear_secrets(test_wait(), ssh);
}

}  // namespace
}  // namespace quarrow::core
