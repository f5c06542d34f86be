/*
 * Checks which model, permission and effort choices are offered for a CLI id and where each one
 * came from. The tests put small shell stubs or a settings file into the fixture's directories,
 * ask for the capabilities under a time limit, and compare the options as one flat string together
 * with the note beside them. The source of an option is the main evidence: runtime marks a value
 * read from help output or the settings file, fallback a built-in one. The note has to agree with
 * that source.
 */
#include "catalog/acp_capabilities.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "catalog_test_support.hpp"
#include "support/time_bound.hpp"

namespace quarrow::catalog {
namespace {

using namespace std::chrono_literals;

// Writes each option as value(source) and a space, so one comparison covers order, duplicates and
// origin. The last option leaves a space too, which is why the expected strings end in one; an
// empty group gives an empty string.
std::string values(const AcpCapabilityGroup& group) {
  std::string out;
  for (const auto& o : group.options) out += o.value + "(" + o.source + ") ";
  return out;
}

class Capabilities : public test::CatalogHome {
 protected:
  // A stand-in that prints `help` for "--help" (Codex: "exec --help").
  void help_cli(const std::string& name, const std::string& help) {
    // The help text goes into a file of its own and is printed with cat, so its quotes and
    // brackets are not read by the shell. The stub ignores its arguments and prints the same text
    // however it is called.
    quarrow_test::write_file(bin + "/" + name + ".help", help);
    cli(name, "cat '" + bin + "/" + name + ".help'");
  }
};

TEST_F(Capabilities, GeminiApprovalModesFromItsHelp) {
  help_cli("gemini",
           "      --approval-mode   Set the approval mode  [string] [choices: \"default\", \"auto_edit\", "
           "\"yolo\", \"plan\"]\n");
  const auto caps = capabilities_for_cli("gemini", kHelpRunLimit);
  // The modes keep the order of the choices list in the help text.
  EXPECT_EQ(values(caps.permissions), "default(runtime) auto_edit(runtime) yolo(runtime) plan(runtime) ");
  EXPECT_EQ(caps.permissions.options[0].description, "Prompt for approval when needed");
  EXPECT_EQ(caps.permissions.note, "Detected from local Gemini CLI help.");
  EXPECT_EQ(records::to_json_compact(caps.effort),
            R"({"supported":false,"options":[],"note":"Reasoning effort is only exposed by Claude CLI."})");
  // The models are fallback while the permissions above are runtime: within one answer each group
  // has its own source.
  EXPECT_EQ(values(caps.model),
            "default(fallback) gemini-3.1-pro-preview(fallback) gemini-3-flash-preview(fallback) "
            "gemini-2.5-pro(fallback) gemini-2.5-flash(fallback) gemini-2.5-flash-lite(fallback) ");
}

TEST_F(Capabilities, MissingCodexFallsBackToTheCuratedCatalog) {
  // No codex stub is written in this test, so there is no help output to read sandbox modes from.
  const auto caps = capabilities_for_cli("codex", kHelpRunLimit);
  EXPECT_EQ(caps.cli_id, "codex");
  EXPECT_EQ(values(caps.model),
            "default(fallback) gpt-5.3-codex(fallback) gpt-5.4(fallback) gpt-5.2-codex(fallback) "
            "gpt-5.2(fallback) ");
  EXPECT_EQ(caps.model.note,
            "Installed CLIs do not expose a machine-readable model catalog here, so the picker uses curated "
            "presets plus typed fallback.");
  EXPECT_EQ(values(caps.permissions),
            "read-only(fallback) workspace-write(fallback) danger-full-access(fallback) ");
  EXPECT_EQ(caps.permissions.note,
            "Could not interrogate Codex locally, so sandbox modes fell back to known values.");
  EXPECT_TRUE(caps.effort.supported);
  EXPECT_EQ(values(caps.effort), "low(fallback) medium(fallback) high(fallback) max(fallback) ");
  EXPECT_EQ(caps.effort.note, "Codex effort levels use known presets and are applied when the turn starts.");
}

TEST_F(Capabilities, TheConfiguredPathIsTheOnlyOneTried) {
  help_cli("codex", "  -s, --sandbox <MODE>\n      [possible values: read-only]\n");
  // A working codex stub sits in bin, but the configured path names a file that does not exist.
  // Getting fallback shows that the lookup does not go on to the stub.
  save_cli_paths(bin + "/not-there");
  EXPECT_EQ(capabilities_for_cli("codex", kHelpRunLimit).permissions.options[0].source, "fallback");
  save_cli_paths(bin + "/codex");
  const auto caps = capabilities_for_cli("codex", kHelpRunLimit);
  // The help lists one mode and one comes back: detected values replace the three built-in ones
  // and are not merged with them.
  EXPECT_EQ(values(caps.permissions), "read-only(runtime) ");
  EXPECT_EQ(caps.permissions.note, "Mapped to Codex exec sandbox modes detected from local help output.");
}

TEST_F(Capabilities, AHelpRunThatHangsIsCutOff) {
  cli("claude", "sleep 30");
  const auto start = std::chrono::steady_clock::now();
  const auto caps = capabilities_for_cli("claude", 300ms);
  // The bound is derived from the 30 s sleep and not from the 300 ms limit, so a slow machine
  // still passes while a call that sat out the sleep fails.
  EXPECT_LT(std::chrono::steady_clock::now() - start, quarrow_test::half_of(30s))
      << "it waited for the sleep";
  EXPECT_EQ(caps.permissions.note,
            "Could not interrogate Claude locally, so permission modes fell back to known values.");
  EXPECT_EQ(caps.effort.note,
            "Could not interrogate Claude locally, so effort levels fell back to known values.");
  EXPECT_EQ(values(caps.effort), "low(fallback) medium(fallback) high(fallback) max(fallback) ");
}

TEST_F(Capabilities, ClaudeModelsFromItsSettingsFile) {
  struct Case {
    const char* what;
    // nullopt leaves the file absent, which is a different case from a file with unusable content.
    std::optional<std::string> file;
    // The order follows the key table, not the JSON text. In the last case availableModels is
    // written first, yet the result is default, top, m, s, h, then b and a: the null and the
    // number 7 are skipped, and " a " is trimmed. A repeated name or a second default is listed
    // once.
    std::string models;
    const char* note;
  } cases[] = {
      {"no file", std::nullopt, "default(fallback) sonnet(fallback) opus(fallback) ",
       "Could not derive Claude model options from ~/.claude/settings.json, so the picker fell back to "
       "curated "
       "presets."},
      {"not JSON", "{model:", "default(fallback) sonnet(fallback) opus(fallback) ",
       "Could not derive Claude model options from ~/.claude/settings.json, so the picker fell back to "
       "curated "
       "presets."},
      {"none of the keys", "{\"theme\":\"dark\"}", "default(runtime) ",
       "Loaded Claude model options from ~/.claude/settings.json (model, availableModels, and env "
       "overrides)."},
      {"default and a repeated model", R"({"model":"default","availableModels":["sonnet","sonnet"]})",
       "default(runtime) sonnet(runtime) ",
       "Loaded Claude model options from ~/.claude/settings.json (model, availableModels, and env "
       "overrides)."},
      {"every key, in table order",
       R"({"availableModels":["b", 7, " a "],"env":{"ANTHROPIC_DEFAULT_HAIKU_MODEL":"h","ANTHROPIC_MODEL":"m",
          "ANTHROPIC_DEFAULT_OPUS_MODEL":null,"ANTHROPIC_DEFAULT_SONNET_MODEL":"s"},"model":"top"})",
       "default(runtime) top(runtime) m(runtime) s(runtime) h(runtime) b(runtime) a(runtime) ",
       "Loaded Claude model options from ~/.claude/settings.json (model, availableModels, and env "
       "overrides)."},
  };
  for (const auto& c : cases) {
    // Each case starts without a settings file, otherwise a case would read the one its
    // predecessor wrote. Removing a file that is not there is no error.
    std::filesystem::remove(home + "/.claude/settings.json");
    if (c.file) put(".claude/settings.json", *c.file);
    const auto caps = capabilities_for_cli("claude", kHelpRunLimit);
    EXPECT_EQ(values(caps.model), c.models) << c.what;
    EXPECT_EQ(caps.model.note, c.note) << c.what;
  }
  put(".claude/settings.json", R"({"env":{"ANTHROPIC_MODEL":"m"}})");
  const auto described = capabilities_for_cli("claude", kHelpRunLimit).model.options;
  EXPECT_EQ(described[0].description, "Use Claude CLI default model resolution");
  // The description names the key that supplied the value, so a user can find the setting.
  EXPECT_EQ(described[1].description, "Configured in ~/.claude/settings.json under env.ANTHROPIC_MODEL");
}

TEST_F(Capabilities, AnIdOfNoKnownCli) {
  // This stub prints choices in the form the gemini help uses. The empty permissions list below
  // shows that ids are matched with their case, so "Gemini" gets the generic answer.
  cli("Gemini", "echo '--approval-mode [choices: a, b]'");
  auto caps = get_acp_capabilities("Gemini");
  ASSERT_TRUE(caps.ok());
  EXPECT_EQ(
      records::to_json_compact(*caps),
      R"({"cliId":"Gemini","model":{"supported":true,"options":[{"value":"default","label":"default",)"
      R"("description":"Use the CLI default model","source":"fallback"}],"note":"Installed CLIs do not )"
      R"(expose a machine-readable model catalog here, so the picker uses curated presets plus typed )"
      R"(fallback."},"permissions":{"supported":true,"options":[],"note":null},"effort":{"supported":)"
      R"(false,"options":[],"note":"Reasoning effort is only exposed by Claude CLI."}})");
}

}  // namespace
}  // namespace quarrow::catalog
