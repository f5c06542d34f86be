// The two code-intelligence commands end to end: quarrow-invoke on stored
// workspaces, one local (a git work tree) and two on SSH hosts.

#include <string>

#include "code_intel_fixture.hpp"
#include "records/record_kit.hpp"
#include "support/programs.hpp"
#include "support/walk_fixture.hpp"

namespace {

using quarrow::records::Json;
using quarrow_test::Keys;

// Nothing is escaped here, so id and root must hold no character that JSON would need escaped. The
// where text lands between two members and therefore is either empty or ends in a comma.
std::string workspace_row(const std::string& id, const std::string& root, const std::string& where) {
  return R"({"id":")" + id + R"(","name":")" + id + R"(","rootPath":")" + root + R"(",)" + where +
         R"("branch":"main","currentWriter":"codex","activeAgent":"codex","dirtyFiles":0,"failingChecks":0,)"
         R"("lastSnapshot":null})";
}

class CodeIntelInvoke : public testing::Test {
 protected:
  void SetUp() override {
    const std::string util = "export function greet(name: string) {\n  return name;\n}\n";
    w.add("src/util.ts", util);
    w.add("src/main.ts", "import { greet } from './util';\ngreet('a');\n");
    w.add("node_modules/lib/util.ts", util + "greet('b');\n");
    w.add("gen/util.ts", util + "greet('c');\n");
    w.add(".gitignore", "gen/\n");
    w.add("src/main/resources/application.yml", "app:\n  mail:\n    host: smtp.example\n");
    w.add("src/main/java/MailProps.java",
          "@ConfigurationProperties(prefix = \"app.mail\")\npublic class MailProps {\n  private String "
          "host;\n}\n");
    w.add("src/main/java/Svc.java",
          "class Svc {\n  @Value(\"${app.mail.host}\") String host;\n  String again(Environment env) {\n"
          "    return env.getProperty(\"app.mail.host\");\n  }\n}\n");
    w.add("py/models.py", "class Order:\n    pass\n");
    w.add("py/use.py", "from models import Order\no = Order()\n");
    std::string ticks;
    for (int i = 0; i < 600; ++i) ticks += "tick;\n";
    w.add("many/ticks.ts", ticks);
    w.add("README.md", "# notes\n");
    git.git_init(w.root());

    // Only connection c1 is stored. The remote row below resolves to it, while the orphan row
    // names "gone" so that its lookup fails.
    quarrow_test::write_file(
        invoke.data_dir() + "/settings.json",
        R"({"cliPaths":{"codex":"auto","claude":"auto","gemini":"auto"},"projectRoot":")" +
            invoke.project_dir() +
            R"(","maxTurnsPerAgent":50,"maxOutputCharsPerTurn":100000,"processTimeoutMs":300000,)"
            R"("sshConnections":[{"id":"c1","name":"box","host":"box.example","port":22,"username":"me",)"
            R"("authMode":"agent","createdAt":"x","updatedAt":"y"}]})");
    const auto saved = invoke.call(
        "save_terminal_state",
        R"({"state":{"workspaces":[)" + workspace_row("local", w.root(), "") + "," +
            workspace_row("remote", "/srv/app",
                          R"("locationKind":"ssh","connectionId":"c1","remotePath":"/srv/app",)") +
            "," +
            workspace_row("orphan", "/srv/app",
                          R"("locationKind":"ssh","connectionId":"gone","remotePath":"/srv/app",)") +
            R"(],"terminalTabs":[],"activeTerminalTabId":null,"chatSessions":{}}})");
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against workspaces
    // that were not stored.
    ASSERT_EQ(saved.exit_code, 0) << saved.err;
  }

  // Line and character count from 0. The more text follows the character value directly, so it has
  // to begin with a comma.
  quarrow_test::ChildRun ask(const std::string& command, const std::string& workspace,
                             const std::string& file, int line, int character, const std::string& more = "") {
    return invoke.call(command, R"({"workspaceId":")" + workspace + R"(","filePath":")" + file +
                                    R"(","line":)" + std::to_string(line) + R"(,"character":)" +
                                    std::to_string(character) + more + "}");
  }

  // The locations of a successful answer as "path:line:character".
  Keys found(const quarrow_test::ChildRun& run) {
    // ASSERT_EQ needs a function returning void, so the failure is only recorded here. The marker
    // "failed" then matches no expected location, and the output of a failed run is not parsed.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    if (run.exit_code != 0) return {"failed"};
    const Json answer = Json::parse(run.out);
    Keys out;
    for (const auto& l : answer["result"])
      out.push_back(l["path"].get<std::string>() + ":" +
                    std::to_string(l["range"]["start"]["line"].get<int>()) + ":" +
                    std::to_string(l["range"]["start"]["character"].get<int>()));
    return out;
  }

  quarrow_test::IsolatedGit git;
  quarrow_test::CodeWorkspace w;
  quarrow_test::QuarrowInvoke invoke;
};

TEST_F(CodeIntelInvoke, TypeScriptDefinitionAndReferencesLeaveIgnoredCopiesOut) {
  const auto def = ask("code_intel_definition", "local", "src/main.ts", 1, 2);
  EXPECT_EQ(found(def), Keys({"src/util.ts:0:16"}));
  // Pins the whole output: one line of JSON, keys in name order, a final newline. The end is
  // exclusive, 16 + 5 letters = 21.
  EXPECT_EQ(def.out, R"({"character":2,"filePath":"src/main.ts","language":"TS/JS","line":1,"result":[)"
                     R"({"path":"src/util.ts","range":{"end":{"character":21,"line":0},)"
                     R"("start":{"character":16,"line":0}},"uri":"file://)" +
                         w.root() + "/src/util.ts\"}]}\n");
  // Leaving includeDeclaration out and sending null both act as false. The import at 0:9 is absent
  // because a cursor on a call collects calls only.
  EXPECT_EQ(found(ask("code_intel_references", "local", "src/main.ts", 1, 2)), Keys({"src/main.ts:1:0"}));
  EXPECT_EQ(
      found(ask("code_intel_references", "local", "src/main.ts", 1, 2, R"(,"includeDeclaration":null)")),
      Keys({"src/main.ts:1:0"}));
  const auto with =
      ask("code_intel_references", "local", "src/main.ts", 1, 2, R"(,"includeDeclaration":true)");
  EXPECT_EQ(found(with), Keys({"src/main.ts:1:0", "src/util.ts:0:16"}));
  EXPECT_NE(with.out.find(R"("includeDeclaration":true,"language":"TS/JS")"), std::string::npos) << with.out;
}

TEST_F(CodeIntelInvoke, YamlKeyLeadsToTheConfigurationClassAndItsLookups) {
  const std::string yaml = "src/main/resources/application.yml";
  // Character 6 lies inside host, whose full key is app.mail.host. The answer holds the prefix
  // app.mail, the class name and the field host, in line order.
  EXPECT_EQ(found(ask("code_intel_definition", "local", yaml, 2, 6)),
            Keys({"src/main/java/MailProps.java:0:35", "src/main/java/MailProps.java:1:13",
                  "src/main/java/MailProps.java:2:17"}));
  // References are lookups by the full key, inside ${...} and as a plain string argument. Both
  // positions point at the first letter of the key, past the quote or brace.
  EXPECT_EQ(found(ask("code_intel_references", "local", yaml, 2, 6)),
            Keys({"src/main/java/Svc.java:1:12", "src/main/java/Svc.java:3:28"}));
}

TEST_F(CodeIntelInvoke, PythonClassFromACall) {
  EXPECT_EQ(found(ask("code_intel_definition", "local", "py/use.py", 1, 5)), Keys({"py/models.py:0:6"}));
}

TEST_F(CodeIntelInvoke, SixHundredOccurrencesAnswerFiveHundred) {
  const Keys k = found(ask("code_intel_references", "local", "many/ticks.ts", 0, 0));
  ASSERT_EQ(k.size(), 500u);
  EXPECT_EQ(k.back(), "many/ticks.ts:499:0");
}

TEST_F(CodeIntelInvoke, MessagesEndTheRequest) {
  const std::string unsupported =
      "Code intelligence currently supports YAML, Python, TS/JS, Go, and Java files";
  // The rows also fix the order of the checks. README.md in the remote workspace reports the
  // language, and orphan reports its absent connection, so that lookup precedes the refusal of
  // workspaces that are not local.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"remote", "README.md", unsupported},  // the language comes first
      {"local", "README.md", unsupported},
      {"remote", "src/main.ts", "Code intelligence is currently available only for local workspaces"},
      {"orphan", "src/main.ts", "SSH connection not found for workspace."},
      {"local", "src/missing.ts", "Failed to open file: No such file or directory (os error 2)"},
  };
  for (const auto& [workspace, file, message] : cases) {
    for (const char* command : {"code_intel_definition", "code_intel_references"}) {
      const auto run = ask(command, workspace, file, 0, 0);
      EXPECT_EQ(run.exit_code, 1) << command << " " << file;
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    }
  }
  // The character member is left out altogether, and the message has to name it.
  const auto missing =
      invoke.call("code_intel_definition", R"({"workspaceId":"local","filePath":"a.ts","line":0})");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("character"), std::string::npos) << missing.err;
}

}  // namespace
