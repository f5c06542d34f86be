/*
 * Each test lays out JSONL logs under a private HOME, runs the Codex reader over the live and the
 * archived folder, and compares the sessions with hand-worked figures. Small builders make the
 * events, and one fixture holds a log a real run wrote. Where a test reads one log after another,
 * it removes .codex in between, so a result comes from the log just written and from nothing left
 * over. Expected costs follow one formula: uncached input at 3.0, output at 15.0 and cached input
 * at 0.3 per million tokens.
 */
#include <filesystem>

#include "history/internal/usage_readers.hpp"
#include "history_test_support.hpp"

namespace quarrow::history::test {
namespace {

namespace fs = std::filesystem;

class CodexLogs : public HistoryHome {
 protected:
  // Both folders are passed on every read, so a test may put a log in either. Without a workspace
  // no session is filtered out by its folder.
  std::vector<LocalUsageSession> read(const std::optional<std::string>& workspace = std::nullopt) {
    return read_codex_usage_sessions({codex_sessions(), codex_archive()}, workspace);
  }
  // One log of the given lines in sessions/2025/01/01.
  LocalUsageSession only(const std::string& text, const std::string& name = "rollout-1.jsonl") {
    put(".codex/sessions/2025/01/01/" + name, text);
    auto sessions = read();
    EXPECT_EQ(sessions.size(), 1u);
    // EXPECT_EQ records a failure but does not stop the test, so an empty result must not be
    // indexed; a default session comes back instead and the caller's checks fail on it.
    return sessions.empty() ? LocalUsageSession{} : sessions[0];
  }
};

json meta(json payload) { return {{"type", "session_meta"}, {"payload", std::move(payload)}}; }
// A running total for the whole session. Two such events are not added together; the reader counts
// the difference between them.
json tokens_total(int in, int cached, int out) {
  return {{"type", "event_msg"},
          {"payload",
           {{"type", "token_count"},
            {"info",
             {{"total_token_usage",
               {{"input_tokens", in}, {"cached_input_tokens", cached}, {"output_tokens", out}}}}}}}};
}
// The usage of one step, under "last_token_usage" in place of "total_token_usage". The reader adds
// these figures as they are.
json tokens_last(int in, int cached, int out) {
  return {{"type", "event_msg"},
          {"payload",
           {{"type", "token_count"},
            {"info",
             {{"last_token_usage",
               {{"input_tokens", in}, {"cached_input_tokens", cached}, {"output_tokens", out}}}}}}}};
}
json response(json payload) { return {{"type", "response_item"}, {"payload", std::move(payload)}}; }

TEST_F(CodexLogs, RealExecLogCountsCachedTokensOnceAndTakesThePromptAsSummary) {
  put(".codex/sessions/2026/12/16/rollout-2026-12-16T01-08-31-01a27c64.jsonl",
      peer_fixture("codex_one_shot_session.jsonl"));
  auto sessions = read();
  ASSERT_EQ(sessions.size(), 1u);
  // A reference into the vector, so `sessions` has to stay unchanged while the checks below run.
  const auto& s = sessions[0];
  // The fake reported 12 input (5 of them cached) and 7 output tokens, 19 in all.
  EXPECT_EQ(s.usage.input_tokens, 12);
  EXPECT_EQ(s.usage.cache_read_tokens, 5);
  EXPECT_EQ(s.usage.output_tokens, 7);
  EXPECT_EQ(s.usage.cache_write_tokens, 0);
  // Cached tokens are part of the input, so the total is 12 + 7 = 19 and not 24.
  EXPECT_EQ(s.usage.total_tokens, 19);
  // Of the 12 input tokens 5 are cached, which leaves 7 at the full price: (21 + 105 + 1.5) / 1e6
  // = 0.0001275.
  EXPECT_DOUBLE_EQ(s.cost, (7 * 3.0 + 7 * 15.0 + 5 * 0.3) / 1e6);
  EXPECT_EQ(s.session_id, "01a27c64-cff0-7123-84c4-171e7ce2b6ce");
  // ASSERT, because the alias list is optional and the next line reads through it.
  ASSERT_TRUE(s.session_id_aliases);
  EXPECT_EQ(s.session_id_aliases->at(0), "rollout-2026-12-16T01-08-31-01a27c64");
  EXPECT_EQ(s.summary, "Say the scripted words");
  EXPECT_EQ(s.model, "fake-model");
  EXPECT_EQ(s.source, "exec");
  EXPECT_EQ(s.provider, "fake");
  EXPECT_EQ(s.cwd, "/tmp/quarrow-test-IPngMY/work");
  // 2026-12-16T01:08:31.518Z in milliseconds since the epoch; its seconds agree with the time in
  // the file's name.
  EXPECT_EQ(s.timestamp, 1797383311518);
  EXPECT_EQ(s.file_size_bytes, fs::file_size(*s.source_path));
}

TEST_F(CodexLogs, TokenEventsAddUpAsDeltasOfTheirTotals) {
  struct Case {
    const char* name;
    std::vector<json> events;
    std::int64_t input, cached, output;
  };
  // Worked input figures: 100 + (150 - 100) = 150 in the first case. In the second the fall to 50
  // adds 0 and becomes the new base, so 100 + 0 + (70 - 50) = 120. In the third 10 + 5 = 15 is
  // already counted when the total of 20 arrives, so it adds 5. Cached and output tokens follow
  // the same rule, each on its own.
  const std::vector<Case> cases = {
      {"two totals", {tokens_total(100, 40, 10), tokens_total(150, 40, 30)}, 150, 40, 30},
      {"a falling total counts 0 and the next is measured from it",
       {tokens_total(100, 0, 10), tokens_total(50, 0, 5), tokens_total(70, 0, 8)},
       120,
       0,
       13},
      {"last usage adds as it is; a later total subtracts what was added",
       {tokens_last(10, 2, 1), tokens_last(5, 0, 1), tokens_total(20, 2, 3)},
       20,
       2,
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = lines({meta({{"id", "s"}})});
    for (const auto& e : c.events) text += e.dump() + "\n";
    fs::remove_all(home + "/.codex");
    auto s = only(text);
    EXPECT_EQ(s.usage.input_tokens, c.input);
    EXPECT_EQ(s.usage.cache_read_tokens, c.cached);
    EXPECT_EQ(s.usage.output_tokens, c.output);
    EXPECT_EQ(s.usage.total_tokens, c.input + c.output);
    // Cached tokens are taken out of the input before the full price applies; otherwise they would
    // be charged twice.
    EXPECT_DOUBLE_EQ(s.cost, ((c.input - c.cached) * 3.0 + c.output * 15.0 + c.cached * 0.3) / 1e6);
  }
}

TEST_F(CodexLogs, ModelComesFromTheTurnOrTheFirstCountingTokenEvent) {
  // This event names a model but counts no tokens, so its model must not be taken even though it
  // comes first.
  json zero = tokens_total(0, 0, 0);
  zero["payload"]["info"]["model"] = "zero-model";
  json counted = tokens_total(5, 0, 1);
  counted["payload"]["info"]["model_name"] = "named-model";
  EXPECT_EQ(only(lines({meta({{"id", "s"}}), zero, counted})).model, "named-model");
  fs::remove_all(home + "/.codex");
  // An empty model in a turn still settles the question: the counting event after it names
  // "named-model", yet the result stays empty.
  EXPECT_EQ(
      only(lines({meta({{"id", "s"}}), {{"type", "turn_context"}, {"payload", {{"model", ""}}}}, counted}))
          .model,
      "");
  fs::remove_all(home + "/.codex");
  // With no turn and no token event the reader falls back to a fixed model name.
  EXPECT_EQ(only(lines({meta({{"id", "s"}})})).model, "gpt-5.1");
}

TEST_F(CodexLogs, SessionIdsAliasesAndTimes) {
  // The ids compete here: a number at the top level and a padded text in the payload. The
  // payload's id is used, with its spaces trimmed.
  auto s = only(lines({{{"timestamp", 1700000000},
                        {"type", "session_meta"},
                        {"session_id", 7},
                        {"payload", {{"id", " abc "}}}},
                       {{"timestamp", 1700000000500}, {"type", "event_msg"}}}));
  EXPECT_EQ(s.session_id, "abc");
  // The file's name without its extension differs from the id, so it is kept as an alias under
  // which the session can also be found.
  EXPECT_EQ(s.session_id_aliases, std::vector<std::string>{"rollout-1"});
  // The larger time is taken as milliseconds already. Scaled up as if it were seconds, it would
  // come out a thousand times too big.
  EXPECT_EQ(s.timestamp, 1700000000500);

  fs::remove_all(home + "/.codex");
  s = only(lines({{{"timestamp", "2025-03-01T10:00:00Z"},
                   {"type", "session_meta"},
                   {"payload", {{"cwd", "/w"}, {"originator", "codex_exec"}}}}}));
  // Without an id in the log the file's stem becomes the id. There is then no alias, as it would
  // only repeat the id.
  EXPECT_EQ(s.session_id, "rollout-1");
  EXPECT_FALSE(s.session_id_aliases);
  EXPECT_EQ(s.timestamp, 1740823200000);
}

TEST_F(CodexLogs, ClientLabelPrefersTheOriginatorOnlyOverAVscodeSource) {
  struct Case {
    const char* source;
    const char* originator;
    const char* label;
  };
  // The four cases in turn: a VSCode source in any case gives way to a more telling originator;
  // another source such as "cli" stands; an originator that differs from "vscode" only in case
  // gives plain "vscode"; and with no source the originator is used.
  for (const Case& c : {Case{"VSCode", "codex_vscode", "codex_vscode"}, Case{"cli", "codex_vscode", "cli"},
                        Case{"vscode", "VSCODE", "vscode"}, Case{nullptr, "codex_exec", "codex_exec"}}) {
    json payload = {{"id", "s"}, {"originator", c.originator}};
    // For a null source the key is left out altogether, so the last case tests an absent member
    // and not a JSON null.
    if (c.source) payload["source"] = c.source;
    fs::remove_all(home + "/.codex");
    EXPECT_EQ(only(lines({meta(payload)})).source, c.label) << c.originator;
  }
}

TEST_F(CodexLogs, ApplyPatchLinesCountOnlyWhenTheOutputReportsSuccess) {
  // Six of these lines hold a plus or minus sign, yet only 3 count as changed, so a sign alone
  // does not make a changed line. File headers and an indented plus are mixed in to check that.
  const std::string patch = "+a\n-b\n+++ b/file\n--- a/file\n---\n +c\n\n";
  // The call carries the patch and the output tells how it went; the shared call_id "c1" ties them
  // together. Lines count only once that output reports success.
  auto with_output = [&](const std::string& output) {
    fs::remove_all(home + "/.codex");
    return only(lines(
                    {meta({{"id", "s"}}),
                     response({{"type", "custom_tool_call"},
                               {"name", "apply_patch"},
                               {"call_id", "c1"},
                               {"input", patch}}),
                     response({{"type", "custom_tool_call_output"}, {"call_id", "c1"}, {"output", output}})}))
        .modified_lines;
  };
  // The success text is matched without regard to case.
  EXPECT_EQ(with_output("SUCCESS. Updated the following files:\nM file"), 3);
  // A failed verification outweighs both the success text and the exit code 0 in the same output.
  EXPECT_EQ(with_output("Success. Updated the following files: x\nverification failed, exit code: 0"), 0);
  EXPECT_EQ(with_output("Process exited with code 0"), 3);
  EXPECT_EQ(with_output("Process exited with code 1"), 0);
  // A blank output reports nothing, and that is not taken as success.
  EXPECT_EQ(with_output("   "), 0);
}

TEST_F(CodexLogs, StatLinesTakeTheLargestFigureAndLoseToPatchLines) {
  auto output = [](const std::string& text) {
    return response({{"type", "function_call_output"}, {"call_id", "f"}, {"output", text}});
  };
  // The per-file figures add up within one output: 10 + 2 = 12.
  const std::string files = " a.rs | 10 +++++\n b.rs |  2 +-\n";
  // The summary line says 7 + 5 = 12 as well, for the same changes. Adding it to the file lines
  // would give 24, so the larger of the two figures is taken.
  const std::string with_summary = files + " 2 files changed, 7 insertions(+), 5 deletions(-)\n";
  EXPECT_EQ(only(lines({meta({{"id", "s"}}), output(files)})).modified_lines, 12);
  fs::remove_all(home + "/.codex");
  EXPECT_EQ(only(lines({meta({{"id", "s"}}), output(with_summary)})).modified_lines, 12);
  fs::remove_all(home + "/.codex");
  // Across outputs the largest figure stands too: 12 and 5 give 12, not 17, since a later stat may
  // show the same changes again.
  EXPECT_EQ(only(lines({meta({{"id", "s"}}), output(files), output(" x | 5\n")})).modified_lines, 12);
  // The stat in the next log says 4 lines and the patch has 3. The patch wins although its figure
  // is smaller, so this is not just a matter of the maximum.
  fs::remove_all(home + "/.codex");
  // An output given as an object reads its "output" text.
  EXPECT_EQ(
      only(lines({meta({{"id", "s"}}),
                  response({{"type", "function_call_output"},
                            {"output",
                             {{"output",
                               " 1 file changed, 4 "
                               "insertions(+)"}}}}),
                  response({{"type", "custom_tool_call"},
                            {"name", "apply_patch"},
                            {"call_id", "p"},
                            {"input", "+x\n+y\n+z\n"}}),
                  response(
                      {{"type", "custom_tool_call_output"}, {"call_id", "p"}, {"output", "exit code: 0"}})}))
          .modified_lines,
      3);
}

TEST_F(CodexLogs, SummaryFromTheFirstUserMessageOrCompletedUserItem) {
  const std::string long_text(50, 'x');
  // The first message is only white space and is passed over; in the second the line break becomes
  // a space, which keeps the summary on one line.
  auto s = only(
      lines({meta({{"id", "s"}}),
             {{"type", "event_msg"}, {"payload", {{"type", "user_message"}, {"message", "  \n "}}}},
             {{"type", "event_msg"}, {"payload", {{"type", "user_message"}, {"message", "fix\nthe bug"}}}}}));
  EXPECT_EQ(s.summary, "fix the bug");
  fs::remove_all(home + "/.codex");
  s = only(lines(
      {{{"type", "event_msg"},
        {"payload",
         {{"type", "item_completed"},
          {"item", {{"type", "UserMessage"}, {"content", {{{"type", "text"}, {"text", long_text}}}}}}}}}}));
  // The 50 characters are over the limit, so 45 are kept and three dots follow, 48 in all.
  EXPECT_EQ(s.summary, std::string(45, 'x') + "...");
  EXPECT_EQ(s.session_id, "rollout-1");
}

// A CLI writes a model's cut emoji as an escaped UTF-16 half; simdjson refuses
// such a line, and the line still counts, the half read as U+FFFD. Quarrow's
// frame around the request is not the session's title.
TEST_F(CodexLogs, ALoneHalfAndQuarrowsFrameLeaveTheUsersRequestAsSummary) {
  const std::string framed =
      R"({"type":"event_msg","payload":{"type":"user_message","message":)"
      R"("You are operating inside Quarrow.\nProject: demo\n\n--- User request ---\nfix \ud83d and go"}})";
  auto s = only(lines({meta({{"id", "s"}})}) + framed + "\n");
  // The three bytes are U+FFFD in UTF-8. All text up to and including the "User request" marker is
  // gone.
  EXPECT_EQ(s.summary, "fix \xEF\xBF\xBD and go");
}

TEST_F(CodexLogs, WorkspaceFilterFollowsTheFirstWorkingFolder) {
  auto turn = [](const std::string& cwd) {
    return json{{"type", "turn_context"}, {"payload", {{"cwd", cwd}}}};
  };
  struct Case {
    const char* name;
    std::vector<json> events;
    bool kept;
  };
  // A folder matches on whole path parts, so /srv/app takes in /srv/app/web but not /srv/apps, and
  // case counts. A session that moves between inside and outside is dropped in either order here,
  // and one that never names a folder cannot match.
  const std::vector<Case> cases = {
      {"inside", {turn("/srv/app/web"), tokens_total(5, 0, 1)}, true},
      {"the folder itself, trailing slash", {turn("/srv/app/"), tokens_total(5, 0, 1)}, true},
      {"first outside, later inside", {turn("/srv/other"), turn("/srv/app"), tokens_total(5, 0, 1)}, false},
      {"first inside, later outside", {turn("/srv/app"), turn("/srv"), tokens_total(5, 0, 1)}, false},
      {"case differs", {turn("/srv/App"), tokens_total(5, 0, 1)}, false},
      {"a sibling with the same start", {turn("/srv/apps"), tokens_total(5, 0, 1)}, false},
      {"no working folder", {meta({{"id", "s"}}), tokens_total(5, 0, 1)}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (const auto& e : c.events) text += e.dump() + "\n";
    fs::remove_all(home + "/.codex");
    put(".codex/sessions/a.jsonl", text);
    EXPECT_EQ(read("/srv/app").size(), c.kept ? 1u : 0u);
  }
  // Token events before the first working folder do not count; patches do.
  fs::remove_all(home + "/.codex");
  // The total of 100 comes before the folder is known. It is neither counted nor kept as a base,
  // so the next total counts in full, 105 and not 5. The patch is called before the folder is
  // named and succeeds after it, and its one line still counts.
  put(".codex/sessions/a.jsonl",
      lines({tokens_total(100, 0, 100),
             response(
                 {{"type", "custom_tool_call"}, {"name", "apply_patch"}, {"call_id", "p"}, {"input", "+x"}}),
             turn("/srv/app"), tokens_total(105, 0, 101),
             response({{"type", "custom_tool_call_output"}, {"call_id", "p"}, {"output", "exit code: 0"}})}));
  auto sessions = read("/srv/app");
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].usage.input_tokens, 105);
  EXPECT_EQ(sessions[0].modified_lines, 1);
}

TEST_F(CodexLogs, WhichFilesAndLinesAreRead) {
  const std::string one = lines({meta({{"id", "x"}})});
  // Only the two a.b.jsonl files give sessions. They share the id "x" and are still listed
  // separately, one from each folder. The others drop out for an upper-case extension, a name that
  // is all extension, no content, no valid JSON, or nothing beyond a turn's context.
  put(".codex/sessions/a.b.jsonl", one);
  put(".codex/sessions/CAPS.JSONL", one);
  put(".codex/sessions/.jsonl", one);
  put(".codex/archived_sessions/2025/a.b.jsonl", one);
  put(".codex/sessions/empty.jsonl", "");
  put(".codex/sessions/junk.jsonl", "not json\n{\"type\":\n");
  put(".codex/sessions/context-only.jsonl",
      lines({{{"type", "turn_context"}, {"payload", {{"model", "m"}, {"cwd", "/w"}}}}}));
  // A link back to the root makes a cycle; the walk still ends.
  fs::create_directory_symlink(codex_sessions(), codex_sessions() + "/loop");
  auto sessions = read();
  ASSERT_EQ(sessions.size(), 2u);
  // Only the last extension is removed from the file name, so "a.b" keeps its inner dot.
  for (const auto& s : sessions) EXPECT_EQ(s.session_id_aliases, std::vector<std::string>{"a.b"});

  // A line of exactly the limit is read; one byte more is skipped, the rest of the file is not.
  fs::remove_all(home + "/.codex");
  auto message_line = [](std::size_t bytes, const std::string& lead) {
    json line = {{"type", "event_msg"}, {"payload", {{"type", "user_message"}, {"message", lead}}}};
    // Each space added to the message adds one byte to the dumped line. For "just fits" the bare
    // line is 76 bytes, so 511924 spaces bring it to 512000.
    const std::size_t bare = line.dump().size();
    line["payload"]["message"] = lead + std::string(bytes - bare, ' ');
    return line.dump();
  };
  // The carriage return is not held against the limit, or the second line would be skipped too.
  // The long line comes first, so if it were read its text would be the summary.
  put(".codex/sessions/long.jsonl",
      message_line(512001, "too long") + "\r\n" + message_line(512000, "just fits") + "\r\n");
  sessions = read();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].summary, "just fits");
}

// Lines of no kind the reader uses are not parsed until their time matters:
// the latest time still comes from a line that is JSON, and a kind spelled
// with \u escapes still counts.
TEST_F(CodexLogs, UnparsedLinesKeepTheLatestTimeAndEscapedKindsCount) {
  const std::string message = R"({"timestamp":"2025-01-01T00:00:0X.000Z","type":"response_item","payload":)"
                              R"({"type":"message","content":[{"type":"output_text","text":"hi"}]}})";
  // Puts the digit in place of the X, so lines differ only in their second.
  auto at = [&](char second) {
    std::string line = message;
    line[line.find('X')] = second;
    return line + "\n";
  };
  const std::string escaped = R"({"timestamp":"2025-01-01T00:00:01.000Z","type":"event_msg","payload":)"
                              R"({"type":"token\u005fcount","info":{"last_token_usage":{"input_tokens":)"
                              R"(10,"cached_input_tokens":4,"output_tokens":2}}}})"
                              "\n";
  // 7 is the latest time of a line that parses; the line at 9 is cut off.
  const std::string text = lines({meta({{"id", "s"}})}) + at('5') + escaped + at('7') + at('3') +
                           at('9').substr(0, message.size() - 4) + "\n";
  auto s = only(text);
  EXPECT_EQ(s.timestamp, 1735689607000);
  EXPECT_EQ(s.usage.input_tokens, 10);
  EXPECT_EQ(s.usage.cache_read_tokens, 4);
  EXPECT_EQ(s.usage.output_tokens, 2);
}

// Response items in the CLI's own order of keys: the kinds the reader passes
// over count only through their time (even when their text names a kind it
// uses), the kinds it reads still count, and a kind spelled with an escape is
// read as what it spells.
TEST_F(CodexLogs, ResponseItemsInTheCliFormCountByTheirKind) {
  // Built as text because nlohmann's json sorts its keys, which would put "payload" before
  // "timestamp" and lose the order under test.
  auto item = [](int second, const std::string& payload) {
    return R"({"timestamp":"2025-01-01T00:00:0)" + std::to_string(second) +
           R"(.000Z","type":"response_item","payload":{"type":)" + payload + "}\n";
  };
  // Patch c1 gives 3 lines and c3, whose kind is spelled with an escape, gives 1. The line at 8
  // only mentions "token_count" inside its text, so it adds its time and no usage. The last line
  // is cut at 60 characters, inside "response_item", after a complete timestamp.
  const std::string text =
      lines({meta({{"id", "s"}})}) +
      item(2, R"j("custom_tool_call","name":"apply_patch","call_id":"c1","input":"+a\n+b\n-c"})j") +
      item(
          3,
          R"j("custom_tool_call_output","call_id":"c1","output":"Success. Updated the following files:"})j") +
      item(
          4,
          R"j("function_call_output","call_id":"c2","output":" 1 file changed, 4 insertions(+), 1 deletion(-)"})j") +
      item(5, R"j("custom\u005ftool_call","name":"apply_patch","call_id":"c3","input":"+x"})j") +
      item(6, R"j("custom_tool_call_output","call_id":"c3","output":"exit code: 0"})j") +
      item(8, R"j("reasoning","summary":[{"type":"summary_text","text":"a \"token_count\" event"}]})j") +
      item(9, R"j("message","content":[]})j").substr(0, 60) + "\n";
  auto s = only(text);
  EXPECT_EQ(s.modified_lines, 4);         // three patch lines and one, not the stat line's five
  EXPECT_EQ(s.timestamp, 1735689608000);  // the cut line at 9 is no JSON
}

}  // namespace
}  // namespace quarrow::history::test
