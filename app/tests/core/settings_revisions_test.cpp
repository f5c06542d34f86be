/*
 * Checks how settings saves from several pages meet in one store. `read` and `read_at` stand for
 * what a page last loaded, and `save` edits a copy of that and hands it in with a revision, so two
 * saves on `read_at` act like two pages that have not seen each other. Changes to different things
 * are expected to merge, changes to the same thing to be refused with the clash named. The store
 * is also rebuilt from the settings file to see which revisions still hold after a restart.
 */
#include "core/settings_revisions.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app_state_ops.hpp"
#include "core/core_commands.hpp"
#include "core/state_files.hpp"
#include "platform/data_dir.hpp"
#include "platform/recording_event_sink.hpp"
#include "records/json_text.hpp"
#include "records/record_kit.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace quarrow::core {
namespace {

using quarrow_test::ScopedEnv;
using quarrow_test::TempDir;
using records::AppSettings;
using Edit = std::function<void(AppSettings&)>;

records::CustomPromptTemplate prompt(std::string id, std::string content) {
  records::CustomPromptTemplate p;
  p.id = id;
  p.name = id;
  p.content = std::move(content);
  p.scope = "global";
  return p;
}

records::ModelProviderConfig provider(std::string id, std::string key) {
  records::ModelProviderConfig p;
  p.id = id;
  p.service_type = "openaiCompatible";
  p.name = id;
  p.base_url = "http://127.0.0.1:9/v1";
  p.api_key = std::move(key);
  p.enabled = true;
  return p;
}

// Calling this twice with one id and two hosts gives the clashing entries of the refusal test.
records::SshConnectionConfig ssh(std::string id, std::string host) {
  records::SshConnectionConfig c;
  c.id = id;
  c.name = id;
  c.host = std::move(host);
  c.port = 22;
  c.username = "u";
  c.auth_mode = "agent";
  c.remote_shell = "/bin/sh";
  return c;
}

// Two pages that read the same settings at one revision, each saving its own copy.
class SettingsRevisions : public testing::Test {
 protected:
  // Declaration order matters: `data` needs `tmp` for its path, and the override has to be in
  // place before SetUp calls the store functions.
  TempDir tmp;
  ScopedEnv data{kDataDirOverrideEnv, tmp.file("data")};
  AppStore store;
  RecordingEventSink sink;
  AppSettings read;
  std::uint64_t read_at = 0;

  void SetUp() override {
    store.state = make_part<records::AppStateDto>(seed_app_state("/w"));
    store.context = make_part<records::ContextStore>(default_context_store());
    auto first = default_app_settings("/w");
    // p0 and a0 are in the record before any page edits it, so the cases can change, rename or
    // remove an entry both pages know.
    first.custom_prompts = {prompt("p0", "old")};
    first.custom_agents = {{"a0", "Agent", std::string("be brief"), std::nullopt, std::nullopt}};
    store.settings = make_part<AppSettings>(first);
    store.settings_revisions = make_part<RecordRevisions<AppSettings>>();
    sink.clear();
    read_at = load_settings_revision(store)->revision;
    read = *get_settings(store);
  }

  Expected<SettingsChange> save(const Edit& edit, std::optional<std::uint64_t> on) {
    // Starts from `read`, not from the store, so after another save this copy still holds the old
    // values of whatever that save changed. Telling those old values from new edits needs the
    // revision in `on`.
    AppSettings mine = read;
    edit(mine);
    return update_settings(&sink, store, mine, on);
  }
};

TEST_F(SettingsRevisions, SavesOnOneRevisionKeepEachOthersChanges) {
  struct Case {
    const char* what;
    Edit a;
    Edit b;
    std::function<void(const AppSettings&)> holds;
  };
  // The merge goes field by field, down into nested records and into entries matched by id. For
  // the prompts the base is [p0], A sends [p0, pa] and B sends [pb, p0]; the result is [pb, p0,
  // pa], so each added entry keeps its side of p0.
  const std::vector<Case> cases = {
      {"the default CLI, then the link browser",
       [](AppSettings& s) { s.default_new_workspace_cli = "claude"; },
       [](AppSettings& s) { s.external_link_browser = "firefox"; },
       [](const AppSettings& s) {
         EXPECT_EQ(s.default_new_workspace_cli, "claude");
         EXPECT_EQ(s.external_link_browser, "firefox");
       }},
      {"a provider with its key, then an unrelated field",
       [](AppSettings& s) { s.openai_compatible_providers.push_back(provider("oa", "sk-kept")); },
       [](AppSettings& s) { s.process_timeout_ms = 90000; },
       [](const AppSettings& s) {
         ASSERT_EQ(s.openai_compatible_providers.size(), 1u);
         EXPECT_EQ(s.openai_compatible_providers[0].api_key, "sk-kept");
         EXPECT_EQ(s.process_timeout_ms, 90000u);
       }},
      {"a prompt each, one after the old one and one before it",
       [](AppSettings& s) { s.custom_prompts.push_back(prompt("pa", "from A")); },
       [](AppSettings& s) { s.custom_prompts.insert(s.custom_prompts.begin(), prompt("pb", "from B")); },
       [](const AppSettings& s) {
         std::vector<std::string> ids;
         for (const auto& p : s.custom_prompts) ids.push_back(p.id);
         EXPECT_EQ(ids, (std::vector<std::string>{"pb", "p0", "pa"}));
       }},
      {"one field of an entry each", [](AppSettings& s) { s.custom_prompts[0].content = "new text"; },
       [](AppSettings& s) { s.custom_prompts[0].name = "renamed"; },
       [](const AppSettings& s) {
         EXPECT_EQ(s.custom_prompts[0].content, "new text");
         EXPECT_EQ(s.custom_prompts[0].name, "renamed");
       }},
      {"an agent removed, then an SSH connection added", [](AppSettings& s) { s.custom_agents.clear(); },
       [](AppSettings& s) { s.ssh_connections.push_back(ssh("c1", "h.example")); },
       [](const AppSettings& s) {
         EXPECT_TRUE(s.custom_agents.empty());
         ASSERT_EQ(s.ssh_connections.size(), 1u);
         EXPECT_EQ(s.ssh_connections[0].host, "h.example");
       }},
      {"two CLI paths and two notification fields",
       [](AppSettings& s) {
         s.cli_paths.codex = "/opt/codex";
         s.notification_config.webhook_url = "http://127.0.0.1:9/hook";
       },
       [](AppSettings& s) {
         s.cli_paths.claude = "/opt/claude";
         s.notification_config.email_recipients = {"me@example.com"};
       },
       [](const AppSettings& s) {
         EXPECT_EQ(s.cli_paths.codex, "/opt/codex");
         EXPECT_EQ(s.cli_paths.claude, "/opt/claude");
         EXPECT_EQ(s.notification_config.webhook_url, "http://127.0.0.1:9/hook");
         EXPECT_EQ(s.notification_config.email_recipients, std::vector<std::string>{"me@example.com"});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // gtest calls SetUp once per test, so the loop calls it again to give each case a fresh store
    // and to reread `read` and `read_at`; the previous case's edits would otherwise be part of the
    // base.
    TearDown();
    SetUp();
    auto a = save(c.a, read_at);
    ASSERT_TRUE(a.ok()) << a.error();
    // The store is already at A's revision while B still names the one it read, which is what
    // forces a merge.
    auto b = save(c.b, read_at);
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_GT(b->revision, a->revision);
    c.holds(b->settings);
    c.holds(*get_settings(store));
    // The file holds it too (secrets aside), so a restart keeps both.
    auto reloaded = load_app_settings("/w");
    ASSERT_TRUE(reloaded.ok());
    EXPECT_EQ(reloaded->default_new_workspace_cli, b->settings.default_new_workspace_cli);
    EXPECT_EQ(reloaded->custom_prompts, b->settings.custom_prompts);
  }
}

TEST_F(SettingsRevisions, SavesThatChangeTheSameThingAreRefusedAndTheFirstStays) {
  struct Case {
    const char* what;
    Edit a;
    Edit b;
    // The path the error has to contain. A clash within an entry names the field, as
    // customPrompts[p0].content; a removal against a change, or two new entries with one id, names
    // just the entry.
    const char* names;
  };
  const std::vector<Case> cases = {
      {"one field, two values", [](AppSettings& s) { s.default_new_workspace_cli = "claude"; },
       [](AppSettings& s) { s.default_new_workspace_cli = "gemini"; }, "defaultNewWorkspaceCli"},
      {"an entry's field", [](AppSettings& s) { s.custom_prompts[0].content = "A"; },
       [](AppSettings& s) { s.custom_prompts[0].content = "B"; }, "customPrompts[p0].content"},
      {"an entry removed in one and changed in the other", [](AppSettings& s) { s.custom_prompts.clear(); },
       [](AppSettings& s) { s.custom_prompts[0].content = "B"; }, "customPrompts[p0]"},
      {"one new id, two entries", [](AppSettings& s) { s.ssh_connections.push_back(ssh("c1", "a.example")); },
       [](AppSettings& s) { s.ssh_connections.push_back(ssh("c1", "b.example")); }, "sshConnections[c1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    auto a = save(c.a, read_at);
    ASSERT_TRUE(a.ok()) << a.error();
    sink.clear();
    auto b = save(c.b, read_at);
    ASSERT_FALSE(b.ok());
    EXPECT_NE(b.error().find("已被另一个页面修改"), std::string::npos) << b.error();
    EXPECT_NE(b.error().find(c.names), std::string::npos) << b.error();
    // A refused save leaves nothing behind: the store equals A's result and no event goes out.
    EXPECT_EQ(*get_settings(store), a->settings);
    EXPECT_TRUE(sink.events_named(kSettingsEvent.name).empty());
    // On the revision it is told, the same save lands.
    auto again = save(c.b, a->revision);
    // The copy still starts from `read`, but on A's revision its differences from A's record count
    // as the page's own edits, so nothing clashes.
    EXPECT_TRUE(again.ok()) << again.error();
  }
}

TEST_F(SettingsRevisions, EveryChangeIsAnnouncedWithItsRevisionAndNoneForASameSave) {
  auto a = save([](AppSettings& s) { s.external_link_browser = "firefox"; }, read_at);
  ASSERT_TRUE(a.ok()) << a.error();
  auto events = sink.events_named(kSettingsEvent.name);
  ASSERT_EQ(events.size(), 1u);
  auto told = records::parse_json_text(events[0].payload_json);
  ASSERT_TRUE(told.ok());
  EXPECT_EQ((*told)["revision"].get<std::uint64_t>(), a->revision);
  EXPECT_EQ((*told)["settings"]["externalLinkBrowser"], "firefox");
  EXPECT_EQ(load_settings_revision(store)->revision, a->revision);

  sink.clear();
  // Saving the stored settings on their own revision succeeds but changes nothing, so the revision
  // stays and no event is sent.
  auto same = update_settings(&sink, store, a->settings, a->revision);
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_EQ(same->revision, a->revision);
  EXPECT_TRUE(sink.events_named(kSettingsEvent.name).empty());
}

TEST_F(SettingsRevisions, ARevisionNoLongerKnownIsRefusedAndOneWithoutIsTheNewest) {
  // A revision from before a restart: older than every one since, and not kept.
  auto stale = save([](AppSettings& s) { s.external_link_browser = "firefox"; }, read_at - 1);
  ASSERT_FALSE(stale.ok());
  EXPECT_NE(stale.error().find("这次保存未生效"), std::string::npos) << stale.error();
  auto a = save([](AppSettings& s) { s.default_new_workspace_cli = "claude"; }, read_at);
  ASSERT_TRUE(a.ok());
  auto whole = save([](AppSettings& s) { s.external_link_browser = "firefox"; }, std::nullopt);
  ASSERT_TRUE(whole.ok()) << whole.error();
  // Without a revision there is nothing to merge against and the page's record is taken whole: the
  // default CLI goes back from A's "claude" to the value in `read`.
  EXPECT_EQ(whole->settings.default_new_workspace_cli, read.default_new_workspace_cli);
}

// The page keeps its revision across a restart of Quarrow; the settings file edited while Quarrow
// was down is another record, and a save made on the old one is refused.
TEST_F(SettingsRevisions, APagesRevisionOutlivesARestartOverTheSameFile) {
  auto a = save([](AppSettings& s) { s.default_new_workspace_cli = "claude"; }, read_at);
  ASSERT_TRUE(a.ok()) << a.error();
  // Stands for a restart: a new store filled from the settings file, with an empty revision record
  // that is resumed once the settings are in place. With `edited_outside` the file is overwritten
  // first, without going through update_settings.
  const auto restarted = [&](bool edited_outside) {
    if (edited_outside) {
      auto outside = a->settings;
      outside.external_link_browser = "chromium";
      EXPECT_TRUE(save_app_settings_file(outside));
    }
    auto next = std::make_unique<AppStore>();
    next->state = make_part<records::AppStateDto>(seed_app_state("/w"));
    next->context = make_part<records::ContextStore>(default_context_store());
    next->settings = make_part<AppSettings>(load_app_settings_file("/w").value());
    next->settings_revisions = make_part<RecordRevisions<AppSettings>>();
    resume_settings_revision(*next);
    return next;
  };
  auto page = a->settings;
  page.external_link_browser = "firefox";

  auto same_file = restarted(false);
  // The file is the one A's save wrote, so the revision comes back as the same number and the page
  // can go on saving with it.
  EXPECT_EQ(load_settings_revision(*same_file)->revision, a->revision);
  auto saved = update_settings(&sink, *same_file, page, a->revision);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved->settings.external_link_browser, "firefox");
  EXPECT_EQ(saved->settings.default_new_workspace_cli, "claude");

  // The file now says "chromium" and lacks the page's "firefox", so `saved->revision` no longer
  // describes it and a save made on it is refused.
  auto edited = restarted(true);
  auto refused = update_settings(&sink, *edited, page, saved->revision);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("这次保存未生效"), std::string::npos) << refused.error();
}

TEST_F(SettingsRevisions, TwoValidSavesThatMergeIntoAnInvalidRecordAreRefused) {
  auto a = save(
      [](AppSettings& s) {
        auto& mail = s.notification_config;
        mail.smtp_enabled = true;
        mail.smtp_username = "me";
        mail.smtp_password = "pw";
        mail.smtp_from = "me@example.com";
        mail.email_recipients = {"me@example.com"};
      },
      read_at);
  ASSERT_TRUE(a.ok()) << a.error();
  // The two edits touch different fields, so neither clashes with the other. What is refused is
  // the merged record, which would have mail switched on with an empty SMTP host.
  auto b = save([](AppSettings& s) { s.notification_config.smtp_host = ""; }, read_at);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(*get_settings(store), a->settings);
}

}  // namespace
}  // namespace quarrow::core
