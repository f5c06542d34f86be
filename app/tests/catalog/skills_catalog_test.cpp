/*
 * Checks how skills are found in project and user folders, listed for a CLI id, and matched to a
 * `$name` at the head of a prompt. The fixture writes skill folders below the project and home of
 * an assembled store, and the tests read them back through the folder scans, through
 * get_cli_skills and through mention resolution. For SSH, a saved workspace names a connection id
 * that is looked up in the settings, so both are saved before the listing is asked for. Mention
 * parsing and name matching work on plain values and need no store.
 */
#include "catalog/skills_catalog.hpp"

#include <gtest/gtest.h>

#include "acp_store_fixture.hpp"
#include "catalog/skill_listing_script.hpp"
#include "catalog/skill_mentions.hpp"
#include "process/ssh_fixture.hpp"
#include "storage/terminal_state_store.hpp"
#include "support/loopback_port.hpp"

namespace quarrow::catalog {
namespace {

// Gives one "[name source/scope]" group per item, with "-" for an absent value. Items keep their
// order, so comparing the string also checks the sorting.
std::string listed(const std::vector<CliSkillItem>& items) {
  std::string out;
  for (const auto& i : items)
    out += "[" + i.name + " " + i.source.value_or("-") + "/" + i.scope.value_or("-") + "]";
  return out;
}

class SkillsCatalog : public test::AssembledStore {
 protected:
  // Of these five folders two are listed. The project's deploy hides the user's Deploy because
  // names are compared without case, notes is accepted through notes.md instead of SKILL.md,
  // internal opts out with user-invocable, and the dot folder is passed over.
  void claude_skills() {
    put_project(".claude/skills/deploy/SKILL.md", "---\nname: deploy\ndescription: Project deploy\n---\n");
    put(".claude/skills/Deploy/SKILL.md", "---\nname: Deploy\ndescription: User deploy\n---\n");
    put(".claude/skills/notes/notes.md", "# Notes\n\nKeeps notes.\n");
    put(".claude/skills/internal/SKILL.md", "---\nuser-invocable: false\n---\n");
    put(".claude/skills/.hidden/SKILL.md", "Hidden.");
  }

  Expected<std::vector<CliSkillItem>> skills(const std::string& cli,
                                             const std::optional<std::string>& workspace = std::nullopt) {
    return get_cli_skills(nullptr, *store, cli, project, workspace);
  }

  // The state is built afresh and holds this one workspace, so a test saves again when it needs
  // another connection.
  void save_workspace(const std::string& id, const std::string& kind, std::optional<std::string> connection,
                      std::optional<std::string> remote_path) {
    storage::PersistedTerminalState state;
    storage::PersistedWorkspaceRef ref;
    ref.id = id;
    ref.name = id;
    // Must be read before remote_path is moved from below.
    ref.root_path = remote_path.value_or(project);
    ref.location_kind = kind;
    ref.connection_id = std::move(connection);
    ref.remote_path = std::move(remote_path);
    state.workspaces.push_back(ref);
    // A failed ASSERT leaves this helper but not the calling test, which runs on and is still
    // marked as failed.
    ASSERT_TRUE(storage::save_terminal_state(store->storage, state).ok());
  }
};

TEST_F(SkillsCatalog, ClaudeProjectSkillHidesTheUserSkillOfTheSameName) {
  claude_skills();
  const auto items = scan_local_claude_skills(project);
  EXPECT_EQ(listed(items), "[deploy project/project][notes user/user]");
  EXPECT_EQ(items[0].description, "Project deploy");
  // This description comes from the first paragraph after the heading, as notes.md has no front
  // matter.
  EXPECT_EQ(items[1].description, "Keeps notes.");
  // An absent display name is written as null, not left out, and path is the skill's folder, not
  // the file inside it.
  EXPECT_EQ(records::to_json_compact(items[1]),
            R"({"name":"notes","displayName":null,"description":"Keeps notes.","path":")" + home +
                R"(/.claude/skills/notes","scope":"user","source":"user"})");
  EXPECT_EQ(list_claude_skills(process::LocalTarget{project}), items);
  auto answered = skills("claude");
  ASSERT_TRUE(answered.ok()) << answered.error();
  EXPECT_EQ(*answered, items);
}

TEST_F(SkillsCatalog, CodexRootsAndTheFallbackWhenTheCliCannotList) {
  put_project(".codex/skills/lint/SKILL.md", "Lints.");
  put(".codex/skills/lint/SKILL.md", "User lint.");
  put(".codex/skills/review/SKILL.md", "Reviews.");
  put(".codex/skills/.system/skill-creator/SKILL.md", "Creates skills.");
  // lint exists in both roots and the project's copy wins. The skill below .system is reported as
  // built-in, not as the user's own.
  EXPECT_EQ(listed(scan_local_codex_skills(project)),
            "[lint project/repo][review user/user][skill-creator built-in/system]");

  // Detection found no Codex: the folder scan is not tried either.
  auto missing = skills("codex");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "codex CLI not found");
  // Any path gets past the "not found" check. This program exits with failure and prints nothing,
  // so the CLI's own listing fails and the folder scan has to answer.
  ASSERT_TRUE(store->state
                  ->with([](records::AppStateDto& s) {
                    for (auto& card : s.agents)
                      if (card.id == "codex") card.runtime.command_path = "/usr/bin/false";
                  })
                  .ok());
  auto scanned = skills("codex");
  ASSERT_TRUE(scanned.ok()) << scanned.error();
  EXPECT_EQ(*scanned, scan_local_codex_skills(project));
}

TEST_F(SkillsCatalog, OtherIdsHaveNoneOnceTheTargetResolved) {
  claude_skills();
  // Ids are matched with case: "Claude" gets an empty list although Claude folders are in place.
  // An unknown id is a success with no items, not an error.
  for (const char* cli : {"gemini", "Codex", "Claude", ""}) {
    auto none = skills(cli);
    ASSERT_TRUE(none.ok()) << cli << ": " << none.error();
    EXPECT_TRUE(none->empty()) << cli;
  }
  // No saved connection is called "gone". Even gemini, which has no skills, gets the error, so the
  // target is resolved before the id matters.
  save_workspace("remote", "ssh", "gone", "/srv/x");
  auto unresolved = skills("gemini", "remote");
  ASSERT_FALSE(unresolved.ok());
  EXPECT_EQ(unresolved.error(), "SSH connection not found for workspace.");
}

// The listing script on the host of an SSH workspace, as the page asks for it.
TEST_F(SkillsCatalog, SshWorkspaceListsTheHostsFolders) {
  quarrow::test::SshServer server;
  if (!server.skip_reason.empty()) GTEST_SKIP() << server.skip_reason;
  ::chmod(tmp.path().c_str(), 0755);
  // The space in the name shows that the path reaches the remote shell in one piece.
  const std::string remote = make("remote work");
  // Both CLIs get a skill of the same name, so the path checked below tells whose folder was
  // listed.
  for (const char* skill : {".claude/skills/ship/SKILL.md", ".codex/skills/ship/SKILL.md"}) {
    std::filesystem::create_directories(std::filesystem::path(remote + "/" + skill).parent_path());
    quarrow_test::write_file(remote + "/" + skill, "---\ndescription: Ships it\n---\n");
  }
  auto connection = server.key_login(server.user);
  connection.id = "loop";
  ASSERT_TRUE(store->settings->with([&](records::AppSettings& s) { s.ssh_connections = {connection}; }).ok());
  save_workspace("remote", "ssh", "loop", remote);

  for (const char* cli : {"claude", "codex"}) {
    auto items = skills(cli, "remote");
    ASSERT_TRUE(items.ok()) << cli << ": " << items.error();
    // Looked up by name, so other skills the login account may have do not disturb the test.
    const CliSkillItem* ship = find_mentioned_skill(*items, "ship");
    ASSERT_NE(ship, nullptr) << cli << " " << listed(*items);
    EXPECT_EQ(ship->path, remote + "/." + cli + "/skills/ship");
    EXPECT_EQ(ship->description, "Ships it");
    EXPECT_EQ(ship->source, "project");
  }
  // A host that cannot run the script lists nothing and reports nothing.
  auto broken = connection;
  // Stays in scope for both calls below, which need a port where nothing listens.
  const quarrow_test::ClosedLoopbackPort nobody;
  broken.port = nobody.port();
  broken.id = "broken";
  ASSERT_TRUE(store->settings->with([&](records::AppSettings& s) { s.ssh_connections = {broken}; }).ok());
  save_workspace("remote", "ssh", "broken", remote);
  auto none = skills("claude", "remote");
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_TRUE(none->empty());
  // The same failure seen one layer down: list_cli_skills returns the error that get_cli_skills
  // turned into an empty list.
  auto reported = list_cli_skills(process::RemoteTarget{remote, broken}, {});
  EXPECT_FALSE(reported.ok());
}

// Leading blanks, U+3000 included, are skipped before the `$`. The name ends at the first
// character that is not an ASCII letter, digit, dot, underscore or hyphen, so "$café au lait"
// gives "caf" and the rest starts with "é". Blanks between name and rest are dropped, while
// trailing ones stay.
TEST(SkillMentions, ParsedFromThePromptsHead) {
  struct Case {
    const char* prompt;
    std::optional<std::pair<std::string, std::string>> want;
  } cases[] = {
      {"  $release-notes\nWrite them", std::pair{"release-notes", "Write them"}},
      {"\u3000$a.b_c-9 rest  ", std::pair{"a.b_c-9", "rest  "}},
      {"$deploy!now", std::pair{"deploy", "!now"}},
      {"$deploy, please", std::pair{"deploy", ", please"}},
      {"$caf\u00e9 au lait", std::pair{"caf", "\u00e9 au lait"}},
      {"$only", std::pair{"only", ""}},
      {"$", std::nullopt},
      {"$ deploy", std::nullopt},
      {"please $deploy", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto mention = parse_skill_mention(c.prompt);
    ASSERT_EQ(mention.has_value(), c.want.has_value()) << c.prompt;
    if (!mention) continue;
    EXPECT_EQ(mention->name, c.want->first) << c.prompt;
    EXPECT_EQ(mention->rest, c.want->second) << c.prompt;
  }
}

TEST(SkillMentions, TheNameRule) {
  const std::vector<CliSkillItem> catalog{
      {"Shown", "release-notes", std::nullopt, "/a", std::nullopt, std::nullopt},
      {"release-notes", std::nullopt, std::nullopt, "/b", std::nullopt, std::nullopt},
      {"RELEASE-NOTES", std::nullopt, std::nullopt, "/c", std::nullopt, std::nullopt},
      {"\u00c9t\u00e9", std::nullopt, std::nullopt, "/d", std::nullopt, std::nullopt},
  };
  // A match on the name beats the display name of the earlier "/a". "/b" and "/c" are equal once
  // case is folded, and the first of them is taken.
  EXPECT_EQ(find_mentioned_skill(catalog, "Release-Notes")->path, "/b");
  EXPECT_EQ(find_mentioned_skill(catalog, "shown")->path, "/a");
  EXPECT_EQ(find_mentioned_skill(catalog, "release-note"), nullptr);
  EXPECT_EQ(find_mentioned_skill(catalog, "\u00e9t\u00e9"), nullptr);  // only ASCII letters fold
}

TEST_F(SkillsCatalog, ClaudeMentionsResolveAgainstTheFolders) {
  claude_skills();
  const process::WorkspaceTarget target = process::LocalTarget{project};
  // When a skill is found, the mention is cut off and the rest is sent, which may be empty as for
  // "$notes". When none is found, the prompt goes out unchanged, leading blanks included;
  // "$internal" counts as not found because the listing leaves it out.
  struct Case {
    const char* prompt;
    const char* sent;
    std::optional<std::string> skill_path;
  } cases[] = {
      {"  $DEPLOY\nship it", "ship it", project + "/.claude/skills/deploy"},
      {"$notes", "", home + "/.claude/skills/notes"},
      {"$internal do it", "$internal do it", std::nullopt},
      {"  $nobody here", "  $nobody here", std::nullopt},
      {"no mention", "no mention", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto resolved = resolve_claude_skill_mention(target, c.prompt);
    EXPECT_EQ(resolved.prompt, c.sent) << c.prompt;
    EXPECT_EQ(resolved.skill ? std::optional(resolved.skill->path) : std::nullopt, c.skill_path) << c.prompt;
  }
}

}  // namespace
}  // namespace quarrow::catalog
