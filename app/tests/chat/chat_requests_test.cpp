/*
 * Pins how chat request records are read from JSON and written back, and which words and CLI modes
 * a turn accepts. The table test sends each case through read_record, which picks the record type
 * by a short name, and then read_as, which folds both outcomes into one string: the record written
 * back, or the error. The expected text therefore fixes field order, defaults and error wording at
 * once. The other tests read from raw text, where an error also carries a position, and check
 * result records, the vocabulary parsers and the mode chosen for a turn.
 */
#include <gtest/gtest.h>

#include "chat/chat_requests.hpp"

namespace qc = quarrow::chat;
namespace qr = quarrow::records;

namespace {

// One row of the reader table. The record field must be one of the short names that read_record
// knows.
struct RequestCase {
  const char* record;
  std::string json;
  std::string expected;  // the record written back, or the error
  bool ok;
};

// Reads a parsed value as T and writes it straight back, so a single string comparison shows both
// what was accepted and how defaults are filled in. The bool keeps an error text from passing for
// a written record.
template <class T>
std::pair<bool, std::string> read_as(const std::string& json) {
  auto r = qr::read_json_value<T>(qr::Json::parse(json));
  if (!r) return {false, r.error()};
  return {true, qr::to_json_compact(*r)};
}

std::pair<bool, std::string> read_record(const std::string& record, const std::string& json) {
  if (record == "prompt") return read_as<qc::ChatPromptRequest>(json);
  if (record == "turn") return read_as<qc::ChatContextTurn>(json);
  if (record == "agent") return read_as<qc::AgentPromptRequest>(json);
  if (record == "mode") return read_as<qc::TabToolApprovalModeRequest>(json);
  if (record == "approval") return read_as<qc::ClaudeApprovalResponseRequest>(json);
  if (record == "acp") return read_as<qc::AcpCommand>(json);
  // A mistyped record name in the table is reported here by name. The empty pair that follows only
  // lets the loop go on to the next case.
  ADD_FAILURE() << record;
  return {false, ""};
}

// The seven required string fields, without braces, so that a case can add or leave out the fields
// after them and still form one object.
const std::string kPromptHead =
    R"("cliId":"codex","terminalTabId":"t","workspaceId":"w","assistantMessageId":"m","prompt":"p","projectRoot":"/r","projectName":"n")";
const std::string kPromptModes = R"("writeMode":true,"planMode":false,"fastMode":false)";
// The same request in array form, left unclosed at 11 of its 16 elements. Cases append the rest:
// four nulls give 15 and are too few, five give 16 and are read, and one more value gives 17 and
// is too many.
const std::string kPromptArray = R"(["codex","t","w","m","p","/r","n",[],true,false,false)";

TEST(ChatRequests, ReadersFollowTheSharedRules) {
  // What the smallest accepted request looks like when written back: a missing recentTurns becomes
  // an empty list, while the five missing optional fields are written as null. The full 16-element
  // array must give this same text.
  const std::string written_minimal =
      "{" + kPromptHead + R"(,"recentTurns":[],)" + kPromptModes +
      R"(,"effortLevel":null,"modelOverride":null,"permissionOverride":null,"imageAttachments":null,"transportSession":null})";
  // Missing and null differ: recentTurns may be left out but not set to null. Keys match by exact
  // case, and unknown ones such as "future" are skipped. In array form the number in a length
  // error is the zero-based position of the first element that is absent and has no default: seven
  // strings report 8, because position 7, recentTurns, falls back to its default and position 8,
  // writeMode, does not. The approval record accepts requestId or request_id but writes
  // request_id.
  const std::vector<RequestCase> cases = {
      {"prompt", "{" + kPromptHead + "," + kPromptModes + "}", written_minimal, true},
      {"prompt",
       "{" + kPromptHead + "," + kPromptModes +
           R"(,"effortLevel":"","modelOverride":null,"imageAttachments":[],"transportSession":["claude","claude-cli",null,null,null,"plan",null,null],"future":{"x":1}})",
       "{" + kPromptHead + R"(,"recentTurns":[],)" + kPromptModes +
           R"(,"effortLevel":"","modelOverride":null,"permissionOverride":null,"imageAttachments":[],"transportSession":{"cliId":"claude","kind":"claude-cli","threadId":null,"turnId":null,"model":null,"permissionMode":"plan","contextWindowTokens":null,"lastSyncAt":null}})",
       true},
      {"prompt", "{" + kPromptHead + R"(,"recentTurns":null,)" + kPromptModes + "}",
       "invalid type: null, expected a sequence", false},
      {"prompt", "{" + kPromptHead + R"(,"fastMode":true})", "missing field `writeMode`", false},
      {"prompt", "{" + kPromptHead + R"(,"writeMode":true,"fastMode":true})", "missing field `planMode`",
       false},
      {"prompt", "{" + kPromptHead + R"(,"writeMode":true,"planMode":null,"fastMode":true})",
       "invalid type: null, expected a boolean", false},
      {"prompt", "{" + kPromptHead + "," + kPromptModes + R"(,"imageAttachments":["a",1]})",
       "invalid type: integer `1`, expected a string", false},
      {"prompt", R"({"CliId":"codex","terminalTabId":"t"})", "missing field `cliId`", false},
      {"prompt", "{" + kPromptHead + "," + kPromptModes + R"(,"recentTurns":[{"cliId":"c"}]})",
       "missing field `userPrompt`", false},
      {"prompt", "{" + kPromptHead + "," + kPromptModes + R"(,"recentTurns":[["c","u","a"]]})",
       "invalid length 3, expected struct ChatContextTurn with 4 elements", false},
      {"prompt", "{" + kPromptHead + "," + kPromptModes + R"(,"recentTurns":[["c","u","a","t"],5]})",
       "invalid type: integer `5`, expected struct ChatContextTurn", false},
      {"prompt", "{" + kPromptHead + "," + kPromptModes + R"(,"transportSession":{"kind":"k"}})",
       "missing field `cliId`", false},
      {"prompt", kPromptArray + R"(,null,null,null,null])",
       "invalid length 15, expected struct ChatPromptRequest with 16 elements", false},
      {"prompt", kPromptArray + R"(,null,null,null,null,null])", written_minimal, true},
      {"prompt", kPromptArray + R"(,null,null,null,null,null,1])",
       "invalid length 17, expected fewer elements in array", false},
      {"prompt", R"(["codex","t","w","m","p","/r","n"])",
       "invalid length 8, expected struct ChatPromptRequest with 16 elements", false},
      {"prompt", R"("request")", "invalid type: string \"request\", expected struct ChatPromptRequest",
       false},
      {"turn", R"(["c","u","a","t"])",
       R"({"cliId":"c","userPrompt":"u","assistantReply":"a","timestamp":"t"})", true},
      {"turn", R"(["c","u","a","t","x"])", "invalid length 5, expected fewer elements in array", false},
      {"agent", R"({"agentId":"codex"})", "missing field `prompt`", false},
      {"agent", R"(["codex"])", "invalid length 1, expected struct AgentPromptRequest with 2 elements",
       false},
      {"mode", R"(["t","auto"])", R"({"terminalTabId":"t","mode":"auto"})", true},
      {"mode", R"(["t"])", "invalid length 1, expected struct TabToolApprovalModeRequest with 2 elements",
       false},
      {"approval", R"({"requestId":"r","decision":"deny"})", R"({"request_id":"r","decision":"deny"})", true},
      {"approval", R"({"request_id":"r","decision":"deny"})", R"({"request_id":"r","decision":"deny"})",
       true},
      {"approval", R"({"request_id":"r","requestId":"r","decision":"deny"})", "duplicate field `request_id`",
       false},
      {"approval", R"({"decision":"deny"})", "missing field `request_id`", false},
      {"approval", R"({"requestId":5,"decision":"deny"})", "invalid type: integer `5`, expected a string",
       false},
      {"approval", R"(["r"])",
       "invalid length 1, expected struct ClaudeApprovalResponseRequest with 2 elements", false},
      {"acp", R"({"kind":"model","args":[],"rawInput":"/model"})",
       R"({"kind":"model","args":[],"rawInput":"/model"})", true},
      {"acp", R"({"kind":"model","args":null,"rawInput":"/model"})",
       "invalid type: null, expected a sequence", false},
      {"acp", R"(["model",["a"]])", "invalid length 2, expected struct AcpCommand with 3 elements", false},
  };
  for (const auto& c : cases) {
    auto [ok, text] = read_record(c.record, c.json);
    // The text is streamed with the input, so a wrong outcome also shows the error or the record
    // that came back instead.
    EXPECT_EQ(ok, c.ok) << c.json << ": " << text;
    EXPECT_EQ(text, c.expected) << c.json;
  }
}

TEST(ChatRequests, ApprovalKeysFromText) {
  // The two spellings fill one field, so the second is a duplicate even with a different value and
  // another field in between.
  auto both = qr::read_json_text<qc::ClaudeApprovalResponseRequest>(
      R"({"requestId":"a","decision":"deny","request_id":"b"})");
  ASSERT_FALSE(both.ok());
  // Searching backwards from position 0 makes this a prefix test. It fixes the message and the
  // line but leaves the column number open.
  EXPECT_EQ(both.error().rfind("duplicate field `request_id` at line 1 column ", 0), 0u) << both.error();
  auto page =
      qr::read_json_text<qc::ClaudeApprovalResponseRequest>(R"({"x":[1],"requestId":"a","decision":"deny"})");
  // The unknown key comes first and holds an array, so the reader must skip a whole nested value
  // before it reaches the fields it wants.
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(page->request_id, "a");
}

TEST(ChatRequests, ResultsAndVocabularies) {
  // Unlike the optional fields of a prompt request, message is left out when there is none, not
  // written as null. Only the failed result carries it.
  EXPECT_EQ(qr::to_json_compact(qc::InterruptChatTurnResult::not_running()),
            R"({"status":"notRunning","accepted":false,"pending":false})");
  EXPECT_EQ(qr::to_json_compact(qc::InterruptChatTurnResult::accepted_now(true)),
            R"({"status":"accepted","accepted":true,"pending":true})");
  EXPECT_EQ(qr::to_json_compact(qc::InterruptChatTurnResult::failed("broken pipe")),
            R"({"status":"failed","accepted":false,"pending":false,"message":"broken pipe"})");
  EXPECT_EQ(qr::to_json_compact(qc::AssistantApprovalResult{false}), R"({"applied":false})");

  for (const char* word : {"allowOnce", "allowAlways", "deny"})
    EXPECT_TRUE(qc::parse_approval_decision(word).ok());
  // Words must match whole and in exact case; a prefix such as "allow" is refused as well.
  for (const char* word : {"AllowOnce", "allow", ""}) {
    EXPECT_EQ(qc::parse_approval_decision(word).error(), "Unknown approval decision.");
  }
  EXPECT_TRUE(qc::parse_tool_approval_mode("manual").ok());
  EXPECT_EQ(qc::parse_tool_approval_mode("Auto").error(), "Unknown tool approval mode.");

  qr::AgentTransportSession session{"claude", "claude-cli"};
  // A non-default permission mode makes it visible below whether the session or the built-in
  // default decided the mode.
  session.permission_mode = "bypassPermissions";
  struct ModeCase {
    const char* cli;
    bool may_write;
    std::optional<std::string> override_word;
    bool with_session;
    const char* mode;
  };
  // The rows show the precedence. A turn that may not write gets read-only or plan, whatever the
  // override says. Otherwise the override wins, then for claude the mode kept in the session, then
  // the default of that CLI. The first row passes this claude session to codex and still expects
  // workspace-write.
  const ModeCase modes[] = {
      {"codex", true, std::nullopt, true, "workspace-write"},
      {"codex", true, "danger-full-access", false, "danger-full-access"},
      {"codex", false, "danger-full-access", false, "read-only"},
      {"claude", true, std::nullopt, true, "bypassPermissions"},
      {"claude", true, std::nullopt, false, "acceptEdits"},
      {"claude", true, "default", true, "default"},
      {"gemini", true, std::nullopt, false, "auto_edit"},
      {"gemini", false, "yolo", true, "plan"},
  };
  for (const auto& m : modes) {
    auto s = m.with_session ? std::optional(session) : std::nullopt;
    EXPECT_EQ(qc::cli_mode_for_turn(m.cli, m.may_write, m.override_word, s), m.mode) << m.cli;
  }
  qc::ChatPromptRequest request;
  // With both flags set, plan mode wins and the turn may not write.
  request.write_mode = true;
  request.plan_mode = true;
  EXPECT_FALSE(qc::turn_may_write(request));
}

}  // namespace
