// Detection, the inventory and the MCP listings against the real CLIs in an
// offline HOME: their version answers, and the files their own "mcp add"
// commands write. Each case stands alone so that ctest -j overlaps the slow
// starts (Gemini's takes seconds).

#include <gtest/gtest.h>

#include <memory>

#include "catalog/acp_capabilities.hpp"
#include "catalog/cli_detection.hpp"
#include "catalog/mcp_listings.hpp"
#include "catalog/resource_inventory.hpp"
#include "core/app_state_ops.hpp"
#include "peers/peer_support.hpp"
#include "platform/data_dir.hpp"
#include "support/scoped_env.hpp"

namespace quarrow::catalog {
namespace {

using namespace quarrow_test::peers;
using quarrow_test::ScopedEnv;

// Two minutes for a single command, generous because these are real programs with slow starts.
constexpr Millis kRunLimit{120000};

// FAIL returns from the function it stands in, so this has to be a macro used in the test body;
// inside a helper it would leave the helper and let the test go on. A missing CLI is a failure
// here, not a skip.
#define REQUIRE_CLIS()                                   \
  for (Cli cli : {Cli::codex, Cli::claude, Cli::gemini}) \
    if (!cli_program(cli)) FAIL() << missing_cli_text(cli)

// This process takes the offline HOME's environment for the length of a test.
class RealClis : public testing::Test {
 protected:
  OfflineHome home{1};  // nothing listens there: no case asks a model
  quarrow_test::TempDir data{"quarrow-catalog-data"};
  // Declared last and so destroyed first: the variables are given back before the folders they
  // point to are destroyed.
  std::vector<std::unique_ptr<ScopedEnv>> env;

  void SetUp() override {
    for (const auto& [name, value] : home.env()) env.push_back(std::make_unique<ScopedEnv>(name, value));
    env.push_back(std::make_unique<ScopedEnv>(kDataDirOverrideEnv, data.path()));
  }

  // The assertions end this helper and not the calling test, which continues after a failed
  // command and then also fails at its own checks. The command's output is added to the message,
  // since its exit code alone explains little.
  void run(Cli cli, std::vector<std::string> args) {
    auto out = qp::run_to_completion(
        home.command(cli, std::move(args)),
        {quarrow::process::Deadline{kRunLimit}, quarrow::process::OutputCap{std::size_t{256} << 20}});
    ASSERT_TRUE(out.ok()) << out.error();
    ASSERT_EQ(out->exit_code, 0) << out->stdout_bytes << out->stderr_bytes;
  }
};

TEST_F(RealClis, DetectionReadsTheRealVersions) {
  REQUIRE_CLIS();
  auto state = core::seed_app_state(home.workspace());
  refresh_agent_runtimes(state.agents);
  for (Cli cli : {Cli::codex, Cli::claude, Cli::gemini}) {
    SCOPED_TRACE(cli_name(cli));
    // Starts at the first card so that the pointer is valid even if no id matches; the path
    // comparison below then fails for the wrong card instead of the test crashing.
    const auto* card = &state.agents.front();
    for (const auto& c : state.agents)
      if (c.id == cli_name(cli)) card = &c;
    EXPECT_TRUE(card->runtime.installed);
    EXPECT_EQ(card->runtime.command_path, peers_bin_dir() + "/" + cli_name(cli));
    EXPECT_EQ(card->runtime.version, pinned_version_line(cli));
    EXPECT_EQ(card->runtime.last_error, std::nullopt);
  }
}

TEST_F(RealClis, CodexListsTheServerItsOwnAddWrote) {
  REQUIRE_CLIS();
  // What follows "--" is the server's own command line, so "-y" goes to npx and is not read as an
  // option of Codex.
  run(Cli::codex, {"mcp", "add", "docs", "--", "npx", "-y", "docs-mcp"});
  core::AppStore store;
  store.state = make_part<records::AppStateDto>(core::seed_app_state(home.workspace()));
  // Goes through the store, whose state must be filled first. Object and size are asserted before
  // the first entry is read, so an unexpected answer is printed in full.
  auto listed = list_codex_mcp_runtime_servers(store, std::nullopt);
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_TRUE(listed->is_object()) << listed->dump();
  ASSERT_EQ((*listed)["data"].size(), 1u) << listed->dump();
  EXPECT_EQ((*listed)["data"][0]["name"], "docs");
  EXPECT_EQ((*listed)["data"][0]["transport"]["command"], "npx");

  // The same entry is now read by the inventory, which names the file it came from.
  const auto mcp = collect_agent_runtime_resources("codex").mcp;
  ASSERT_EQ(mcp.items.size(), 1u);
  EXPECT_EQ(mcp.items[0].name, "docs");
  EXPECT_EQ(mcp.items[0].source, "config.toml");
}

TEST_F(RealClis, EveryCliWritesTheFilesTheListingsRead) {
  REQUIRE_CLIS();
  // Claude and Gemini are told to use the user scope, because the listing under test covers global
  // servers and not those of a single project.
  run(Cli::claude, {"mcp", "add", "--scope", "user", "docs", "--", "npx", "-y", "docs-mcp"});
  run(Cli::codex, {"mcp", "add", "docs", "--", "npx", "-y", "docs-mcp"});
  // Added without arguments, unlike the other two, so its entry must show an argsCount of 0 where
  // theirs show 2.
  run(Cli::gemini, {"mcp", "add", "-s", "user", "docs", "npx"});
  auto listed = list_global_mcp_servers();
  ASSERT_TRUE(listed.ok());
  // The whole text is compared, which also fixes the order Claude, Codex, Gemini. The same name in
  // three files stays three entries; nothing is merged.
  EXPECT_EQ(records::to_json_compact(*listed),
            "[{\"name\":\"docs\",\"enabled\":true,\"transport\":null,\"command\":\"npx\",\"url\":null,"
            "\"argsCount\":2,\"source\":\"claude_json\"},"
            "{\"name\":\"docs\",\"enabled\":true,\"transport\":null,\"command\":\"npx\",\"url\":null,"
            "\"argsCount\":2,\"source\":\"brisgel_config\"},"
            "{\"name\":\"docs\",\"enabled\":true,\"transport\":null,\"command\":\"npx\",\"url\":null,"
            "\"argsCount\":0,\"source\":\"brisgel_config\"}]");
  const auto claude = collect_agent_runtime_resources("claude").mcp;
  // For Claude the last field tells the scope of the entry, while Gemini's item below carries the
  // server's command there.
  EXPECT_EQ(claude.items,
            (std::vector{records::AgentResourceItem{"docs", true, std::nullopt, ".claude.json", "global"}}));
  const auto gemini = collect_agent_runtime_resources("gemini").mcp;
  EXPECT_EQ(gemini.items,
            (std::vector{records::AgentResourceItem{"docs", true, std::nullopt, "settings.json", "npx"}}));
}

// What each real CLI's help offers to the pickers.
std::string picker(const AcpCapabilityGroup& group) {
  // Puts values, order, source and note into one string. A question mark after a value shows that
  // it did not come from the CLI's help, so a silent return to the built-in list fails the
  // comparison.
  std::string out;
  for (const auto& o : group.options) out += o.value + (o.source == "runtime" ? " " : "? ");
  return out + "| " + group.note.value_or("null");
}

TEST_F(RealClis, CodexExecHelpListsTheSandboxModes) {
  REQUIRE_CLIS();
  auto caps = get_acp_capabilities("codex");
  ASSERT_TRUE(caps.ok());
  EXPECT_EQ(picker(caps->permissions),
            "read-only workspace-write danger-full-access | Mapped to Codex exec sandbox modes detected from "
            "local help output.");
  // Index 1 is "workspace-write". Its description comes from the built-in table, matched by value,
  // and not from the help text.
  EXPECT_EQ(caps->permissions.options[1].description, "Allow edits inside the workspace");
}

TEST_F(RealClis, ClaudeHelpListsPermissionModesAndEffortLevels) {
  REQUIRE_CLIS();
  auto caps = get_acp_capabilities("claude");
  ASSERT_TRUE(caps.ok());
  // "manual" and the order of the modes tell this apart from the built-in Claude list, which lacks
  // that mode and starts with "acceptEdits bypassPermissions".
  EXPECT_EQ(picker(caps->permissions),
            "acceptEdits auto bypassPermissions manual dontAsk plan | Detected from local Claude CLI help.");
  EXPECT_EQ(picker(caps->effort), "low medium high xhigh max | Detected from local Claude CLI help.");
  EXPECT_EQ(caps->permissions.options[3].description, std::nullopt);  // not in the curated table
}

TEST_F(RealClis, GeminiHelpListsTheApprovalModes) {
  REQUIRE_CLIS();
  auto caps = get_acp_capabilities("gemini");
  ASSERT_TRUE(caps.ok());
  // "default" is one of the choices in Gemini's own help here, so it carries the runtime source
  // like the others.
  EXPECT_EQ(picker(caps->permissions), "default auto_edit yolo plan | Detected from local Gemini CLI help.");
  EXPECT_FALSE(caps->effort.supported);
}

}  // namespace
}  // namespace quarrow::catalog

#undef REQUIRE_CLIS
