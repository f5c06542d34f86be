/*
 * Checks how a Claude tool call becomes a chat block: commands, file changes, subagents and
 * generic tools, each built from the tool's name and its JSON input. The first tests compare whole
 * blocks and summaries against tables of literal inputs. The write tests need real files, because
 * those diffs are made against what is on disk under the working directory. The rest covers which
 * permission mode wins and how approval blocks are replaced in a message's block list through an
 * index from request id to position.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "runtimes/internal/claude_tool_blocks.hpp"
#include "runtimes_printers.hpp"
#include "support/temp_dir.hpp"

namespace qc = quarrow::chat;
namespace qr = quarrow::records;
namespace rt = quarrow::runtimes;
using B = qc::ChatMessageBlock;

namespace {

// Parses `input` as JSON and builds the block for it. The defaults describe a plain tool_use with
// no source; a case overrides them just where the block type, the source or the working directory
// matters.
B block(const char* tool, const char* input, std::string_view cwd = "/w", std::string_view type = "tool_use",
        std::optional<std::string> source = std::nullopt) {
  return rt::claude_tool_use_block(type, tool, std::move(source), qr::Json::parse(input), cwd);
}

// The cases pin down the fallbacks between input keys. A value of the wrong type counts as
// missing: with "cwd":5 the workdir is taken, and a command given as an array leaves the tool's
// name as the command. A string that is present counts even when empty, so "task_id":"" wins over
// "taskId":"t".
TEST(ClaudeToolBlock, BlocksPerTool) {
  struct Case {
    const char* name;
    B got;
    B expected;
  };
  // 20 characters over the limit of 280, so the description is cut and gets "...".
  const std::string long_description(300, 'd');
  const Case cases[] = {
      {"bash", block("Bash", R"({"command":"/usr/bin/git status","cwd":"/repo","workdir":"/x"})"),
       B::Command{"git", "/usr/bin/git status", "running", "/repo", std::nullopt, std::nullopt}},
      {"capitals match", block("BASH", R"({"command":"ls","workdir":"/x","cwd":5})"),
       B::Command{"ls", "ls", "running", "/x", std::nullopt, std::nullopt}},
      {"bash without a command", block("bash", R"({"command":["ls"]})"),
       B::Command{"bash", "bash", "running", std::nullopt, std::nullopt, std::nullopt}},
      {"trailing blank is another tool", block("Bash ", R"({"command":"ls"})"),
       B::Tool{"Bash ", std::nullopt, "running", "{\n  \"command\": \"ls\"\n}"}},
      {"edit with only a new text", block("Edit", R"({"file_path":"src/a.rs","new_string":"x\ny"})"),
       B::FileChange{"src/a.rs", "--- /dev/null\n+++ b/src/a.rs\n@@\n+x\n+y", "update", std::nullopt,
                     "running"}},
      {"edit removing text", block("MultiEdit", R"({"path":"a","old_text":"p\nq"})"),
       B::FileChange{"a", "--- a/a\n+++ /dev/null\n@@\n-p\n-q", "update", std::nullopt, "running"}},
      {"edit without a path",
       block("edit", R"({"file_path":1,"old_string":"a","new_string":"b","edits":[]})"),
       B::FileChange{"(unknown file)", "--- a/(unknown file)\n+++ b/(unknown file)\n@@\n-a\n+b", "update",
                     std::nullopt, "running"}},
      {"task with a long description",
       block("Task", (R"({"description":")" + long_description + R"(","subagent_type":"Explore"})").c_str()),
       B::Subagent{"task:Explore", "Explore", std::string(280, 'd') + "...", "running", "claude", "Task"}},
      {"task without description", block("Task", R"({"prompt":"p"})"),
       B::Subagent{"task:Task", "Task", "Task", "running", "claude", "Task"}},
      {"task labelled by type", block("Task", R"({"type":"review","name":"n","description":" d "})"),
       B::Subagent{"task:review", "review", "d", "running", "claude", "Task"}},
      {"empty task id is an id", block("Agent", R"({"task_id":"","taskId":"t","agent":"planner"})"),
       B::Subagent{"", "planner",
                   "{\n  \"agent\": \"planner\",\n  \"taskId\": \"t\",\n  \"task_id\": \"\"\n}", "running",
                   "claude", "Agent"}},
      {"generic tool keeps the source off tool_use",
       block("mcp__db__query", R"({"sql":"select 1"})", "/w", "tool_use", "db"),
       B::Tool{"mcp__db__query", std::nullopt, "running", "{\n  \"sql\": \"select 1\"\n}"}},
      {"other block types keep it", block("query", "null", "/w", "server_tool_use", "db"),
       B::Tool{"query", "db", "running", std::nullopt}},
      {"... even when absent", block("query", R"(" text ")", "/w", "mcp_tool_use"),
       B::Tool{"query", std::nullopt, "running", "text"}},
      {"web search without query", block("WebSearch", R"({"q":"x"})"),
       B::Tool{"WebSearch", std::nullopt, "running", std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

// Each known tool names the one or two inputs that matter to it, and gives no summary when they
// are missing. Other tools show their input as indented JSON, where null and blank strings give
// nothing but an empty object still gives "{}". Bash without a command falls back to that JSON
// too.
TEST(ClaudeToolBlock, Summaries) {
  const std::tuple<const char*, const char*, std::optional<std::string>> cases[] = {
      {"WebSearch", R"({"query":"icu root locale"})", "Query: icu root locale"},
      {"webfetch", R"({"url":"https://example.com"})", "URL: https://example.com"},
      {"Read", R"({"notebook_path":"n.ipynb"})", "Read n.ipynb"},
      {"Read", R"({"file_path":""})", "Read "},
      {"Glob", R"({"pattern":"**/*.rs"})", "Pattern: **/*.rs"},
      {"Grep", R"({"query":"todo","path":"src"})", "Pattern: todo\nPath: src"},
      {"Grep", R"({"pattern":"todo"})", "Pattern: todo"},
      {"Grep", R"({"path":"src"})", "Path: src"},
      {"Grep", R"({})", std::nullopt},
      {"Glob", R"({"pattern":null})", std::nullopt},
      {"Other", "null", std::nullopt},
      {"Other", R"("   ")", std::nullopt},
      {"Other", R"({})", "{}"},
      // The command or the file an approval is about, not the input's JSON.
      {"Bash", R"({"command":"rm -rf build","description":"Clean"})", "命令：rm -rf build"},
      {"Write", R"({"file_path":"src/a.txt","content":"x"})", "文件：src/a.txt"},
      {"Edit", R"({"file_path":"b.txt","old_string":"a","new_string":"b"})", "文件：b.txt"},
      {"NotebookEdit", R"({"notebook_path":"n.ipynb","new_source":"x"})", "文件：n.ipynb"},
      {"Bash", R"({"timeout":5})", "{\n  \"timeout\": 5\n}"},
  };
  for (const auto& [tool, input, summary] : cases) {
    EXPECT_EQ(rt::claude_tool_summary(tool, qr::Json::parse(input)), summary) << tool << " " << input;
  }
  // A JSON string is summarized as its own text, without quotes, and cut at 280 characters.
  std::string wide(400, 'x');
  EXPECT_EQ(rt::claude_tool_summary("Other", qr::Json(wide)), std::string(280, 'x') + "...");
}

TEST(ClaudeToolBlock, TrimAndTruncateCountsCharacters) {
  EXPECT_EQ(rt::trim_and_truncate("  abc  ", 2), "ab...");
  EXPECT_EQ(rt::trim_and_truncate("  abc  ", 3), "abc");
  EXPECT_EQ(rt::trim_and_truncate("\u00a0äöü€\u3000", 3), "äöü...");
  EXPECT_EQ(rt::trim_and_truncate("😀😀", 1), "😀...");
  EXPECT_EQ(rt::trim_and_truncate(" ", 0), "");
  EXPECT_EQ(rt::trim_and_truncate("a", 0), "...");
}

TEST(ClaudeToolBlock, WritesDiffAgainstTheFileOnDisk) {
  quarrow_test::TempDir dir;
  // The first line ends in CR LF; the diff must show it as "-one" without the CR.
  quarrow_test::write_file(dir.file("old.txt"), "one\r\ntwo\n");
  // The length is given so that exactly these four bytes are written; the last two are not valid
  // UTF-8.
  quarrow_test::write_file(dir.file("bad.bin"), std::string("ok\xff\xfe", 4));
  quarrow_test::write_file(dir.file("nb.ipynb"), "{}\n");
  ::mkdir(dir.file("folder").c_str(), 0700);
  const std::string& cwd = dir.path();

  // The diff is a full replacement: every old line is removed, then every new one added.
  auto update = block("Write", R"({"file_path":"old.txt","content":"three\n"})", cwd);
  EXPECT_EQ(update, B(B::FileChange{"old.txt", "--- a/old.txt\n+++ b/old.txt\n@@\n-one\n-two\n+three",
                                    "update", std::nullopt, "running"}));

  // No file stands at this path, so the change is an "add" from /dev/null. "text" serves when
  // "content" is missing.
  auto added = block("Write", R"({"file_path":"new.txt","text":"x"})", cwd);
  EXPECT_EQ(added, B(B::FileChange{"new.txt", "--- /dev/null\n+++ b/new.txt\n@@\n+x", "add", std::nullopt,
                                   "running"}));

  // The file exists, so this is an "update", but its bytes are no readable text and the old side
  // becomes /dev/null.
  auto invalid = block("write", R"({"path":"bad.bin","content":"y"})", cwd);
  EXPECT_EQ(invalid, B(B::FileChange{"bad.bin", "--- /dev/null\n+++ b/bad.bin\n@@\n+y", "update",
                                     std::nullopt, "running"}));

  // An absolute path ignores the working directory.
  auto absolute = block("Write", (R"({"file_path":")" + dir.file("old.txt") + R"("})").c_str(), "/nowhere");
  // The input has no content, so the new side is /dev/null and all old lines go.
  const auto* change = absolute.get_if<B::FileChange>();
  ASSERT_TRUE(change);
  EXPECT_EQ(change->change_type, "update");
  EXPECT_EQ(change->diff, "--- a/" + dir.file("old.txt") + "\n+++ /dev/null\n@@\n-one\n-two");

  // A folder exists but has no text.
  auto folder = block("Write", R"({"file_path":"folder","content":"z"})", cwd);
  EXPECT_EQ(folder.get_if<B::FileChange>()->change_type, "update");
  EXPECT_EQ(folder.get_if<B::FileChange>()->diff, "--- /dev/null\n+++ b/folder\n@@\n+z");

  // A notebook is compared as the raw text of its file, not cell by cell.
  auto notebook = block("NotebookEdit", R"({"notebook_path":"nb.ipynb","new_source":"x = 1"})", cwd);
  EXPECT_EQ(notebook, B(B::FileChange{"nb.ipynb", "--- a/nb.ipynb\n+++ b/nb.ipynb\n@@\n-{}\n+x = 1", "update",
                                      std::nullopt, "running"}));
  auto unknown = block("NotebookEdit", R"({})", cwd);
  EXPECT_EQ(unknown.get_if<B::FileChange>()->path, "(unknown notebook)");
  // With no old text and no new text both sides are /dev/null and the header stands alone.
  EXPECT_EQ(rt::build_write_diff(cwd, "missing/x", ""), "--- /dev/null\n+++ /dev/null\n@@");
}

// Steps through the order of precedence: a false second argument or the session's plan mode gives
// "plan", then comes the session's own mode for claude, then the tab's, then "acceptEdits".
TEST(ClaudeToolBlock, PermissionMode) {
  quarrow::core::AcpSession session;
  qr::AgentTransportSession tab{"claude",     "claude-cli",        std::nullopt, std::nullopt,
                                std::nullopt, "bypassPermissions", std::nullopt, std::nullopt};
  EXPECT_EQ(rt::claude_permission_mode(session, true, std::nullopt), "acceptEdits");
  EXPECT_EQ(rt::claude_permission_mode(session, true, tab), "bypassPermissions");
  // Another agent's entry has no effect on Claude's mode.
  session.permission_mode["codex"] = "never";
  EXPECT_EQ(rt::claude_permission_mode(session, true, tab), "bypassPermissions");
  session.permission_mode["claude"] = "default";
  EXPECT_EQ(rt::claude_permission_mode(session, true, tab), "default");
  EXPECT_EQ(rt::claude_permission_mode(session, false, tab), "plan");
  session.plan_mode = true;
  EXPECT_EQ(rt::claude_permission_mode(session, true, tab), "plan");
  tab.permission_mode.reset();
  EXPECT_EQ(rt::claude_permission_mode({}, true, tab), "acceptEdits");
}

TEST(ClaudeToolBlock, ApprovalBlocksReplaceInPlace) {
  // The text block takes position 0, so the approvals start at 1 and an index counting approvals
  // alone would fail.
  std::vector<B> blocks = {B::Text{"t", "markdown"}};
  std::map<std::string, std::size_t> index;
  // No provider is given here; the "claude" checked below is not the caller's doing.
  auto prompt = [](const char* id, const char* state) {
    return B::ApprovalRequest{id,           "Bash", std::nullopt,        "Claude wants to run a command",
                              std::nullopt, "ls",   "Yes, for this tab", state};
  };
  rt::upsert_claude_approval_block(blocks, index, prompt("r1", "pending"));
  rt::upsert_claude_approval_block(blocks, index, prompt("r2", "pending"));
  // The same id again: the block at position 1 is replaced and the list stays at three.
  rt::upsert_claude_approval_block(blocks, index, prompt("r1", "approved"));
  ASSERT_EQ(blocks.size(), 3u);
  const auto* first = blocks[1].get_if<B::ApprovalRequest>();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->state, "approved");
  EXPECT_EQ(first->provider, "claude");
  EXPECT_EQ(index, (std::map<std::string, std::size_t>{{"r1", 1}, {"r2", 2}}));

  index["r3"] = 40;  // stale: beyond the list
  rt::upsert_claude_approval_block(blocks, index, prompt("r3", "pending"));
  EXPECT_EQ(blocks.size(), 4u);
  // The stale entry is corrected to the position where the block was appended.
  EXPECT_EQ(index.at("r3"), 3u);
  EXPECT_EQ(rt::status_or_running(std::nullopt), "running");
  EXPECT_EQ(rt::status_or_running("completed"), "completed");
}

}  // namespace
