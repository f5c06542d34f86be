/*
 * Checks how chat message blocks are read from JSON, written back, turned into plain text and
 * built from Codex goal data. One table feeds the main test, which reads each input as raw text
 * and, unless the row is text only, also as a parsed value, and expects both ways to agree.
 * Accepted blocks are written in a canonical object form and read again to show that nothing is
 * lost. The remaining tests cover lists, the wording of the plain text, and goal blocks, whose
 * source records are read more leniently than stored blocks.
 */
#include <gtest/gtest.h>

#include "chat/chat_message_block.hpp"

namespace qc = quarrow::chat;
namespace qr = quarrow::records;

namespace {

// Spliced into the image block below, so its keys too must stand in the order the writer uses.
const std::string kArtifact =
    R"({"id":"image-1","fileName":"a.png","mediaType":"image/png","path":"/g/a.png","source":null,"alt":"cat","sizeBytes":8})";

// Every kind with every key, as the writer puts it.
const std::vector<std::string> kCanonical = {
    R"({"kind":"text","text":"Hi \"you\"\n","format":"markdown"})",
    R"({"kind":"reasoning","text":"thinking"})",
    R"({"kind":"command","label":"ls","command":"ls -la","status":"completed","cwd":"/w","exitCode":-1,"output":"x"})",
    R"({"kind":"fileChange","path":"a.txt","diff":"@@","changeType":"update","movePath":null,"status":"running"})",
    R"({"kind":"tool","tool":"search","source":"mcp","status":null,"summary":"found"})",
    R"({"kind":"subagent","id":"s1","label":"Explorer","description":"look","status":"running","provider":"claude","sourceTool":null})",
    R"({"kind":"approvalRequest","requestId":"r1","toolName":"Bash","provider":"claude","title":"t","description":"d","summary":"s","persistentLabel":"Yes, for this tab","state":"pending"})",
    R"({"kind":"orchestrationPlan","title":"Auto orchestration by Claude","goal":"g","summary":null,"status":"planning"})",
    R"({"kind":"orchestrationStep","stepId":"step-1","owner":"codex","title":"Step 1","summary":"Running step.","result":null,"status":"running"})",
    R"({"kind":"autoRoute","targetCli":"gemini","title":"Route","reason":"r","modeHint":null,"state":"accepted"})",
    R"({"kind":"codexGoal","status":"active","objective":"o","message":null,"elapsedSeconds":-5,"tokensUsed":9223372036854775807,"tokenBudget":null})",
    R"({"kind":"plan","text":"1. do"})",
    R"({"kind":"status","level":"warning","text":"Response interrupted before completion."})",
    R"({"kind":"image","artifact":)" + kArtifact + "}",
};

// One input with its outcome. Both readers must give the same result for it, apart from the
// position that text errors carry.
struct BlockCase {
  std::string input;
  std::string expected;  // canonical text when `ok`, else the error without its position
  bool ok;
  bool text_only = false;  // repeated keys exist only in JSON text
};

// Builds two rows from each canonical block, one as it stands and one in array form, then adds the
// hand-written rows.
std::vector<BlockCase> block_cases() {
  std::vector<BlockCase> cases;
  for (const auto& text : kCanonical) {
    // Input and expected text are the same, so reading and writing must reproduce the block byte
    // for byte.
    cases.push_back({text, text, true});
    // The array form of the same block: the kind, then the values in order.
    auto value = qr::Json::parse(text);
    qr::Json array = qr::Json::array();
    // The tag has to be the first element, wherever the object form has it.
    array.push_back(value["kind"]);
    // nlohmann keeps keys sorted, so take the order from the text itself.
    qr::TextReader reader(text);
    // Steps over the opening brace, so that next_key starts at the first key.
    reader.bump();
    bool first = true;
    std::string_view key;
    while (reader.next_key(first, key)) {
      // key is a view that does not own its text, so a copy is taken before the reader moves on.
      std::string k(key);
      // The colon has to be consumed before the value can be parsed.
      reader.parse_colon();
      qr::Json v = reader.parse_value();
      // The kind is already at the front. Its value is still parsed above, because the reader must
      // get past it to reach the next key.
      if (k != "kind") array.push_back(v);
    }
    // For the plan block this gives ["plan","1. do"], which must be written back as
    // {"kind":"plan","text":"1. do"}.
    cases.push_back({array.dump(), text, true});
  }
  // The error lists the kinds in a fixed order, the same as in kCanonical. A new kind has to be
  // added in both places.
  const std::string kinds =
      "expected one of `text`, `reasoning`, `command`, `fileChange`, `tool`, `subagent`, `approvalRequest`, "
      "`orchestrationPlan`, `orchestrationStep`, `autoRoute`, `codexGoal`, `plan`, `status`, `image`";
  // An object may omit optional keys, but an array must carry a value for each field, null
  // included: ["command","l","c"] fails although label and command are the only required ones.
  // Array lengths do not count the tag, so that row reports 2. The integer rows sit one past the
  // limit: 2147483648 for 32 bits and 9223372036854775808 for 64, while 9223372036854775807 is
  // accepted in kCanonical. With several required keys missing, the first in field order is named,
  // so a bare command reports `label`.
  const std::vector<BlockCase> more = {
      // The tag may stand anywhere; extra keys are dropped; optional keys come back as null.
      {R"({"text":"p","kind":"plan"})", R"({"kind":"plan","text":"p"})", true},
      {R"({"kind":"command","label":"l","command":"c","extra":[1,{"a":2}]})",
       R"({"kind":"command","label":"l","command":"c","status":null,"cwd":null,"exitCode":null,"output":null})",
       true},
      {R"(["command","l","c",null,null,null,null])",
       R"({"kind":"command","label":"l","command":"c","status":null,"cwd":null,"exitCode":null,"output":null})",
       true},
      {R"({"kind":"approvalRequest","requestId":"r","toolName":"t"})",
       R"({"kind":"approvalRequest","requestId":"r","toolName":"t","provider":null,"title":null,"description":null,"summary":null,"persistentLabel":null,"state":null})",
       true},
      {R"({"kind":"codexGoal","status":"x"})",
       R"({"kind":"codexGoal","status":"x","objective":null,"message":null,"elapsedSeconds":null,"tokensUsed":null,"tokenBudget":null})",
       true},
      {R"({"kind":"autoRoute","targetCli":"codex","title":"t","reason":"r"})",
       R"({"kind":"autoRoute","targetCli":"codex","title":"t","reason":"r","modeHint":null,"state":null})",
       true},
      {R"(["status","debug","x"])", R"({"kind":"status","level":"debug","text":"x"})", true},
      {R"(["orchestrationPlan","t","g",null,null])",
       R"({"kind":"orchestrationPlan","title":"t","goal":"g","summary":null,"status":null})", true},
      {R"({"kind":"image","artifact":["i","f","image/png","/p",null,null,null]})",
       R"({"kind":"image","artifact":{"id":"i","fileName":"f","mediaType":"image/png","path":"/p","source":null,"alt":null,"sizeBytes":null}})",
       true},
      // The tag.
      {"{}", "missing field `kind`", false},
      {"[]", "missing field `kind`", false},
      {R"({"text":"p"})", "missing field `kind`", false},
      {R"({"kind":"Plan","text":"p"})", "unknown variant `Plan`, " + kinds, false},
      {R"(["log","x"])", "unknown variant `log`, " + kinds, false},
      {R"({"kind":3,"text":"p"})", "invalid type: integer `3`, expected variant identifier", false},
      {R"({"kind":"plan","kind":"plan","text":"p"})", "duplicate field `kind`", false, true},
      {R"("plan")", "invalid type: string \"plan\", expected internally tagged enum ChatMessageBlock", false},
      {"12", "invalid type: integer `12`, expected internally tagged enum ChatMessageBlock", false},
      {"null", "invalid type: null, expected internally tagged enum ChatMessageBlock", false},
      {"true", "invalid type: boolean `true`, expected internally tagged enum ChatMessageBlock", false},
      // Array lengths.
      {R"(["plan","a","b"])", "invalid length 2, expected 1 element in sequence", false},
      {R"(["status","a","b","c"])", "invalid length 3, expected 2 elements in sequence", false},
      {R"(["command","l","c"])",
       "invalid length 2, expected struct variant ChatMessageBlock::Command with 6 elements", false},
      {R"(["orchestrationPlan","t","g"])",
       "invalid length 2, expected struct variant ChatMessageBlock::OrchestrationPlan with 4 elements",
       false},
      {R"(["plan"])", "invalid length 0, expected struct variant ChatMessageBlock::Plan with 1 element",
       false},
      // Fields: missing, repeated, wrongly typed, out of range.
      {R"({"kind":"command","command":"c"})", "missing field `label`", false},
      {R"({"kind":"command"})", "missing field `label`", false},
      {R"({"kind":"text","text":"t"})", "missing field `format`", false},
      {R"({"kind":"subagent","id":"i","label":"l","description":"d"})", "missing field `status`", false},
      {R"({"kind":"codexGoal","objective":"o","message":"m","elapsedSeconds":1,"tokensUsed":1,"tokenBudget":1})",
       "missing field `status`", false},
      {R"({"kind":"autoRoute","targetCli":"c","title":"t"})", "missing field `reason`", false},
      {R"({"kind":"orchestrationStep","summary":"s"})", "missing field `stepId`", false},
      {R"({"kind":"status","level":"info"})", "missing field `text`", false},
      {R"({"kind":"image"})", "missing field `artifact`", false},
      {R"({"kind":"image","artifact":{"id":"i","fileName":"f","mediaType":"m"}})", "missing field `path`",
       false},
      {R"({"kind":"image","artifact":{"id":"i","id":"j","fileName":"f","mediaType":"m","path":"p"}})",
       "duplicate field `id`", false, true},
      {R"({"kind":"command","label":"l","label":"m","command":"c"})", "duplicate field `label`", false, true},
      {R"({"kind":"plan","text":null})", "invalid type: null, expected a string", false},
      {R"({"kind":"command","label":"l","command":"c","exitCode":1.0})",
       "invalid type: floating point `1.0`, expected i32", false},
      {R"({"kind":"command","label":"l","command":"c","exitCode":2147483648})",
       "invalid value: integer `2147483648`, expected i32", false},
      {R"({"kind":"codexGoal","status":"s","elapsedSeconds":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64", false},
      {R"({"kind":"codexGoal","status":"s","tokenBudget":"12"})", "invalid type: string \"12\", expected i64",
       false},
      {R"({"kind":"codexGoal","status":"s","tokenBudget":12.0})",
       "invalid type: floating point `12.0`, expected i64", false},
      // A wrongly typed value ahead of a missing required key is what is reported.
      {R"({"kind":"fileChange","diff":5})", "invalid type: integer `5`, expected a string", false},
  };
  cases.insert(cases.end(), more.begin(), more.end());
  return cases;
}

TEST(ChatMessageBlock, ReadsBothFormsAndWritesCanonically) {
  for (const auto& c : block_cases()) {
    auto from_text = qr::read_json_text<qc::ChatMessageBlock>(c.input);
    if (c.ok) {
      ASSERT_TRUE(from_text.ok()) << c.input << ": " << from_text.error();
      std::string written;
      qc::write_chat_message_block(written, *from_text);
      EXPECT_EQ(written, c.expected) << c.input;
      // Reading the written text again must give an equal block. This catches a field that the
      // writer drops, which comparing strings alone would miss if the expected text lacked it too.
      auto again = qr::read_json_text<qc::ChatMessageBlock>(written);
      ASSERT_TRUE(again.ok());
      EXPECT_EQ(*again, *from_text);
    } else {
      ASSERT_FALSE(from_text.ok()) << c.input;
      // A match at offset 0 is a prefix test. It pins the message and the line, and leaves the
      // column open, since that differs from row to row.
      EXPECT_EQ(from_text.error().rfind(c.expected + " at line 1 column ", 0), 0u)
          << c.input << ": " << from_text.error();
    }
    // Parsing to a Json value keeps one entry per key, so the repetition is gone before the block
    // reader could report it.
    if (c.text_only) continue;
    auto from_value = qc::chat_message_block_from_content(qr::Json::parse(c.input));
    if (c.ok) {
      ASSERT_TRUE(from_value.ok()) << c.input << ": " << from_value.error();
      // from_text can be dereferenced here because the ASSERT above ended the test if it held an
      // error.
      EXPECT_EQ(*from_value, *from_text) << c.input;
    } else {
      ASSERT_FALSE(from_value.ok()) << c.input;
      // Errors from a parsed value have no position, so the whole message is compared.
      EXPECT_EQ(from_value.error(), c.expected) << c.input;
    }
  }
}

TEST(ChatMessageBlock, ListsFailWholeAtTheirFirstBadElement) {
  EXPECT_EQ(qc::serialize_chat_message_block_list({}), "[]");
  // Blanks around and inside the brackets are allowed, and an empty list is a success.
  auto empty = qc::deserialize_chat_message_block_list_from_json_text(" [ ] ");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());

  // Mixes an object and an array element, since each element may use either form. Index 2 is the
  // command block of kCanonical.
  const std::string list = "[" + kCanonical[2] + "," + R"(["plan","p"])" + "]";
  auto read = qc::deserialize_chat_message_block_list_from_json_text(list);
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ(qc::chat_message_block_kind((*read)[1]), "plan");
  // The array element comes back as an object, so a list that is read and saved again ends up in
  // one form.
  EXPECT_EQ(qc::serialize_chat_message_block_list(*read),
            "[" + kCanonical[2] + R"(,{"kind":"plan","text":"p"}])");

  // The middle element lacks its text. The good blocks on both sides of it must not be returned.
  const std::string bad = R"([{"kind":"plan","text":"a"},{"kind":"plan"},{"kind":"plan","text":"c"}])";
  auto text_bad = qc::deserialize_chat_message_block_list_from_json_text(bad);
  ASSERT_FALSE(text_bad.ok());
  // Column 43 is the closing brace of the second element: the bracket is column 1, the first block
  // fills 2 to 27, the comma is 28, and {"kind":"plan"} takes 29 to 43. A missing key is noticed
  // only when its object ends.
  EXPECT_EQ(text_bad.error(), "missing field `text` at line 1 column 43");
  auto value_bad = qc::deserialize_chat_message_block_list_seq(qr::Json::parse(bad));
  ASSERT_FALSE(value_bad.ok());
  EXPECT_EQ(value_bad.error(), "missing field `text`");
  // A single block is not taken as a list of one.
  EXPECT_FALSE(qc::deserialize_chat_message_block_list_from_json_text(R"({"kind":"plan","text":"a"})").ok());
  // Anything but blanks after the closing bracket fails the read, even though the list itself is
  // complete.
  EXPECT_FALSE(qc::deserialize_chat_message_block_list_from_json_text("[] x").ok());
  // Malformed JSON inside an ignored key still fails.
  EXPECT_FALSE(
      qc::deserialize_chat_message_block_list_from_json_text(R"([{"kind":"plan","text":"a","x":tru}])").ok());
}

TEST(ChatMessageBlock, PlainTextForms) {
  using B = qc::ChatMessageBlock;
  // An absent text means that the block has no plain form, which is different from an empty
  // string.
  struct PlainCase {
    B block;
    std::optional<std::string> text;
  };
  // The path is padded with blanks to show that the plain text trims it.
  qc::ChatImageArtifact artifact{"i",          "f",          "image/png", " /g/f.png ",
                                 std::nullopt, std::nullopt, std::nullopt};
  // Parts are trimmed, and blank ones vanish with their line: the summary " " leaves
  // "Auto:\ngoal\nStatus: running". A plan's summary and a step's result stand after an empty
  // line, other parts on the next one. The goal's counters 1, 2 and 3 do not appear in its text. A
  // status level is uppercased by full Unicode rules, so "straße" grows to "STRASSE". A status
  // with blank text gives nothing, not a bare "ERROR:", and a plan block gives nothing either.
  const PlainCase cases[] = {
      {B::OrchestrationPlan{" Auto ", "goal", " ", "running"}, "Auto:\ngoal\nStatus: running"},
      {B::OrchestrationPlan{"T", "g", "Executing.", std::nullopt}, "T:\ng\n\nExecuting."},
      {B::OrchestrationStep{"step-1", "codex", "Build", "Running step.", "out", "completed"},
       "Step [codex]: Build\nRunning step.\n\nout\nStatus: completed"},
      {B::OrchestrationStep{"step-2", "gemini", "Test", std::nullopt, std::nullopt, std::nullopt},
       "Step [gemini]: Test"},
      {B::AutoRoute{"claude", "Use Claude", "docs", "plan", std::nullopt},
       "Route suggestion [claude]: Use Claude\ndocs\nMode: plan"},
      {B::AutoRoute{"codex", "t", "r", std::nullopt, "switched"},
       "Route suggestion [codex]: t\nr\nState: switched"},
      {B::CodexGoal{"budgetLimited", "ship", "m", 1, 2, 3}, "Codex goal: Budget limited\nObjective: ship\nm"},
      {B::CodexGoal{"unknown", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
       "Codex goal: Unknown"},
      {B::CodexGoal{"none", "  ", "No goal is currently set.", std::nullopt, std::nullopt, std::nullopt},
       "Codex goal: No goal\nNo goal is currently set."},
      {B::Status{"warning", "  stopped \n"}, "WARNING:\nstopped"},
      {B::Status{"straße", "x"}, "STRASSE:\nx"},
      {B::Status{"error", " \t "}, std::nullopt},
      {B::Image{artifact}, "Generated image: /g/f.png"},
      {B::Plan{"p"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qc::chat_message_block_plain_text(c.block), c.text) << qc::chat_message_block_kind(c.block);
  }
}

TEST(ChatMessageBlock, GoalBlocksFromRecordsAndMessages) {
  // Numbers that do not fit are dropped here instead of failing the record: 18446744073709551615
  // is too large for a signed 64-bit value and 1.5 is not whole, so both become absent. The
  // negative -4 fits and is kept. The block reader, by contrast, rejects such values with an
  // error.
  auto goal = qc::codex_goal_block_from_record(qr::Json::parse(
      R"({"status":"paused","objective":"  ship it ","tokenBudget":18446744073709551615,"tokensUsed":-4,"timeUsedSeconds":1.5})"));
  EXPECT_EQ(goal, (qc::ChatMessageBlock::CodexGoal{"paused", "ship it", std::nullopt, std::nullopt, -4,
                                                   std::nullopt}));
  // A missing status becomes "unknown" and a blank objective counts as absent. timeUsedSeconds
  // supplies the block's elapsed seconds, here 7.
  auto bare = qc::codex_goal_block_from_record(qr::Json::parse(R"({"objective":" ","timeUsedSeconds":7})"));
  EXPECT_EQ(bare, (qc::ChatMessageBlock::CodexGoal{"unknown", std::nullopt, std::nullopt, 7, std::nullopt,
                                                   std::nullopt}));
  EXPECT_EQ(qc::codex_goal_status_label(bare.status), "Unknown");

  // The status is found by comparing the whole message. "Goal cleared" without its full stop is
  // not the known reply and falls to "loading", just as the progress message does.
  const std::pair<const char*, const char*> messages[] = {{"Goal cleared.", "cleared"},
                                                          {"No goal to clear.", "none"},
                                                          {"No goal is currently set.", "none"},
                                                          {"Pausing Codex goal…", "loading"},
                                                          {"Goal cleared", "loading"}};
  for (const auto& [message, status] : messages) {
    auto block = qc::codex_goal_block_from_message(message);
    EXPECT_EQ(block.status, status) << message;
    // The message is kept word for word whichever status was chosen.
    EXPECT_EQ(block.message, message);
  }
}

}  // namespace
