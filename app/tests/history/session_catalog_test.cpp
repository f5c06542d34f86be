/*
 * Checks how logs of the Codex, Claude and Gemini command-line tools become one session list per
 * workspace, and how archiving, unarchiving and deleting change both the logs and the stored
 * marks. The fixture points the data folder at a temporary place, and its helpers write small logs
 * there, so a test first lays out logs and workspaces, then builds or lists the catalog and
 * compares entries. Marks live in one JSON file keyed by engine and session id, which the
 * mutations rewrite and the next listing reads back. The closing test drives the same commands
 * through a separate program and reads its JSON output.
 */
#include <filesystem>
#include <thread>

#include "history/catalog_commands.hpp"
#include "history/internal/usage_readers.hpp"
#include "history/session_catalog.hpp"
#include "history/session_metadata.hpp"
#include "history/session_mutations.hpp"
#include "history_test_support.hpp"
#include "platform/startup_notices.hpp"
#include "storage/terminal_state_store.hpp"
#include "support/programs.hpp"

namespace quarrow::history::test {
namespace {

namespace fs = std::filesystem;

// The name is built from the id but differs from it, so a check on a label can't pass by finding
// the id there. A kind other than "local" makes a workspace that must not claim logs on this
// machine, even when its root fits.
storage::PersistedWorkspaceRef workspace(const std::string& id, const std::string& root,
                                         const std::string& kind = "local") {
  storage::PersistedWorkspaceRef w;
  w.id = id;
  w.name = "name-" + id;
  w.root_path = root;
  w.location_kind = kind;
  return w;
}

// The user message line is written only for a non-empty summary. A summary of blanks still writes
// it, which is how a test reaches the fallback title.
std::string codex_log(const std::string& id, const std::string& cwd, const std::string& time,
                      const std::string& summary = "") {
  std::string text =
      lines({{{"timestamp", time}, {"type", "session_meta"}, {"payload", {{"id", id}, {"cwd", cwd}}}}});
  if (!summary.empty())
    text += lines({{{"type", "event_msg"}, {"payload", {{"type", "user_message"}, {"message", summary}}}}});
  return text;
}

// A HOME with logs, a data folder with stored workspaces, and the store.
class SessionCatalog : public HistoryHome {
 protected:
  // Must stay declared before share_env: members are initialised in order of declaration, and the
  // variable takes its value from this path.
  std::string share = make("share");
  // Sends the metadata file and the trash below the test's own folder, where the tests look for
  // share/quarrow and share/Trash.
  quarrow_test::ScopedEnv share_env{"XDG_DATA_HOME", share};
  core::AppStore store;

  // A fatal failure here makes GoogleTest skip the test body, so no test runs on a store without
  // storage.
  void SetUp() override {
    auto storage = storage::open_terminal_storage(tmp.file("data/terminal-state.db"));
    ASSERT_TRUE(storage.ok()) << storage.error();
    store.storage = *storage;
  }
  // Saves a whole new state that holds these workspaces and nothing else. The assertion returns
  // from this helper only; the calling test goes on, with the failure recorded.
  void store_workspaces(std::vector<storage::PersistedWorkspaceRef> workspaces) {
    storage::PersistedTerminalState state;
    state.workspaces = std::move(workspaces);
    ASSERT_TRUE(storage::save_terminal_state(store.storage, state).ok());
  }
  // The file stem is "rollout-" plus the id, while the log itself carries the bare id. Tests rely
  // on the two being different to show which one a lookup uses.
  std::string codex(const std::string& sub, const std::string& id, const std::string& cwd,
                    const std::string& time, const std::string& summary = "") {
    return put(".codex/" + sub + "/rollout-" + id + ".jsonl", codex_log(id, cwd, time, summary));
  }
  // The session id stands only in the file name, and the project only in the folder name derived
  // from its root; the text of the log names neither.
  std::string claude(const std::string& project_root, const std::string& id) {
    return put(".claude/projects/" + claude_project_folder_name(project_root) + "/" + id + ".jsonl",
               lines({{{"timestamp", "2025-01-01T00:00:00Z"},
                       {"type", "assistant"},
                       {"message", {{"model", "claude-x"}, {"usage", {{"input_tokens", 1}}}}}}}));
  }
  std::string metadata_file() const { return share + "/quarrow/session-management.json"; }
  // Keeps the page's order, so comparing the result checks the sorting as well as the content.
  std::vector<std::string> ids(const WorkspaceSessionCatalogPage& page) {
    std::vector<std::string> out;
    for (const auto& e : page.data) out.push_back(e.session_id);
    return out;
  }
};

TEST_F(SessionCatalog, GlobalCatalogAttributesByTheWorkingFolder) {
  // The times fall by one second from log to log, so newest first puts "inside" at the front and
  // "nocwd" at the back, which the checks on front() and back() need.
  codex("sessions/2025/01/01", "inside", "/srv/app/src", "2025-01-01T00:00:05Z");
  // This session ran in the parent of the workspace root. It is still given to "app", so a match
  // works upwards as well as downwards.
  codex("sessions/2025/01/01", "around", "/srv", "2025-01-01T00:00:04Z");
  codex("sessions/2025/01/01", "sibling", "/srv/app2", "2025-01-01T00:00:03Z");
  codex("sessions/2025/01/01", "upper", "/srv/App", "2025-01-01T00:00:02Z");
  put(".codex/sessions/2025/01/01/rollout-nocwd.jsonl", lines({{{"timestamp", "2025-01-01T00:00:01Z"},
                                                                {"type", "session_meta"},
                                                                {"payload", {{"id", "nocwd"}}}}}));
  // The trailing slash on the first root must not hinder the match. The ssh workspace has exactly
  // the folder of "sibling" as its root, yet that session has to stay unassigned.
  const std::vector<storage::PersistedWorkspaceRef> one = {workspace("app", "/srv/app/"),
                                                           workspace("remote", "/srv/app2", "ssh")};
  auto entries = build_global_codex_session_catalog(one, {});
  ASSERT_TRUE(entries.ok());
  std::map<std::string, WorkspaceSessionCatalogEntry> by_id;
  // Looking up a missing id below creates an empty entry, so a lost session shows up as a failed
  // comparison, not as a crash.
  for (const auto& e : *entries) by_id[e.session_id] = e;
  EXPECT_EQ(by_id["inside"].workspace_id, "app");
  EXPECT_EQ(by_id["inside"].matched_workspace_label, "name-app");
  EXPECT_EQ(by_id["inside"].attribution_status, "strict-match");
  EXPECT_EQ(by_id["around"].workspace_id, "app");
  // Three ways to miss: "/srv/app2" shares the text "/srv/app" but is another folder, "/srv/App"
  // differs only in case, and the last log has no working folder at all.
  for (const char* id : {"sibling", "upper", "nocwd"}) {
    EXPECT_EQ(by_id[id].workspace_id, kUnassignedWorkspaceId) << id;
    EXPECT_EQ(by_id[id].workspace_label, kUnassignedWorkspaceLabel) << id;
    EXPECT_EQ(by_id[id].attribution_status, "unassigned") << id;
    EXPECT_FALSE(by_id[id].matched_workspace_id) << id;
  }
  // Nested workspaces both match: nobody owns the session.
  entries =
      build_global_codex_session_catalog({workspace("outer", "/srv"), workspace("app", "/srv/app")}, {});
  // Its folder /srv/app/src lies below both /srv and /srv/app. The deeper root gets no preference.
  EXPECT_EQ(entries->front().session_id, "inside");
  EXPECT_EQ(entries->front().workspace_id, kUnassignedWorkspaceId);
  // Compares the JSON as text, so the order of keys and the absence of unset fields count too. The
  // time is 00:00:01 UTC on the log's day in milliseconds, the canonical id is the file stem, and
  // the size is taken from the entry because it depends on the written log.
  EXPECT_EQ(
      records::to_json_compact(entries->back()),
      R"({"sessionId":"nocwd","canonicalSessionId":"rollout-nocwd","workspaceId":"__global_unassigned__",)"
      R"("workspaceLabel":"未归属历史","engine":"codex","title":"Codex nocwd","updatedAt":1735689601000,)"
      R"("threadKind":"cli-history","sourceLabel":"Codex","sizeBytes":)" +
          std::to_string(*entries->back().size_bytes) + R"(,"attributionStatus":"unassigned"})");
}

TEST_F(SessionCatalog, WorkspaceCatalogOfAllThreeCliesAndItsArchiveMarks) {
  const std::string root = make("work/app");
  // Works in a folder below the root and has a summary of blanks, so its title must fall back to
  // "Codex c1".
  codex("sessions/2025/01/01", "c1", root + "/web", "2025-01-01T00:00:00Z", "   ");
  codex("archived_sessions/2025/01/01", "c2", root, "2025-01-02T00:00:00Z", "old work");
  claude(root, "cl1");
  put(".gemini/tmp/app/chats/session-1.json",
      json{{"sessionId", "g1"}, {"lastUpdated", "2025-01-01T00:00:00Z"}, {"messages", json::array()}}.dump());
  // Ties the Gemini folder "app" to the workspace; the chat itself says nothing about where it
  // ran.
  put(".gemini/tmp/app/.project_root", root);
  SessionManagementMetadata marks;
  // Keys are engine, two colons, session id. The odd values 42 and -7 can't be mistaken for a
  // log's time: c2 also lies in the archive folder, so reading -7 back proves that the mark wins
  // over the folder.
  marks.archived_at_by_session_key["claude::cl1"] = 42;
  marks.archived_at_by_session_key["codex::c2"] = -7;
  auto entries = build_workspace_session_catalog(workspace("w", root), marks);
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 4u);
  // Newest first; equal times keep Codex, Claude, Gemini.
  EXPECT_EQ((*entries)[0].session_id, "c2");
  EXPECT_EQ((*entries)[0].archived_at, -7);
  EXPECT_EQ((*entries)[0].title, "old work");
  EXPECT_EQ((*entries)[1].session_id, "c1");
  EXPECT_EQ((*entries)[1].title, "Codex c1");
  EXPECT_FALSE((*entries)[1].archived_at);
  EXPECT_EQ((*entries)[2].engine, "claude");
  EXPECT_EQ((*entries)[2].archived_at, 42);
  EXPECT_EQ((*entries)[3].engine, "gemini");
  EXPECT_EQ((*entries)[3].source_label, "Gemini");
  // Without a mark, a log in the Codex archive folder counts as archived at its time.
  entries = build_workspace_session_catalog(workspace("w", root), {});
  EXPECT_EQ((*entries)[0].archived_at, (*entries)[0].updated_at);
  EXPECT_FALSE((*entries)[2].archived_at);
  // The root and its logs are the same as before; the ssh kind alone empties the list, and it does
  // so without an error.
  EXPECT_TRUE(build_workspace_session_catalog(workspace("w", root, "ssh"), marks)->empty());
}

TEST_F(SessionCatalog, FiltersAndPages) {
  // The numbers are chosen to tell the filters apart: 40 entries are Claude's (multiples of 3),
  // the last 20 are archived, and entry 7 alone has a title with a non-ASCII letter.
  std::vector<WorkspaceSessionCatalogEntry> entries(120);
  for (int i = 0; i < 120; ++i) {
    auto& e = entries[i];
    e.session_id = "id-" + std::to_string(i);
    e.engine = i % 3 == 0 ? "claude" : "codex";
    e.source_label = i % 3 == 0 ? "Claude" : "Codex";
    e.title = i == 7 ? "Fix the ÄRGER" : "t";
    if (i >= 100) e.archived_at = 1;
  }
  auto count = [&](std::optional<WorkspaceSessionCatalogQuery> q) {
    return filter_session_catalog(entries, q).size();
  };
  using Q = WorkspaceSessionCatalogQuery;
  // No query means active entries only, so the 20 archived ones drop out.
  EXPECT_EQ(count(std::nullopt), 100u);
  EXPECT_EQ(count(Q{{}, {}, "archived"}), 20u);
  EXPECT_EQ(count(Q{{}, {}, "all"}), 120u);
  // Status is compared exactly. Another case, a leading blank or an empty text falls back to
  // active instead of failing or showing everything.
  for (const char* status : {"Archived", " all", "active", ""})
    EXPECT_EQ(count(Q{{}, {}, status}), 100u) << status;
  // Blanks around the source are ignored, but the word "all" has no special meaning there, as the
  // next check shows by finding nothing.
  EXPECT_EQ(count(Q{{}, " Claude ", "all"}), 40u);
  EXPECT_EQ(count(Q{{}, "all", "all"}), 0u);
  // The keyword also finds the engine or source label, since no title or id here contains
  // "claude".
  EXPECT_EQ(count(Q{"CLAUDE", {}, "all"}), 40u);
  EXPECT_EQ(count(Q{"d-11", {}, "all"}), 11u);  // id-11 and id-110 to id-119
  // A keyword of blanks counts as no keyword and filters nothing out.
  EXPECT_EQ(count(Q{"   ", {}, "all"}), 120u);
  // Only ASCII letters are folded: "ä" does not find "Ä", while in the next check "fix" finds
  // "Fix" and the "Ä" matches as itself.
  EXPECT_EQ(count(Q{"ärger", {}, "all"}), 0u);
  EXPECT_EQ(count(Q{"fix the Ä", {}, "all"}), 1u);

  // Turns a page into one short text, so a table row can state size, first entry and next cursor
  // together. An empty page has no first entry to name.
  auto page = [&](std::optional<std::string> cursor, std::optional<std::uint32_t> limit) {
    auto p = page_session_catalog(entries, cursor, limit);
    return std::to_string(p.data.size()) + (p.data.empty() ? "" : " from " + p.data[0].session_id) +
           " next " + p.next_cursor.value_or("-");
  };
  struct Case {
    std::optional<std::string> cursor;
    std::optional<std::uint32_t> limit;
    const char* expected;
  };
  // Over 120 active and archived entries, the default limit is 50 and a limit of 0 becomes 1. A
  // next cursor appears only if entries remain: 70 plus 50 reaches 120 exactly, so there is none.
  // A cursor that can't be read starts again at 0, though "+20" is accepted as 20. The largest
  // 64-bit offset must give an empty page; adding the limit to it carelessly would wrap round to
  // the start.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "50 from id-0 next offset:50"},
      {"offset:50", 50, "50 from id-50 next offset:100"},
      {"offset:100", 50, "20 from id-100 next -"},
      {"offset:70", 50, "50 from id-70 next -"},
      {"offset:500", 50, "0 next -"},
      {"offset:+20", 1, "1 from id-20 next offset:21"},
      {"Offset:20", 1, "1 from id-0 next offset:1"},
      {"offset:-1", 1, "1 from id-0 next offset:1"},
      {"offset:x", 1, "1 from id-0 next offset:1"},
      {"offset:", 1, "1 from id-0 next offset:1"},
      {"offset: 20", 1, "1 from id-0 next offset:1"},
      {"offset:18446744073709551615", 1, "0 next -"},
      {std::nullopt, 0, "1 from id-0 next offset:1"},
      {std::nullopt, 500, "120 from id-0 next -"},
  };
  for (const auto& c : cases) EXPECT_EQ(page(c.cursor, c.limit), c.expected) << c.cursor.value_or("(none)");
  // 120 entries are too few to reach the upper limit. With 300, a request for 500 is cut to 200.
  entries.resize(300);
  EXPECT_EQ(page_session_catalog(entries, std::nullopt, 500).data.size(), 200u);
  EXPECT_FALSE(page_session_catalog(entries, std::nullopt, 1).data[0].source_path);
}

TEST_F(SessionCatalog, ArchiveUnarchiveAndDeleteWithTheirFiles) {
  const std::string root = make("work/app");
  // Both workspaces share one root and differ only in kind, so the last check of this test can put
  // the missing sessions down to the kind alone.
  store_workspaces({workspace("w", root), workspace("remote", root, "ssh")});
  const std::string active = codex("sessions/2025/01/01", "c1", root, "2025-01-01T00:00:00Z");
  // The move into the archive keeps the dated subfolders.
  const std::string archived = codex_archive() + "/2025/01/01/rollout-c1.jsonl";
  const std::string claude_log = claude(root, "cl1");

  // Results come back in the order of the request, and the two unknown ids fail on their own
  // without undoing the others.
  auto archive = archive_workspace_sessions("w", {"c1", "cl1", "nope", "rollout-c1"}, store);
  ASSERT_TRUE(archive.ok()) << archive.error();
  const auto& r = archive->results;
  ASSERT_EQ(r.size(), 4u);
  EXPECT_TRUE(r[0].ok);
  EXPECT_TRUE(r[1].ok);
  EXPECT_EQ(records::to_json_compact(r[2]),
            R"({"sessionId":"nope","ok":false,"error":"会话不存在或已不可见。","code":"SESSION_NOT_FOUND"})");
  EXPECT_EQ(r[3].code, kSessionNotFound);  // only session ids are looked up
  // Archiving moves a Codex log, but leaves a Claude log in place and records only a mark.
  EXPECT_FALSE(fs::exists(active));
  EXPECT_TRUE(fs::exists(archived));
  EXPECT_TRUE(fs::exists(claude_log));
  auto marks = load_session_management_metadata()->archived_at_by_session_key;
  // The time reported to the caller must be the very one stored, not a second reading of the
  // clock.
  EXPECT_EQ(marks.at("codex::c1"), *r[0].archived_at);
  EXPECT_EQ(marks.at("claude::cl1"), *r[1].archived_at);

  // Listing sees both as archived.
  auto page = list_workspace_sessions("w", WorkspaceSessionCatalogQuery{{}, {}, "archived"}, {}, {}, store);
  // Both logs have the same time, so the order for ties puts Codex before Claude.
  EXPECT_EQ(ids(*page), (std::vector<std::string>{"c1", "cl1"}));
  // Without a query the filtered total covers active sessions only, hence 0 beside an archived
  // total of 2.
  auto summary = get_workspace_session_projection_summary("w", std::nullopt, store);
  EXPECT_EQ(
      records::to_json_compact(*summary),
      R"({"scopeKind":"project","ownerWorkspaceIds":["w"],"activeTotal":0,"archivedTotal":2,"allTotal":2,)"
      R"("filteredTotal":0})");

  // Unarchive twice: the second finds no file to move.
  auto unarchive = unarchive_workspace_sessions("w", {"c1", "c1"}, store);
  EXPECT_EQ(records::to_json_compact(unarchive->results[0]), R"({"sessionId":"c1","ok":true})");
  EXPECT_EQ(unarchive->results[1].error, "Codex 历史文件不存在。");
  EXPECT_TRUE(fs::exists(active));
  EXPECT_FALSE(load_session_management_metadata()->archived_at_by_session_key.count("codex::c1"));

  // A file of the same name already waiting in the archive is never replaced.
  quarrow_test::write_file(archived, "waiting\n");
  auto clash = archive_workspace_sessions("w", {"c1"}, store);
  EXPECT_EQ(clash->results[0].code, kMutationFailed);
  // This is the system's text for an existing target, so the move itself refused to overwrite. The
  // log stays active and the waiting text stays intact.
  EXPECT_NE(clash->results[0].error->find("File exists"), std::string::npos) << *clash->results[0].error;
  EXPECT_TRUE(fs::exists(active));
  EXPECT_EQ(quarrow_test::read_file(archived), "waiting\n");
  fs::remove(archived);

  // Delete moves each CLI's log to the trash, text and origin kept, and drops the mark.
  const std::string codex_text = quarrow_test::read_file(active);
  auto removed = delete_workspace_sessions("w", {"c1", "cl1"}, store);
  EXPECT_TRUE(removed->results[0].ok && removed->results[1].ok);
  EXPECT_FALSE(fs::exists(active));
  EXPECT_FALSE(fs::exists(claude_log));
  EXPECT_EQ(quarrow_test::read_file(share + "/Trash/files/rollout-c1.jsonl"), codex_text);
  EXPECT_TRUE(fs::exists(share + "/Trash/files/cl1.jsonl"));
  // The newline in the search makes sure that Path= begins a line of its own in the trash record.
  EXPECT_NE(
      quarrow_test::read_file(share + "/Trash/info/rollout-c1.jsonl.trashinfo").find("\nPath=" + active),
      std::string::npos);
  EXPECT_TRUE(load_session_management_metadata()->archived_at_by_session_key.empty());

  // An unknown workspace fails the whole call, even with no ids to handle. A known ssh workspace
  // instead answers id by id that the session was not found.
  EXPECT_EQ(archive_workspace_sessions("none", {}, store).error(), "Workspace not found: none");
  EXPECT_EQ(archive_workspace_sessions("remote", {"c1"}, store)->results[0].code, kSessionNotFound);
}

TEST_F(SessionCatalog, DeleteOfALogAlreadyGoneSucceeds) {
  const std::string root = make("work/app");
  store_workspaces({workspace("w", root)});
  const std::string log = claude(root, "cl1");
  SessionManagementMetadata marks;
  // Stored by hand, so that the empty map at the end proves the delete dropped a mark that was
  // really there.
  marks.archived_at_by_session_key["claude::cl1"] = 5;
  ASSERT_TRUE(save_session_management_metadata(marks).ok());
  // The second request meets the catalog's entry after the first removed its log.
  auto removed = delete_workspace_sessions("w", {"cl1", "cl1"}, store);
  ASSERT_TRUE(removed.ok()) << removed.error();
  EXPECT_TRUE(removed->results[0].ok);
  // A log that is already gone counts as deleted, unlike unarchiving, where a missing file is
  // reported as an error.
  EXPECT_TRUE(removed->results[1].ok);
  EXPECT_FALSE(fs::exists(log));
  EXPECT_TRUE(load_session_management_metadata()->archived_at_by_session_key.empty());
}

TEST_F(SessionCatalog, MetadataFileFormAndDamagedFiles) {
  SessionManagementMetadata marks;
  ASSERT_TRUE(save_session_management_metadata(marks).ok());
  // Pins the exact bytes: two blanks of indent, an empty map on one line, no newline at the end.
  EXPECT_EQ(quarrow_test::read_file(metadata_file()), "{\n  \"archivedAtBySessionKey\": {}\n}");
  // The unknown key "x" is lost on the next save, and the marks come out sorted by key although
  // "b::2" was written first.
  quarrow_test::write_file(metadata_file(), R"({"x":1,"archivedAtBySessionKey":{"b::2":-5,"a::1":3}})");
  ASSERT_TRUE(save_session_management_metadata(*load_session_management_metadata()).ok());
  EXPECT_EQ(quarrow_test::read_file(metadata_file()),
            "{\n  \"archivedAtBySessionKey\": {\n    \"a::1\": 3,\n    \"b::2\": -5\n  }\n}");
  struct Case {
    const char* text;
    std::size_t keys;
  };
  // None of these may make loading fail. An array whose first element is the map is read like the
  // object, and a leading byte order mark is skipped; a fractional time, an empty file and a
  // cut-off one give no marks. The cut-off text has to come last, because the next step needs it
  // still on disk.
  for (const Case& c : {Case{"[{\"a::1\":3}]", 1}, Case{"[]", 0},
                        Case{"\xEF\xBB\xBF{\"archivedAtBySessionKey\":{\"k\":1}}", 1},
                        Case{"{\"archivedAtBySessionKey\":{\"k\":1.5}}", 0}, Case{"", 0},
                        Case{"{\"archivedAtBySessionKey\":{\"k\":1}", 0}}) {
    quarrow_test::write_file(metadata_file(), c.text);
    auto loaded = load_session_management_metadata();
    ASSERT_TRUE(loaded.ok()) << c.text;
    EXPECT_EQ(loaded->archived_at_by_session_key.size(), c.keys) << c.text;
  }
  // The truncated file is kept aside when the next save replaces it.
  ASSERT_TRUE(save_session_management_metadata(marks).ok());
  // The kept copy's name goes on after a fixed beginning, so the folder is searched by that
  // beginning and the copy is recognised by its text.
  bool kept = false;
  for (const auto& name : quarrow_test::folder_names(share + "/quarrow"))
    if (name.rfind("session-management.json.unreadable-", 0) == 0)
      kept = quarrow_test::read_file(share + "/quarrow/" + name) == "{\"archivedAtBySessionKey\":{\"k\":1}";
  EXPECT_TRUE(kept);

  // A file that is not UTF-8 keeps every mark it can, is kept aside and named,
  // and every list still answers.
  (void)quarrow::take_startup_notices();
  // The byte 0xff can't occur in UTF-8. Two marks are expected all the same, so the damaged key is
  // kept in some form and not dropped.
  const std::string odd = "{\"archivedAtBySessionKey\":{\"claude::\xff\":1,\"claude::ok\":2}}";
  quarrow_test::write_file(metadata_file(), odd);
  auto loaded = load_session_management_metadata();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->archived_at_by_session_key.at("claude::ok"), 2);
  EXPECT_EQ(loaded->archived_at_by_session_key.size(), 2u);
  const auto notices = quarrow::take_startup_notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].starts_with("session-management.json 中有无法读取的内容")) << notices[0];
  // Counts copies with exactly this text; the cut-off file kept earlier has the same kind of name
  // but other content. Here the copy is made by loading, with no save in between.
  std::size_t copies = 0;
  for (const auto& name : quarrow_test::folder_names(share + "/quarrow"))
    copies += name.rfind("session-management.json.unreadable-", 0) == 0 &&
              quarrow_test::read_file(share + "/quarrow/" + name) == odd;
  EXPECT_EQ(copies, 1u);
  // Loading again still works and adds no second notice.
  EXPECT_TRUE(load_session_management_metadata().ok());
  EXPECT_TRUE(quarrow::take_startup_notices().empty());
}

TEST_F(SessionCatalog, TwoArchiveBatchesAtOnceLoseNeitherMark) {
  const std::string root = make("work/app");
  store_workspaces({workspace("w", root)});
  std::vector<std::string> first, second;
  for (int i = 0; i < 20; ++i) {
    claude(root, "a" + std::to_string(i));
    claude(root, "b" + std::to_string(i));
    first.push_back("a" + std::to_string(i));
    second.push_back("b" + std::to_string(i));
  }
  {
    // Both batches read, change and rewrite the same metadata file. If the two overlapped, the
    // later write would drop the other's marks and leave fewer than 40. The threads join at the
    // end of the inner block, so the count is taken after both are done.
    std::jthread one([&] { EXPECT_TRUE(archive_workspace_sessions("w", first, store).ok()); });
    std::jthread two([&] { EXPECT_TRUE(archive_workspace_sessions("w", second, store).ok()); });
  }
  EXPECT_EQ(load_session_management_metadata()->archived_at_by_session_key.size(), 40u);
}

// The commands through quarrow-invoke: a stored local workspace whose root
// holds three Codex sessions.
TEST(SessionCatalogInvoke, ListsPagesArchivesAndDeletes) {
  quarrow_test::QuarrowInvoke invoke;
  // The logs below go under home/.codex, so a CODEX_HOME from outside must not lead the commands
  // elsewhere.
  invoke.env()["CODEX_HOME"] = std::nullopt;
  const std::string home = invoke.root() + "/home";
  const std::string root = invoke.project_dir();
  // The seconds rise with the number, which makes s3 the newest and first in the lists.
  for (int i = 1; i <= 3; ++i) {
    const std::string path = home + "/.codex/sessions/2025/01/01/rollout-s" + std::to_string(i) + ".jsonl";
    fs::create_directories(fs::path(path).parent_path());
    quarrow_test::write_file(
        path, codex_log("s" + std::to_string(i), root, "2025-01-01T00:00:0" + std::to_string(i) + "Z"));
  }
  // The root is pasted into the JSON unescaped, so it must contain no quote or backslash.
  auto saved =
      invoke.call("save_terminal_state",
                  R"({"state":{"workspaces":[{"id":"w","name":"w","rootPath":")" + root +
                      R"(","branch":"main","currentWriter":"codex","activeAgent":"codex","dirtyFiles":0,)"
                      R"("failingChecks":0,"lastSnapshot":null}],"terminalTabs":[],)"
                      R"("activeTerminalTabId":null,"chatSessions":{}}})");
  ASSERT_EQ(saved.exit_code, 0) << saved.err;

  auto listed = invoke.call("list_workspace_sessions", R"({"workspaceId":"w","limit":2})");
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  json page = json::parse(listed.out);
  // Two of the three sessions fit the limit, so the next cursor points at the third.
  EXPECT_EQ(page["data"].size(), 2u);
  EXPECT_EQ(page["data"][0]["sessionId"], "s3");
  EXPECT_EQ(page["nextCursor"], "offset:2");
  EXPECT_FALSE(page.contains("partialSource"));

  auto archived = invoke.call("archive_workspace_sessions", R"({"workspaceId":"w","sessionIds":["s1"]})");
  ASSERT_EQ(archived.exit_code, 0) << archived.err;
  EXPECT_EQ(json::parse(archived.out)["results"][0]["ok"], true);
  EXPECT_TRUE(fs::exists(home + "/.codex/archived_sessions/2025/01/01/rollout-s1.jsonl"));
  EXPECT_FALSE(fs::exists(home + "/.codex/sessions/2025/01/01/rollout-s1.jsonl"));
  const json marks =
      json::parse(quarrow_test::read_file(invoke.xdg_data_home() + "/quarrow/session-management.json"));
  EXPECT_TRUE(marks["archivedAtBySessionKey"].contains("codex::s1"));

  auto back = invoke.call("unarchive_workspace_sessions", R"({"workspaceId":"w","sessionIds":["s1"]})");
  // Compares the whole object, so a leftover archive time, error or code would fail the check.
  EXPECT_EQ(json::parse(back.out)["results"][0], (json{{"sessionId", "s1"}, {"ok", true}}));
  EXPECT_TRUE(fs::exists(home + "/.codex/sessions/2025/01/01/rollout-s1.jsonl"));

  // Plants another file under the name the archive move needs, to show through the command that
  // neither file is replaced.
  quarrow_test::write_file(home + "/.codex/archived_sessions/2025/01/01/rollout-s1.jsonl", "other\n");
  auto clash = invoke.call("archive_workspace_sessions", R"({"workspaceId":"w","sessionIds":["s1"]})");
  EXPECT_EQ(json::parse(clash.out)["results"][0]["code"], "MUTATION_FAILED");
  EXPECT_TRUE(fs::exists(home + "/.codex/sessions/2025/01/01/rollout-s1.jsonl"));
  EXPECT_EQ(quarrow_test::read_file(home + "/.codex/archived_sessions/2025/01/01/rollout-s1.jsonl"),
            "other\n");

  auto removed = invoke.call("delete_workspace_sessions", R"({"workspaceId":"w","sessionIds":["s2"]})");
  EXPECT_EQ(json::parse(removed.out)["results"][0]["ok"], true);
  EXPECT_FALSE(fs::exists(home + "/.codex/sessions/2025/01/01/rollout-s2.jsonl"));

  // The two commands treat an unknown workspace differently: this list answers empty, while the
  // summary exits with 1 and names the workspace in its error output.
  auto related = invoke.call("list_project_related_codex_sessions", R"({"workspaceId":"nope"})");
  EXPECT_EQ(related.out, "{\"data\":[]}\n");
  auto missing = invoke.call("get_workspace_session_projection_summary", R"({"workspaceId":"nope"})");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("Workspace not found: nope"), std::string::npos);
  auto global = invoke.call("list_global_codex_sessions", R"({"query":{"status":"all"}})");
  json all = json::parse(global.out);
  // s2 was deleted, so s3 and s1 remain; the text planted in the archive adds no session of its
  // own.
  ASSERT_EQ(all["data"].size(), 2u);
  EXPECT_EQ(all["data"][0]["workspaceId"], "w");
  EXPECT_EQ(all["data"][0]["matchedWorkspaceId"], "w");
}

}  // namespace
}  // namespace quarrow::history::test
