/*
 * Checks the readers and writers for what one CLI session passes to another: compacted summaries,
 * working memory, auto plans and hand-over requests. A table of JSON inputs is run through one
 * helper that picks the record type, reads from raw text or from a parsed value, and reduces the
 * outcome to a string to compare. Further tests cover lists of summaries, the clean-up of plan
 * steps after reading, and the checks made on a hand-over's source and target. The expected
 * strings fix the exact error wording and key order, so a change to either shows up here.
 */
#include <gtest/gtest.h>

#include "chat/auto_plan.hpp"
#include "chat/compacted_summary.hpp"
#include "chat/handoff.hpp"

namespace qc = quarrow::chat;
namespace qr = quarrow::records;

namespace {

// Keys stand in the order the writer uses. Results are compared with this string byte for byte, so
// reordering it breaks the tests.
const std::string kSummary =
    R"({"id":"cs_1","sourceTabId":"t","sourceCli":"codex","timestamp":"2026-01-01T00:00:00.000Z","intent":"i",)"
    R"("technicalContext":"Files: a","changedFiles":["a"],"errorsAndFixes":"","currentState":"s","nextSteps":"n",)"
    R"("tokenEstimate":0,"version":1})";
// The same record as an array of its twelve values in field order. Reading it must give what
// kSummary gives, so the two have to be changed together.
const std::string kSummaryArray =
    R"(["cs_1","t","codex","2026-01-01T00:00:00.000Z","i","Files: a",["a"],"","s","n",0,1])";

// Lets a table row choose at run time the type that the reader templates need at compile time.
enum class Kind { Summary, Memory, Step, Plan, Handoff };

struct ContextCase {
  Kind kind;
  // True reads the raw text, whose errors carry a position. False parses to a Json value first and
  // reads from that, so its errors have none.
  bool from_text;
  std::string json;
  std::string expected;  // "= " + written form, "ok", or the error (text errors without position)
};

// Returns whether the read succeeded, and the text to compare with `expected`.
std::pair<bool, std::string> run(const ContextCase& c) {
  // The argument is there for its type alone; its value is never used.
  auto go = [&](auto tag) -> std::pair<bool, std::string> {
    using T = decltype(tag);
    auto r = c.from_text ? qr::read_json_text<T>(c.json) : qr::read_json_value<T>(qr::Json::parse(c.json));
    if (!r) {
      std::string e = r.error();
      // Cuts the position off at its last occurrence. If there is none, rfind gives npos and the
      // whole message is kept.
      if (c.from_text) e = e.substr(0, e.rfind(" at line "));
      return {false, e};
    }
    // Chosen at compile time, so a type that is not written back needs no writer here.
    if constexpr (std::is_same_v<T, qc::CompactedSummary> || std::is_same_v<T, qc::CliHandoffResult>) {
      return {true, "= " + qr::to_json_compact(*r)};
    } else {
      return {true, "ok"};
    }
  };
  switch (c.kind) {
    case Kind::Summary:
      return go(qc::CompactedSummary{});
    case Kind::Memory:
      return go(qc::WorkingMemoryPayload{});
    case Kind::Step:
      return go(qc::AutoPlanStep{});
    case Kind::Plan:
      return go(qc::AutoPlan{});
    case Kind::Handoff:
      return go(qc::CliHandoffRequest{});
  }
  // Reached only by a value outside the enum. The empty text equals no expected string, so such a
  // row would fail.
  return {false, ""};
}

// Removes the first occurrence. The piece must be present: otherwise find gives npos and erase
// throws std::out_of_range.
std::string without(const std::string& json, const std::string& key_and_value) {
  std::string out = json;
  out.erase(out.find(key_and_value), key_and_value.size());
  return out;
}

TEST(CarriedContext, ReadersOfSummariesMemoryPlansAndHandoffs) {
  // Object members without the braces, so that a row can append further keys before closing.
  const std::string handoff_head =
      R"("terminalTabId":"t","workspaceId":"w","projectRoot":"/r","projectName":"n","fromCli":"codex","toCli":"claude")";
  // Thirteen values with the bracket left open. Closing it at once is one value short of fourteen,
  // adding a null makes it complete, and one more value is too many.
  const std::string handoff_array = R"(["t","w","/r","n","codex","claude",null,null,null,[],[],null,null)";
  // A key with a default may be left out but may not be null: a summary without changedFiles reads
  // as an empty list, while null is an error. The same default explains the array of six values
  // reported as length 7: the seventh, changedFiles, is filled in, and the eighth is the first one
  // really missed. Surplus array values are "trailing characters" when read from text, but an
  // invalid length when read from a parsed value.
  const std::vector<ContextCase> cases = {
      {Kind::Summary, true, kSummary, "= " + kSummary},
      {Kind::Summary, false, kSummaryArray, "= " + kSummary},
      {Kind::Summary, true, without(kSummary, R"("changedFiles":["a"],)"),
       "= " + without(kSummary, R"("a")")},
      {Kind::Summary, true, without(kSummary, R"("changedFiles":["a"],)") + "x", "trailing characters"},
      {Kind::Summary, false, R"({"changedFiles":null})", "invalid type: null, expected a sequence"},
      {Kind::Summary, true, without(kSummary, R"(,"version":1)"), "missing field `version`"},
      {Kind::Summary, true, R"({"version":1})", "missing field `id`"},
      {Kind::Summary, false, R"({"tokenEstimate":2.5})", "invalid type: floating point `2.5`, expected u64"},
      {Kind::Summary, false, R"({"tokenEstimate":-1})", "invalid value: integer `-1`, expected u64"},
      {Kind::Summary, false, R"({"tokenEstimate":"1"})", "invalid type: string \"1\", expected u64"},
      {Kind::Summary, true, R"({"id":"a","id":"b"})", "duplicate field `id`"},
      {Kind::Summary, true, kSummary.substr(0, kSummary.size() - 1) + R"(,"extra":{"deep":[1]}})",
       "= " + kSummary},
      {Kind::Summary, false, R"(["cs_1","t","codex","ts","i","c",["a"],"","s","n",0])",
       "invalid length 11, expected struct CompactedSummary with 12 elements"},
      {Kind::Summary, false, R"(["cs_1","t","codex","ts","i","c"])",
       "invalid length 7, expected struct CompactedSummary with 12 elements"},
      {Kind::Summary, false, kSummaryArray.substr(0, kSummaryArray.size() - 1) + ",2]",
       "invalid length 13, expected fewer elements in array"},
      {Kind::Summary, false, "7", "invalid type: integer `7`, expected struct CompactedSummary"},
      {Kind::Memory, false, "{}", "ok"},
      {Kind::Memory, false, "[]", "ok"},
      {Kind::Memory, false, R"({"modifiedFiles":["a"],"updatedAt":"now"})", "ok"},
      {Kind::Memory, false, R"([[],[],[],"passing",[],["codex"]])", "ok"},
      {Kind::Memory, false, R"([[],[],[],"passing",[],[],1])",
       "invalid length 7, expected fewer elements in array"},
      {Kind::Memory, false, R"({"buildStatus":null})", "invalid type: null, expected a string"},
      {Kind::Memory, false, R"({"activeErrors":["x",3]})", "invalid type: integer `3`, expected a string"},
      {Kind::Memory, false, R"("memory")",
       "invalid type: string \"memory\", expected struct WorkingMemoryPayload"},
      {Kind::Step, true, R"({"id":"s","owner":"Codex ","title":"t","instruction":"i"})", "ok"},
      {Kind::Step, true, R"({"id":"s","owner":"o","title":"t","instruction":"i","write":null})",
       "invalid type: null, expected a boolean"},
      {Kind::Step, true, R"({"id":"s","owner":"o","title":"t","instruction":"i","write":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {Kind::Step, true, R"({"id":"s","owner":"o","title":"t"})", "missing field `instruction`"},
      {Kind::Step, true, R"({"title":"t","instruction":"i"})", "missing field `id`"},
      {Kind::Step, true, R"({"id":"s","owner":"o","title":"t","instruction":"i","x":{"a":[null]}})", "ok"},
      {Kind::Step, true, R"({"id":"s","owner":"o","title":"t","instruction":"i","x":{"a":}})",
       "expected value"},
      {Kind::Step, true, R"(["s","o","t","i"])", "ok"},
      {Kind::Step, true, R"(["s","o","t"])",
       "invalid length 3, expected struct AutoPlanStep with 5 elements"},
      {Kind::Step, true, R"(["s","o","t","i",true,1])", "trailing characters"},
      {Kind::Plan, true, R"({"goal":"g","summary":null} )", "ok"},
      {Kind::Plan, true, R"({"goal":"g","steps":[{"id":"s"}]})", "missing field `owner`"},
      {Kind::Plan, true, R"({"goal":"g"} trailing)", "trailing characters"},
      {Kind::Plan, true, R"(["g",null])", "ok"},
      {Kind::Plan, true, R"(["g"])", "invalid length 1, expected struct AutoPlan with 3 elements"},
      {Kind::Handoff, false, "{" + handoff_head + "}", "ok"},
      {Kind::Handoff, false, "{" + handoff_head + R"(,"relevantFiles":null})",
       "invalid type: null, expected a sequence"},
      {Kind::Handoff, false, "{" + handoff_head + R"(,"recentTurns":null})",
       "invalid type: null, expected a sequence"},
      {Kind::Handoff, false,
       "{" + handoff_head + R"(,"compactedSummaries":null,"workingMemory":null,"reason":null})", "ok"},
      {Kind::Handoff, false,
       "{" + handoff_head + R"(,"compactedSummaries":[)" + kSummary + "," + kSummaryArray + "]}", "ok"},
      {Kind::Handoff, false, "{" + handoff_head + R"(,"compactedSummaries":[)" + kSummary + ",3]}",
       "invalid type: integer `3`, expected struct CompactedSummary"},
      {Kind::Handoff, false, "{" + handoff_head + R"(,"workingMemory":[["a"]]})", "ok"},
      {Kind::Handoff, false, R"({"fromCli":"codex"})", "missing field `terminalTabId`"},
      {Kind::Handoff, false, handoff_array + "]",
       "invalid length 13, expected struct CliHandoffRequest with 14 elements"},
      {Kind::Handoff, false, handoff_array + ",null]", "ok"},
      {Kind::Handoff, false, handoff_array + ",null,1]",
       "invalid length 15, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto [ok, text] = run(c);
    EXPECT_EQ(text, c.expected) << c.json;
    // Success is not stored in the row; it follows from `expected`, which starts with "= " or is
    // "ok" just when the read should succeed.
    EXPECT_EQ(ok, c.expected.rfind("= ", 0) == 0 || c.expected == "ok") << c.json;
  }
}

TEST(CarriedContext, SummaryListsFailWhole) {
  auto mixed =
      qc::deserialize_compacted_summary_list_seq(qr::Json::parse("[" + kSummary + "," + kSummaryArray + "]"));
  ASSERT_TRUE(mixed.ok()) << mixed.error();
  ASSERT_EQ(mixed->size(), 2u);
  // The first element was an object and the second an array, and after reading nothing tells them
  // apart. Writing gives the object form for both.
  EXPECT_EQ((*mixed)[0], (*mixed)[1]);
  EXPECT_EQ(qc::serialize_compacted_summary_list(*mixed), "[" + kSummary + "," + kSummary + "]");
  auto text = qc::deserialize_compacted_summary_list_from_json_text("[" + kSummaryArray + "] ");
  ASSERT_TRUE(text.ok()) << text.error();
  // One bad element fails the list; the good summary ahead of it is not handed back.
  EXPECT_EQ(qc::deserialize_compacted_summary_list_seq(qr::Json::parse("[" + kSummary + ",1]")).error(),
            "invalid type: integer `1`, expected struct CompactedSummary");
  EXPECT_FALSE(qc::deserialize_compacted_summary_list_from_json_text(R"({"id":"x"})").ok());
}

TEST(CarriedContext, PlanStepsAreNormalisedAfterReading) {
  // Six steps, the last three in array form without the optional write flag. The first has blank
  // fields, and the third names an owner that is not one of the known CLIs.
  auto plan = qc::read_auto_plan(
      R"({"goal":"g","steps":[{"id":" ","owner":" Claude ","title":"","instruction":" ","write":true},)"
      R"({"id":"b","owner":"GEMINI","title":"t","instruction":"i"},{"id":"c","owner":"cursor","title":"t","instruction":"i"},)"
      R"(["d","codex","t","i"],["e","codex","t","i"],["f","claude","t","i"]]})");
  ASSERT_TRUE(plan.ok()) << plan.error();
  ASSERT_EQ(plan->steps.size(), 6u);
  // Reading keeps the text as it came, blanks included. Trimming and defaults are left to
  // normalize_auto_plan_steps.
  EXPECT_EQ(plan->steps[0].owner, " Claude ");
  auto steps = qc::normalize_auto_plan_steps(plan->steps, "the request");
  // Four steps are kept, so "e" and "f" fall away. "cursor" is not dropped: its step comes back
  // third, owned by codex, which is why "d" is fourth.
  ASSERT_EQ(steps.size(), 4u);
  // Blank id and title are numbered from the step's place, a blank instruction becomes the
  // request, and the owner is trimmed and lowercased.
  EXPECT_EQ(steps[0], (qc::AutoPlanStep{"step-1", "claude", "Step 1", "the request", true}));
  EXPECT_EQ(steps[1].owner, "gemini");
  EXPECT_EQ(steps[2].owner, "codex");
  EXPECT_EQ(steps[3].id, "d");
}

TEST(CarriedContext, HandoffChecksRunBeforeTheWorker) {
  qr::AppStateDto state;
  qr::AgentCard codex;
  codex.id = "codex";
  codex.runtime.command_path = "/usr/bin/codex";
  // This card has no command path, so claude as a source is known but yields no path.
  qr::AgentCard claude;
  claude.id = "claude";
  state.agents = {codex, claude};
  quarrow::PoisonMutex<qr::AppStateDto> part(state);

  struct HandoffCase {
    const char* from;
    const char* to;
    std::string result;
  };
  // Ids are compared with case. "codex" to "Codex" therefore counts as two different CLIs and
  // gives the source's path, while "Codex" as a source matches no card and gives none. The gemini
  // pair is refused although gemini has no card, so equality is checked without needing one.
  const HandoffCase cases[] = {
      {"codex", "codex", "Source and target CLI must be different."},
      {"gemini", "gemini", "Source and target CLI must be different."},
      {"codex", "Codex", "/usr/bin/codex"},
      // None found: the hand-over's target decides whether it needs one.
      {"Codex", "claude", "none"},
      {"claude", "codex", "none"},
      {"gemini", "codex", "none"},
  };
  for (const auto& c : cases) {
    qc::CliHandoffRequest request;
    request.from_cli = c.from;
    request.to_cli = c.to;
    auto path = qc::handoff_source_command_path(request, part);
    // Folds three outcomes into one string: the path, "none" when the call succeeds without a
    // path, or the refusal.
    EXPECT_EQ(path ? path->value_or("none") : path.error(), c.result) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(qr::to_json_compact(qc::CliHandoffResult{"## Previous Session Handoff", "2026-01-01 10:00:00"}),
            R"({"summary":"## Previous Session Handoff","createdAt":"2026-01-01 10:00:00"})");
}

}  // namespace
