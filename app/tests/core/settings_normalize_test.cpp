/*
 * Feeds settings written as JSON through the reader and then the in-place normaliser, and compares
 * the outcome field by field or as compact JSON. The tests hand their extra keys to `normalized`,
 * which puts them behind a fixed base. Together they pin which values are trimmed, dropped,
 * replaced by a default or left alone, which differs from field to field. The last test normalises
 * a result again, so values that were filled in must themselves pass unchanged.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/settings_normalize.hpp"

namespace qc = quarrow::core;
namespace qr = quarrow::records;

namespace {

// Settings with the five required keys and `extra` keys, normalised.
qr::AppSettings normalized(const std::string& extra) {
  // `extra` follows the last key directly, so it is either empty or starts with a comma. The
  // padded and zero values here let a test see that they come out as they went in.
  auto read = qr::deserialize_app_settings_from_json_text(
      R"({"cliPaths":{"codex":" AUTO ","claude":"auto","gemini":""},"projectRoot":" /p ","maxTurnsPerAgent":0,)"
      R"("maxOutputCharsPerTurn":1,"processTimeoutMs":0,"externalLinkBrowser":"  ")" +
      extra + "}");
  EXPECT_TRUE(read.ok()) << read.error();
  auto settings = read.value_or(qr::AppSettings{});
  qc::normalize_app_settings(settings);
  return settings;
}

TEST(SettingsNormalize, ScalarsAndUntouchedFields) {
  // " claude" ends as "codex", not "claude", so the value is not trimmed before it is matched, and
  // what does not match falls back to "codex".
  const std::vector<std::pair<std::string, std::string>> cli = {{"Codex", "codex"},   {" claude", "codex"},
                                                                {"", "codex"},        {"auto", "auto"},
                                                                {"gemini", "gemini"}, {"claude", "claude"}};
  for (const auto& [given, expected] : cli) {
    auto s = normalized(R"(,"defaultNewWorkspaceCli":")" + given + "\"");
    EXPECT_EQ(s.default_new_workspace_cli, expected) << given;
  }
  const std::vector<std::pair<int, int>> limits = {{0, 1}, {1, 1}, {500, 500}};
  for (const auto& [given, expected] : limits) {
    auto s = normalized(",\"modelChatContextTurnLimit\":" + std::to_string(given));
    EXPECT_EQ(s.model_chat_context_turn_limit, static_cast<std::uint64_t>(expected)) << given;
  }
  auto s = normalized("");
  EXPECT_EQ(s.cli_paths.codex, " AUTO ");
  EXPECT_EQ(s.project_root, " /p ");
  EXPECT_EQ(s.external_link_browser, "  ");
  EXPECT_EQ(s.max_turns_per_agent, 0u);
}

struct ListCase {
  std::string given;     // the extra keys of the settings
  std::string expected;  // the compact list after normalising
};

TEST(SettingsNormalize, SshConnections) {
  const std::string t = R"(,"createdAt":"c","updatedAt":"u")";
  auto conn = [&](const std::string& id, const std::string& host, const std::string& more = "") {
    return R"({"id":")" + id + R"(","name":"n","host":")" + host +
           R"(","port":22,"username":"me","authMode":"agent")" + t + more + "}";
  };
  // `detected` is spliced in right after the `codex` key and carries the `claude` key too:
  // `null,"claude":"/c"` gives a null codex path and /c for claude.
  auto out = [](const std::string& id, const std::string& host, const std::string& name = "n",
                const std::string& labels = "[]", const std::string& detected = "null,\"claude\":null") {
    return R"({"id":")" + id + R"(","name":")" + name + R"(","host":")" + host +
           R"(","port":22,"username":"me","authMode":"agent","identityFile":"","password":"","proxyJump":"",)"
           R"("remoteShell":"bash","labels":)" +
           labels +
           R"(,"createdAt":"c","updatedAt":"u","lastValidatedAt":null,)"
           R"("detectedCliPaths":{"codex":)" +
           detected + R"(,"gemini":null},"lastTestFailure":null})";
  };
  // Ids are trimmed before they are compared, so " a" and "a " are one connection and the first,
  // h1, stays. An entry with a blank host is dropped before its id counts, which lets the later
  // "a" with h2 in. In the third case the blank name takes the trimmed host, port 0 becomes 22 and
  // "Password" becomes "agent", while password and times keep their spaces. Blank labels go, but
  // the double "w" stays.
  const std::vector<ListCase> cases = {
      {"[" + conn(" a", "h1") + "," + conn("a ", "h2") + "]", "[" + out("a", "h1") + "]"},
      {"[" + conn("a", "  ") + "," + conn("a", "h2") + "," + conn("", "h3") + "]",
       "[" + out("a", "h2") + "]"},
      {R"([{"id":"b","name":"  ","host":" box ","port":0,"username":" me ","authMode":"Password","remoteShell":"  ",)"
       R"("identityFile":" ~/k ","password":" secret ","proxyJump":" jump ","createdAt":" c ","updatedAt":"u",)"
       R"("lastValidatedAt":" v ","lastTestFailure":"  "}])",
       R"([{"id":"b","name":"box","host":"box","port":22,"username":"me","authMode":"agent","identityFile":"~/k",)"
       R"("password":" secret ","proxyJump":"jump","remoteShell":"bash","labels":[],"createdAt":" c ","updatedAt":"u",)"
       R"("lastValidatedAt":" v ","detectedCliPaths":{"codex":null,"claude":null,"gemini":null},)"
       R"("lastTestFailure":null}])"},
      {"[" +
           conn("a", "h",
                R"(,"labels":[" w ",""," ","w"],"detectedCliPaths":{"codex":"  ","claude":" /c "})") +
           "]",
       "[" + out("a", "h", "n", R"(["w","w"])", R"(null,"claude":"/c")") + "]"},
  };
  for (const auto& c : cases) {
    auto s = normalized(",\"sshConnections\":" + c.given);
    EXPECT_EQ(qr::to_json_compact(s.ssh_connections), c.expected) << c.given;
  }
  // "password" and "identityFile" are kept as given; the other four inputs end as "agent",
  // whatever their case or padding.
  for (const char* mode : {"password", "identityFile", "agent", " agent", "AGENT", ""}) {
    auto s = normalized(
        R"(,"sshConnections":[{"id":"a","name":"n","host":"h","port":1,"username":"u","authMode":")" +
        std::string(mode) + R"(","createdAt":"c","updatedAt":"u"}])");
    ASSERT_EQ(s.ssh_connections.size(), 1u);
    const std::string m = mode;
    EXPECT_EQ(s.ssh_connections[0].auth_mode, m == "password" || m == "identityFile" ? m : "agent") << mode;
  }
}

TEST(SettingsNormalize, MissingTimesAreFilledFromNow) {
  const std::regex rfc3339(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?([+-]\d{2}:\d{2}|Z))");
  auto s = normalized(
      R"(,"sshConnections":[{"id":"a","name":"n","host":"h","port":1,"username":"u","authMode":"x","createdAt":"","updatedAt":" "}],)"
      R"("geminiProviders":[{"createdAt":"  ","updatedAt":""},{"createdAt":"c"}])");
  const auto& c = s.ssh_connections.at(0);
  EXPECT_TRUE(std::regex_match(c.created_at, rfc3339)) << c.created_at;
  // The blank update time copies the creation time instead of reading the clock again, so the two
  // are equal; the second provider shows the same with its stored "c".
  EXPECT_EQ(c.updated_at, c.created_at);
  const auto& p = s.gemini_providers;
  EXPECT_TRUE(std::regex_match(p.at(0).created_at, rfc3339)) << p[0].created_at;
  EXPECT_EQ(p[0].updated_at, p[0].created_at);
  EXPECT_EQ(p.at(1).created_at, "c");
  EXPECT_EQ(p[1].updated_at, "c");
}

TEST(SettingsNormalize, AgentsAndPrompts) {
  // Agent "b" goes because its name is blank, and the second "a" because " a " was trimmed to the
  // same id. "Workspace" with a capital becomes "global", which also clears the workspace id;
  // prompt 2 stays "workspace" though its blank id turns to null. " 3" repeats 3 after trimming,
  // and 4 has no name.
  auto s = normalized(
      R"(,"customAgents":[{"id":" a ","name":" A ","prompt":"   ","icon":" i ","createdAt":5},{"id":"b","name":" "},)"
      R"({"id":"a","name":"again"},{"id":"c","name":"C","prompt":" p "}],)"
      R"("customPrompts":[{"id":"1","name":"n","content":" keep ","scope":"Workspace","workspaceId":"w","description":"  "},)"
      R"({"id":"2","name":"n","content":"","scope":"workspace","workspaceId":"  ","argumentHint":" h "},)"
      R"({"id":"3","name":"n","content":"","scope":"workspace","workspaceId":" w "},)"
      R"({"id":" 3","name":"dup","content":"","scope":"global"},{"id":"4","name":"","content":"","scope":"global"}])");
  EXPECT_EQ(qr::to_json_compact(s.custom_agents),
            R"([{"id":"a","name":"A","prompt":null,"icon":"i","createdAt":5},)"
            R"({"id":"c","name":"C","prompt":"p","icon":null,"createdAt":null}])");
  EXPECT_EQ(
      qr::to_json_compact(s.custom_prompts),
      R"([{"id":"1","name":"n","description":null,"argumentHint":null,"content":" keep ","scope":"global",)"
      R"("workspaceId":null,"createdAt":null,"updatedAt":null},)"
      R"({"id":"2","name":"n","description":null,"argumentHint":"h","content":"","scope":"workspace",)"
      R"("workspaceId":null,"createdAt":null,"updatedAt":null},)"
      R"({"id":"3","name":"n","description":null,"argumentHint":null,"content":"","scope":"workspace",)"
      R"("workspaceId":"w","createdAt":null,"updatedAt":null}])");
}

TEST(SettingsNormalize, ProviderLists) {
  const std::string t = R"("createdAt":"c","updatedAt":"u")";
  auto s = normalized(
      R"(,"openaiCompatibleProviders":[{"id":"o1","enabled":true,)" + t + R"(},{"id":"o2","enabled":true,)" +
      t + R"(},{"id":" o3 ","enabled":true,"serviceType":"claude",)" + t +
      R"(}],)"
      R"("claudeProviders":[{"id":"  ","serviceType":"gemini","enabled":true,)" +
      t +
      R"(,"models":[[" M1 "],{"id":"m1","name":"x"},{"id":"  "},{"id":"m2","name":" keep ","label":" L "},)"
      R"({"id":"m3","label":"  "}]}])");
  // One provider per list stays enabled, the first: o1 keeps its flag, o2 and o3 lose theirs. The
  // claude list is counted on its own.
  const auto& o = s.openai_compatible_providers;
  ASSERT_EQ(o.size(), 3u);
  EXPECT_TRUE(o[0].enabled);
  EXPECT_FALSE(o[1].enabled);
  EXPECT_FALSE(o[2].enabled);
  // An id that is not blank keeps its padding here, unlike SSH connection ids; the service type is
  // set by the list, so the given "claude" is overwritten.
  EXPECT_EQ(o[2].id, " o3 ");
  EXPECT_EQ(o[2].service_type, "openaiCompatible");
  const auto& c = s.claude_providers.at(0);
  EXPECT_TRUE(c.enabled);
  EXPECT_EQ(c.service_type, "claude");
  // A blank id is replaced by a generated one: a fixed prefix and a version 4 UUID, whose third
  // group starts with 4 and fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(
      c.id,
      std::regex("provider-claude-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << c.id;
  // A model given as an array has its first element read as the id, which also fills the missing
  // name. "m1" is dropped as a repeat of "M1", so case is ignored. Names keep their spaces; a
  // blank label becomes an empty string while a missing one is null.
  EXPECT_EQ(qr::to_json_compact(c.models),
            R"([{"id":"M1","name":"M1","label":null},{"id":"m2","name":" keep ","label":"L"},)"
            R"({"id":"m3","name":"m3","label":""}])");
}

TEST(SettingsNormalize, SecondPassChangesNothing) {
  // This input makes the normaliser generate provider ids and times, so a second pass that made
  // new ones would differ from the first.
  auto once = normalized(
      R"(,"defaultNewWorkspaceCli":"x","modelChatContextTurnLimit":0,)"
      R"("sshConnections":[{"id":" a","name":"","host":" h","port":0,"username":"u","authMode":"P","createdAt":"",)"
      R"("updatedAt":"","labels":[" l ",""],"detectedCliPaths":{"gemini":" g "}},{"id":"a","name":"n","host":"h",)"
      R"("port":1,"username":"u","authMode":"agent","createdAt":"c","updatedAt":"u"}],)"
      R"("customAgents":[{"id":" x ","name":" y ","prompt":" "}],)"
      R"("customPrompts":[{"id":"1","name":"n","content":"","scope":"Workspace","workspaceId":" w "}],)"
      R"("claudeProviders":[{"enabled":true,"models":[[" a "],["A"]]},{"enabled":true}])");
  auto twice = once;
  qc::normalize_app_settings(twice);
  EXPECT_EQ(twice, once);
}

}  // namespace
