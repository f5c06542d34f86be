/*
 * Tests the MCP server lists and configuration paths that the application hands to its user
 * interface. The global list is built from the Claude, Codex and Gemini files in a temporary home,
 * while the runtime list runs a codex command and falls back to config.toml when its output is not
 * usable JSON. Shell scripts stand in for the CLI, and the shared store supplies the detected
 * command path. The remaining checks cover how environment variables move the configuration paths,
 * and the fixed answer to a reload request.
 */
#include "catalog/mcp_listings.hpp"

#include <gtest/gtest.h>

#include "catalog/cli_config_paths.hpp"
#include "catalog_test_support.hpp"
#include "core/app_state_ops.hpp"
#include "storage/terminal_state_store.hpp"

namespace quarrow::catalog {
namespace {

using records::Json;

// Adds an application store to the temporary home: state seeded for that home, and a database file
// of its own under the data folder.
class McpListings : public test::CatalogHome {
 protected:
  core::AppStore store;
  void SetUp() override {
    store.state = make_part<records::AppStateDto>(core::seed_app_state(home));
    store.storage = storage::open_terminal_storage(data + "/terminal-state.db").value();
  }
  // On failure this records the error and returns a null Json, so a caller's comparison fails as
  // well without reading a value that is not there.
  Json runtime_servers() {
    auto listed = list_codex_mcp_runtime_servers(store, std::nullopt);
    EXPECT_TRUE(listed.ok()) << listed.error();
    return listed.ok() ? *listed : Json();
  }
};

TEST_F(McpListings, GlobalListJoinsTheThreeFilesByName) {
  // Fields of the wrong type fall back one by one without dropping the entry. For "odd", the text
  // "no" leaves it enabled, a string as args counts 0, the blank command becomes null and the url
  // is trimmed. "off" counts 3 arguments whatever their types, and "text" is listed with defaults.
  // Servers below "projects" stay out of this list.
  put(".claude.json", R"({"mcpServers": {
      "same": {"command": "claude-same"},
      "odd": {"enabled": "no", "args": "--x", "command": "   ", "url": " https://x.test ", "transport": 7},
      "off": {"enabled": false, "args": ["a", 1, {}], "transport": "sse"},
      "text": "not an object"},
    "projects": {"/p": {"mcpServers": {"project-only": {}}}}})");
  put(".codex/config.toml", "[mcp_servers.same]\ncommand = \"codex-same\"\n");
  put(".gemini/settings.json", R"({"mcpServers": {"same": {"command": "gemini-same", "args": []}}})");
  auto listed = list_global_mcp_servers();
  ASSERT_TRUE(listed.ok());
  // Entries are sorted by name but not merged: the three called "same" stay separate, in the order
  // Claude, Codex, Gemini.
  EXPECT_EQ(
      records::to_json_compact(*listed),
      "[{\"name\":\"odd\",\"enabled\":true,\"transport\":null,\"command\":null,\"url\":\"https://x.test\","
      "\"argsCount\":0,\"source\":\"claude_json\"},"
      "{\"name\":\"off\",\"enabled\":false,\"transport\":\"sse\",\"command\":null,\"url\":null,"
      "\"argsCount\":3,\"source\":\"claude_json\"},"
      "{\"name\":\"same\",\"enabled\":true,\"transport\":null,\"command\":\"claude-same\",\"url\":null,"
      "\"argsCount\":0,\"source\":\"claude_json\"},"
      "{\"name\":\"same\",\"enabled\":true,\"transport\":null,\"command\":\"codex-same\",\"url\":null,"
      "\"argsCount\":0,\"source\":\"brisgel_config\"},"
      "{\"name\":\"same\",\"enabled\":true,\"transport\":null,\"command\":\"gemini-same\",\"url\":null,"
      "\"argsCount\":0,\"source\":\"brisgel_config\"},"
      "{\"name\":\"text\",\"enabled\":true,\"transport\":null,\"command\":null,\"url\":null,"
      "\"argsCount\":0,\"source\":\"claude_json\"}]");

  // Files that cannot be read give no entries and no error.
  put(".claude.json", "{");
  // Valid JSON, but an array where an object of servers is expected, so it yields nothing.
  put(".gemini/settings.json", R"({"mcpServers": []})");
  listed = list_global_mcp_servers();
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].command, "codex-same");
}

TEST_F(McpListings, RuntimeListWithoutACodexCliIsEmpty) {
  // A configured server shows that the file alone does not fill this list: the fallback to it
  // needs a codex command that was found and gave no usable answer.
  put(".codex/config.toml", "[mcp_servers.docs]\ncommand = \"npx\"\n");
  EXPECT_EQ(runtime_servers(), Json::parse(R"({"data": []})"));
}

TEST_F(McpListings, RuntimeListTakesWhatTheCliPrints) {
  put(".codex/config.toml", "[mcp_servers.b]\nenabled = false\n[mcp_servers.a]\n");
  struct Case {
    const char* what;
    const char* body;
    Json expected;
  };
  // The fallback is sorted by name, so a precedes b, and authStatus comes from the enabled key: b
  // is "disabled", a "configured".
  const Json fallback = Json::parse(R"({"data": [
      {"name": "a", "authStatus": "configured", "tools": {}, "resources": [], "resourceTemplates": []},
      {"name": "b", "authStatus": "disabled", "tools": {}, "resources": [], "resourceTemplates": []}]})");
  const Case cases[] = {
      {"an array is wrapped as the page reads it", "echo '[{\"name\": \"docs\"}]'",
       Json::parse(R"({"data": [{"name": "docs"}]})")},
      {"an object passes unchanged", "echo '{\"result\": {\"data\": []}}'",
       Json::parse(R"({"result": {"data": []}})")},
      {"a bare value passes unchanged", "echo 42", Json(42)},
      {"an error message falls back to the configuration", "echo 'unknown command' >&2; exit 2", fallback},
      {"nothing printed falls back too", "exit 0", fallback},
      {"JSON with more after it is no JSON", "echo '{} {}'", fallback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The script exits with 9 unless its arguments are exactly "mcp list --json". A wrong call
    // would then print nothing and bring the fallback, which fails the first three cases.
    cli("codex", std::string("[ \"$*\" = 'mcp list --json' ] || exit 9\n") + c.body);
    EXPECT_EQ(runtime_servers(), c.expected);
  }
}

TEST_F(McpListings, RuntimeListUsesTheDetectedCodexFirst) {
  // Each script prints where it was found, so the answer names the one that ran. The order is the
  // detected path, then the configured one, then the one on the search path.
  const std::string detected = script(tmp.file("detected/codex"), "echo '{\"from\": \"detected\"}'");
  cli("codex", "echo '{\"from\": \"path\"}'");
  save_cli_paths(script(tmp.file("configured/codex"), "echo '{\"from\": \"configured\"}'"));
  EXPECT_EQ(runtime_servers(), Json::parse(R"({"from": "configured"})"));
  {
    // The inner block releases the lock before the listing below, which needs the same state to
    // find the detected path.
    auto guard = store.state->lock();
    (*guard)->agents.front().runtime.command_path = detected;
  }
  EXPECT_EQ(runtime_servers(), Json::parse(R"({"from": "detected"})"));

  // An exception thrown while the state is held poisons the lock for later users. This has to come
  // last, since the store stays unusable afterwards.
  try {
    (void)store.state->with([](records::AppStateDto&) { throw std::runtime_error("worker failed"); });
  } catch (const std::runtime_error&) {
  }
  // The poisoned state is returned as an error; neither the other codex scripts nor the
  // configuration file is used in its place.
  auto poisoned = list_codex_mcp_runtime_servers(store, "ws-1");
  ASSERT_FALSE(poisoned.ok());
  EXPECT_EQ(poisoned.error(), "poisoned lock: another task failed inside");
}

TEST_F(McpListings, ConfigurationPathsAndTheReloadAnswer) {
  EXPECT_EQ(*get_claude_settings_path(), home + "/.claude/settings.json");
  EXPECT_EQ(*get_gemini_settings_path(), home + "/.gemini/settings.json");
  EXPECT_EQ(*get_codex_config_path(), home + "/.codex/config.toml");
  {
    // CODEX_HOME replaces the whole .codex folder, so the file sits directly in /x, and the Claude
    // path does not move. Each variable is set in a block of its own so that it is restored before
    // the next check.
    quarrow_test::ScopedEnv codex_home("CODEX_HOME", "/x");
    EXPECT_EQ(*get_codex_config_path(), "/x/config.toml");
    EXPECT_EQ(*get_claude_settings_path(), home + "/.claude/settings.json");
  }
  {
    quarrow_test::ScopedEnv codex_home("CODEX_HOME", "");
    EXPECT_EQ(*get_codex_config_path(), home + "/.codex/config.toml");
  }
  {
    // Without HOME the path becomes relative to the current folder instead of failing.
    quarrow_test::ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(*get_gemini_settings_path(), "./.gemini/settings.json");
  }
  const std::string reply =
      "{\"status\":\"applied\",\"stage\":\"refresh-only\",\"restartedSessions\":0,"
      "\"message\":\"quarrow 当前只执行 vendors/runtime 状态刷新，不重启现有会话。\"}";
  // Comparing compact text also fixes the order of the keys. The second call must give the same
  // reply as the first.
  EXPECT_EQ(records::to_json_compact(*reload_codex_runtime_config()), reply);
  EXPECT_EQ(records::to_json_compact(*reload_codex_runtime_config()), reply);
}

}  // namespace
}  // namespace quarrow::catalog
