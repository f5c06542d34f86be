/*
 * Each test writes Gemini session files under a private HOME, either as line logs or as whole JSON
 * documents, then reads them all and checks the sessions found. Message and document builders keep
 * the inputs short. The reader looks up its folders from the environment on its own, so the
 * fixture's HOME and a cleared GEMINI_CLI_HOME must be in place before it is called. Sessions come
 * back newest first, and the tests rely on that order when they index the result.
 */
#include <filesystem>

#include "history/internal/usage_readers.hpp"
#include "history_test_support.hpp"

namespace quarrow::history::test {
namespace {

namespace fs = std::filesystem;

class GeminiLogs : public HistoryHome {
 protected:
  // Members of `extra` land beside "messages" at the top level and would replace it if they used
  // the same name.
  std::string session_json(json messages, json extra = json::object()) {
    json doc = {{"messages", std::move(messages)}};
    doc.update(extra);
    return doc.dump();
  }
};

json message(const std::string& type, json fields = json::object()) {
  json m = {{"type", type}};
  m.update(fields);
  return m;
}

TEST_F(GeminiLogs, RealLineLogGivesOneSessionForItsTwoCopies) {
  const std::string log = peer_fixture("gemini_one_shot_session.jsonl");
  put(".gemini/tmp/work/chats/session-2026-12-16T01-08-0c6ae751.jsonl", log);
  // Loading the session again copies it into a newer file with the same id.
  put(".gemini/tmp/work/chats/session-2026-12-16T01-09-0c6ae751.jsonl",
      log + lines({{{"$set", {{"lastUpdated", "2026-12-16T02:00:00.000Z"}}}}}));
  auto sessions = read_gemini_usage_sessions(std::nullopt);
  ASSERT_EQ(sessions.size(), 1u);
  const auto& s = sessions[0];
  EXPECT_EQ(s.session_id, "0c6ae751-03da-45da-8b61-000f0a5b0a21");
  EXPECT_EQ(s.usage.input_tokens, 12);
  EXPECT_EQ(s.usage.output_tokens, 7);
  EXPECT_EQ(s.usage.cache_read_tokens, 5);
  EXPECT_EQ(s.usage.total_tokens, 19);
  // The tokens are counted, but no price is put on them for this reader.
  EXPECT_EQ(s.cost, 0.0);
  EXPECT_EQ(s.model, "gemini-3.1-pro-preview-customtools");
  // The CLI's own preamble is no summary; the prompt is.
  EXPECT_EQ(s.summary, "Say the scripted words");
  // 2026-12-16T02:00:00Z, the time set by the line added to the second copy. It makes that copy
  // the newer one, so its path is the one reported.
  EXPECT_EQ(s.timestamp, 1797386400000);
  EXPECT_NE(s.source_path->find("T01-09"), std::string::npos);
  EXPECT_EQ(s.source, "gemini");
  EXPECT_EQ(s.provider, "google");
}

TEST_F(GeminiLogs, LinePatchesReplaceAndRepeatedIdsCountOnce) {
  // The $set line replaces the whole message list, which removes u1 and leaves u2 to give the
  // summary. Message g1 then appears twice under one id: its input is 20, not 10 + 20 = 30, and
  // its model is "b".
  put(".gemini/tmp/p/chats/session-1.jsonl",
      lines({{{"sessionId", "s1"}, {"startTime", "2025-01-01T10:00:00Z"}},
             message("user", {{"id", "u1"}, {"content", "dropped by the patch"}}),
             {{"$set", {{"messages", {message("user", {{"id", "u2"}, {"content", "first words"}})}}}}},
             message("gemini", {{"id", "g1"}, {"tokens", {{"input", 10}, {"output", 1}}}, {"model", "a"}}),
             // The CLI rewrites a message as it streams: the last form counts.
             message("gemini", {{"id", "g1"}, {"tokens", {{"input", 20}, {"output", 2}}}, {"model", "b"}})}));
  auto sessions = read_gemini_usage_sessions(std::nullopt);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].usage.input_tokens, 20);
  EXPECT_EQ(sessions[0].usage.output_tokens, 2);
  EXPECT_EQ(sessions[0].model, "b");
  EXPECT_EQ(sessions[0].summary, "first words");
  // 2025-01-01T10:00:00Z, taken from startTime, the only time in the log.
  EXPECT_EQ(sessions[0].timestamp, 1735725600000);
}

TEST_F(GeminiLogs, WholeFileSessions) {
  // This file gathers loose forms: text in parts, joined with a space; types in mixed case; a
  // token count given as text; a padded model name, which is trimmed; and a null model, which
  // leaves the earlier one standing. The session id is blank, so the file's stem takes its place.
  put(".gemini/tmp/abc/chats/session-1.json",
      session_json(
          {message("user", {{"content", {{{"text", "a"}}, {{"text", "b"}}}}}),
           message("Gemini", {{"model", "gemini-2.5-pro"}, {"tokens", {{"input", "15"}, {"cached", 2}}}}),
           message("MODEL", {{"model", " gemini-2.5-flash "}}),
           message("model", {{"model", nullptr}, {"modelId", "ignored"}})},
          {{"sessionId", "  "}, {"lastUpdated", "2025-01-02T00:00:00Z"}}));
  put(".gemini/history/abc/chats/session-2.json",
      session_json({message("user", {{"timestamp", "2025-01-01T10:00:00Z"}}),
                    message("user", {{"timestamp", "2025-01-01T10:05:00Z"}})}));
  // Each name breaks one rule: outside a chats folder, no "session-" start, or an upper-case
  // extension. An empty message list is no reason to drop a file, so the names alone keep these
  // out.
  for (const char* ignored :
       {"tmp/abc/session-3.json", "tmp/abc/chats/log.json", "tmp/abc/chats/session-4.JSON"})
    put(std::string(".gemini/") + ignored, session_json(json::array()));
  auto sessions = read_gemini_usage_sessions(std::nullopt);
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].session_id, "session-1");
  EXPECT_EQ(sessions[0].summary, "a b");
  EXPECT_EQ(sessions[0].model, "gemini-2.5-flash");
  EXPECT_EQ(sessions[0].usage.input_tokens, 15);
  EXPECT_EQ(sessions[0].usage.cache_read_tokens, 2);
  EXPECT_EQ(sessions[1].session_id, "session-2");
  // No message names a model, so a general name is used.
  EXPECT_EQ(sessions[1].model, "gemini");
  EXPECT_EQ(sessions[1].usage.total_tokens, 0);
  // 10:05, the later of the two message times; the document itself has none.
  EXPECT_EQ(sessions[1].timestamp, 1735725900000);
}

TEST_F(GeminiLogs, SummaryTextIsFoundNoDeeperThanSixLevels) {
  // A depth of n wraps the word in n - 1 objects. As "content" is level 1, nested(6) puts the text
  // at level 6, the last one searched, and nested(7) puts it one too deep.
  auto nested = [](int depth) {
    json v = "deep";
    for (int i = 1; i < depth; ++i) v = json{{"text", v}};
    return v;
  };
  // The message object is level 0, its "content" level 1.
  put(".gemini/tmp/p/chats/session-1.json",
      session_json({message("user", {{"content", nested(7)}}), message("user", {{"content", nested(6)}}),
                    message("user", {{"content", "later"}})}));
  auto sessions = read_gemini_usage_sessions(std::nullopt);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].summary, "deep");
  fs::remove_all(home + "/.gemini");
  // The objects under "a" and "b" push the text down to level 8, so the search moves on to the
  // next message.
  put(".gemini/tmp/p/chats/session-1.json",
      session_json({message("user", {{"content", {{"a", {{"b", nested(6)}}}}}}),
                    message("user", {{"content", "later"}})}));
  EXPECT_EQ(read_gemini_usage_sessions(std::nullopt).at(0).summary, "later");
}

TEST_F(GeminiLogs, WorkspaceFilterMatchesRootsInsideAroundOrThroughALink) {
  const std::string work = make("srv/app");
  fs::create_directories(work + "/web");
  fs::create_directory_symlink(work, tmp.file("link"));
  // Two folders share the name "named". The "zz" path is the later and lies outside the workspace,
  // so the session is left out at first.
  put(".gemini/projects.json",
      json{{"projects", {{tmp.file("zz"), "named"}, {tmp.file("srv/app/web"), "named"}}}}.dump());
  struct Project {
    const char* name;
    std::optional<std::string> root;
  };
  // A root matches when it is the workspace, lies inside it or contains it, with links resolved.
  // "sibling" shares only the first letters of the path, "upper" differs in case, and "none" has
  // no root to compare.
  const std::vector<Project> projects = {{"same", work + "/"},         {"around", tmp.file("srv")},
                                         {"inside", work + "/web"},    {"sibling", work + "s"},
                                         {"linked", tmp.file("link")}, {"named", std::nullopt},
                                         {"none", std::nullopt},       {"upper", tmp.file("srv/App")}};
  for (const auto& p : projects) {
    put(std::string(".gemini/tmp/") + p.name + "/chats/session-1.json",
        session_json(json::array(), {{"sessionId", p.name}}));
    // The file ends with a line break, which must not become part of the path.
    if (p.root) put(std::string(".gemini/tmp/") + p.name + "/.project_root", *p.root + "\n");
  }
  std::set<std::string> seen;
  for (const auto& s : read_gemini_usage_sessions(work)) seen.insert(s.session_id);
  // "named" finds its root in projects.json: of its two paths, the later in byte order.
  EXPECT_EQ(seen, (std::set<std::string>{"same", "around", "inside", "linked"}));
  fs::remove(home + "/.gemini/projects.json");
  // Now "named" has one path, inside the workspace, and is found. Only projects.json has changed,
  // so the difference comes from there.
  put(".gemini/projects.json",
      json{{"projects", {{tmp.file("srv/app/web"), "named"}, {tmp.file("zz"), "other"}}}}.dump());
  seen.clear();
  for (const auto& s : read_gemini_usage_sessions(work)) seen.insert(s.session_id);
  EXPECT_TRUE(seen.count("named"));
}

TEST_F(GeminiLogs, GeminiHomeNamesTheFolderItself) {
  // The file sits in g/tmp with no .gemini between, because the variable names the folder itself.
  // The tilde in its value stands for the test's HOME.
  put("g/tmp/p/chats/session-1.json", session_json(json::array(), {{"sessionId", "from-g"}}));
  quarrow_test::ScopedEnv gemini_home{"GEMINI_CLI_HOME", "~/g"};
  auto sessions = read_gemini_usage_sessions(std::nullopt);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].session_id, "from-g");
}

}  // namespace
}  // namespace quarrow::history::test
