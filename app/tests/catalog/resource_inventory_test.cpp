/*
 * Tests the inventory of MCP servers, plugins, extensions and skills that is collected for one CLI
 * from the files in its home folder. The tests write those files into a temporary home, collect,
 * and compare whole groups, where a group holds a supported flag, its items and an optional error.
 * Two states must stay distinct throughout: a kind of resource the CLI does not have, and one it
 * has but with nothing installed. Items finally pass through a shared step that removes duplicates
 * and sorts, which the last test calls directly.
 */
#include "catalog/resource_inventory.hpp"

#include <gtest/gtest.h>

#include "catalog_test_support.hpp"
#include "records/case_mapping.hpp"

namespace quarrow::catalog {
namespace {

using records::AgentResourceGroup;
using records::AgentResourceItem;

// Group comparison covers the flag as well, so this value and kEmpty are unequal although both
// have no items and no error.
const AgentResourceGroup kUnsupported{false, {}, std::nullopt};
const AgentResourceGroup kEmpty{true, {}, std::nullopt};

// The arguments are ordered by how often the tests need them, not as in the record: there enabled
// and version come before source and detail.
AgentResourceItem item(std::string name, std::optional<std::string> source,
                       std::optional<std::string> detail = {}, std::optional<std::string> version = {},
                       bool enabled = true) {
  return AgentResourceItem{std::move(name), enabled, std::move(version), std::move(source),
                           std::move(detail)};
}

std::string names(const AgentResourceGroup& group) {
  std::string out;
  for (const auto& i : group.items) out += "[" + i.name + "]";
  return out;
}

class ResourceInventory : public test::CatalogHome {};

TEST_F(ResourceInventory, WhichGroupsEachCliHas) {
  // CLI names are matched with their letter case, so "Codex" is unknown and gets the default
  // record, in which nothing is supported.
  const auto none = collect_agent_runtime_resources("Codex");
  EXPECT_EQ(none, records::AgentRuntimeResources{});
  EXPECT_FALSE(none.mcp.supported);

  // The home has no configuration files yet; a missing file means an empty group and not an error.
  const auto claude = collect_agent_runtime_resources("claude");
  EXPECT_EQ(claude.mcp, kEmpty);
  EXPECT_EQ(claude.plugin, kEmpty);
  EXPECT_EQ(claude.extension, kUnsupported);
  EXPECT_EQ(claude.skill, kEmpty);
  const auto codex = collect_agent_runtime_resources("codex");
  EXPECT_EQ(codex.mcp, kEmpty);
  EXPECT_EQ(codex.plugin, kUnsupported);
  EXPECT_EQ(codex.extension, kUnsupported);
  const auto gemini = collect_agent_runtime_resources("gemini");
  EXPECT_EQ(gemini.extension, kEmpty);
  EXPECT_EQ(gemini.plugin, kUnsupported);
}

TEST_F(ResourceInventory, CodexServersComeFromTheHeaderScan) {
  put(".codex/config.toml",
      "[mcp_servers.b]\n  [mcp_servers.a]  \n[mcp_servers.a.env]\n[mcp_servers.b]\nenabled = false\n"
      "[mcp_servers.c] # comment\n");
  const auto mcp = collect_agent_runtime_resources("codex").mcp;
  // The scan looks at headers only. The enabled = false below b is therefore not seen and b is
  // listed as enabled, while c is lost because a comment follows its bracket.
  EXPECT_EQ(mcp.items, (std::vector{item("a", "config.toml"), item("b", "config.toml")}));
  EXPECT_FALSE(mcp.error);

  // The inventory reads the home folder's file, whatever CODEX_HOME says.
  quarrow_test::ScopedEnv elsewhere("CODEX_HOME", make("codex-home"));
  put(".codex/config.toml", "[mcp_servers.caf\xe9]\n");
  const auto broken = collect_agent_runtime_resources("codex");
  EXPECT_EQ(broken.mcp.error, "stream did not contain valid UTF-8");
  EXPECT_TRUE(broken.mcp.items.empty());
  EXPECT_EQ(broken.skill, kEmpty) << "an error stays in its group";
}

TEST_F(ResourceInventory, ClaudeServersWithTheirScopes) {
  // A server's detail lists its scopes, "global" first and then the last path component of each
  // project. Both site folders shorten to "site", which appears once, so docs reads "global,
  // site". The path "/" has no last component and falls back to "project".
  put(".claude.json", R"({
    "mcpServers": {"docs": {"command": "npx"}, "zeta": {}},
    "projects": {
      "/home/u/site": {"mcpServers": {"docs": {}, "local": {}}},
      "/srv/www/site/": {"mcpServers": {"docs": {}}},
      "/": {"mcpServers": {"rooted": {}}},
      "/home/u/other": {"allowedTools": []}
    }
  })");
  const auto mcp = collect_agent_runtime_resources("claude").mcp;
  EXPECT_EQ(mcp.items,
            (std::vector{item("docs", ".claude.json", "global, site"), item("local", ".claude.json", "site"),
                         item("rooted", ".claude.json", "project"), item("zeta", ".claude.json", "global")}));

  // The object ends at column 2, and the x that must not follow it stands at column 4, the
  // position the error names.
  put(".claude.json", "{} x");
  const auto broken = collect_agent_runtime_resources("claude").mcp;
  EXPECT_EQ(broken.error, "trailing characters at line 1 column 4");
  EXPECT_TRUE(broken.items.empty());
}

TEST_F(ResourceInventory, ClaudePluginsWithTheBlockList) {
  // Without the installed list the block list is not read at all.
  put(".claude/plugins/blocklist.json", "not json");
  // Parsing that text would have produced an error, so an empty group without one shows that it
  // was left alone.
  EXPECT_EQ(collect_agent_runtime_resources("claude").plugin, kEmpty);

  // The key splits at its @ signs into name and source, and a third part is dropped:
  // "lint@other@extra" is lint from other. Of review's two records the second supplies version 1.2
  // and its scope. A version that is a number is ignored, as for lint@market, and a value that is
  // not an array still gives an item without details.
  put(".claude/plugins/installed_plugins.json", R"({"version": 2, "plugins": {
    "review@market": [{"version": "0.1", "scope": "user"}, {"version": "1.2", "scope": "project"}],
    "lint@market": [{"version": 3, "scope": "user"}],
    "lint@other@extra": {"version": "9"},
    "bare": [],
    "alpha@one": [{}]
  }})");
  // Blocking needs an object whose plugin text equals the whole key. "review@market" disables that
  // plugin, while the short "lint" and the plain string "bare" disable nothing.
  put(".claude/plugins/blocklist.json",
      R"({"plugins": [{"plugin": "review@market"}, {"plugin": "lint"}, {"plugin": 5}, "bare"]})");
  const auto plugin = collect_agent_runtime_resources("claude").plugin;
  EXPECT_FALSE(plugin.error);
  EXPECT_EQ(plugin.items, (std::vector{item("alpha", "one"), item("bare", std::nullopt),
                                       item("lint", "market", "scope: user"), item("lint", "other"),
                                       item("review", "market", "scope: project", "1.2", false)}));

  put(".claude/plugins/installed_plugins.json", "[");
  const auto broken = collect_agent_runtime_resources("claude").plugin;
  EXPECT_TRUE(broken.error);
  EXPECT_TRUE(broken.items.empty());
}

TEST_F(ResourceInventory, GeminiServersAndExtensions) {
  // The command becomes the detail as written, spaces included; an array is not text, so that
  // server has no detail.
  put(".gemini/settings.json", R"({"mcpServers": {"z": {"command": " run "}, "a": {"command": ["x"]}}})");
  put(".gemini/extensions/full/gemini-extension.json", R"({"version": "1.0", "description": "Does things"})");
  put(".gemini/extensions/full/.gemini-extension-install.json", R"({"type": "git"})");
  put(".gemini/extensions/plain/README.md", "no manifest");
  // Hidden folders count as extensions, and a broken manifest costs only the version and
  // description. The folder is still listed and the group has no error.
  put(".gemini/extensions/.hidden/gemini-extension.json", "{broken");
  // The source is the type in the install file; without the file, or with a type that is not text,
  // it is "local".
  put(".gemini/extensions/typed/.gemini-extension-install.json", R"({"type": 1})");
  put(".gemini/extensions/a-file", "not an extension");
  const auto gemini = collect_agent_runtime_resources("gemini");
  EXPECT_EQ(gemini.mcp.items, (std::vector{item("a", "settings.json"), item("z", "settings.json", " run ")}));
  EXPECT_EQ(gemini.extension.items,
            (std::vector{item(".hidden", "local"), item("full", "git", "Does things", "1.0"),
                         item("plain", "local"), item("typed", "local")}));

  // The folder must go first, because a file cannot be created under a name that a folder still
  // holds.
  std::filesystem::remove_all(home + "/.gemini/extensions");
  put(".gemini/extensions", "a file where the folder should be");
  const auto broken = collect_agent_runtime_resources("gemini").extension;
  EXPECT_EQ(broken.error, "Not a directory (os error 20)");
}

TEST_F(ResourceInventory, SkillsOfEachCli) {
  // The inventory shows what is installed, so a skill marked as not invocable by users is listed
  // all the same.
  put(".codex/skills/deploy/SKILL.md",
      "---\nname: Deploy\ndescription: Ships it\nuser-invocable: false\n---\n");
  // Skills below .system get the source "built-in". The source is part of the duplicate key, so
  // this one and the user's Deploy both stay.
  put(".codex/skills/.system/deploy/SKILL.md", "---\nname: deploy\n---\nBuilt in.\n");
  put(".codex/skills/notes/notes.md", "# Notes\n\nKeeps notes.\n");
  put(".codex/skills/empty/data.txt", "no markdown here");
  put(".codex/skills/loose.md", "a file, not a folder");
  put(".claude/skills/Review/SKILL.md", "Reviews code.");
  put(".claude/skills/review/SKILL.md", "Reviews code again.");
  put(".gemini/skills/legacy/SKILL.md", "---\nname: caf\xe9\n---\n");

  EXPECT_EQ(collect_agent_runtime_resources("codex").skill.items,
            (std::vector{item("Deploy", "user", "Ships it"), item("deploy", "built-in", "Built in."),
                         item("notes", "user", "Keeps notes.")}));
  // Two folders whose names differ only in letter case are one skill.
  const auto claude = collect_agent_runtime_resources("claude").skill;
  ASSERT_EQ(claude.items.size(), 1u) << names(claude);
  // Which of the two folders is met first depends on the file system, so only the lower-cased name
  // is fixed.
  EXPECT_EQ(records::to_unicode_case(claude.items[0].name, records::UnicodeCase::Lower), "review");
  // The file is not valid UTF-8, so neither name nor description is taken from it and the folder's
  // name stands in.
  EXPECT_EQ(collect_agent_runtime_resources("gemini").skill.items, (std::vector{item("legacy", "local")}));
}

TEST(ResourceItems, DedupeKeysOnLowerCasedNameSourceAndVersion) {
  // Lower-casing turns STRASSE into strasse, which is not straße, so those two stay apart. The
  // later "straße" and "été" repeat earlier keys and are dropped, and the two b entries differ in
  // version. Eight items become six, sorted by bytes: capitals, then small letters, then É.
  const auto kept = dedupe_and_sort_resource_items(
      {item("Straße", "User"), item("STRASSE", "user"), item("straße", "user"), item("b", std::nullopt),
       item("B", std::nullopt, std::nullopt, "1"), item("A", "x"), item("ÉTÉ", "user"), item("été", "user")});
  EXPECT_EQ(kept,
            (std::vector{item("A", "x"), item("B", std::nullopt, std::nullopt, "1"), item("STRASSE", "user"),
                         item("Straße", "User"), item("b", std::nullopt), item("ÉTÉ", "user")}));
}

}  // namespace
}  // namespace quarrow::catalog
