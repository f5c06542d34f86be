// Request records of the provider chat, transcription, orchestration and the
// session filter: their array forms with trailing defaults and length errors,
// and their object forms.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "command_test_support.hpp"
#include "history/catalog_commands.hpp"
#include "orchestration/orchestration_request.hpp"
#include "providers/api_chat_records.hpp"
#include "providers/transcription_records.hpp"

namespace quarrow::commands::testing {
namespace {

// "ok " and the record as written, or the reader's message.
template <class T>
std::string read_as(const char* json) {
  // Json::parse throws on malformed text, so each case must be valid JSON; what is tested is its
  // shape, not its syntax.
  auto value = records::read_json_value<T>(Json::parse(json));
  if (!value) return value.error();
  // Writing the record back shows the defaults as well: an empty query array comes out with all
  // three fields null. The comparison is on exact text, so field order counts too.
  return "ok " + records::to_json_compact(*value);
}

// The std::function hides the record type, which lets one table mix four of them. expected is a
// std::string because some cases build it from pieces.
struct Case {
  std::function<std::string(const char*)> read;
  const char* json;
  std::string expected;
};

TEST(RequestRecords, ArrayAndObjectForms) {
  // Twelve fields, the last two of which may be left off. A short array is reported at the first
  // position that has no default, not at its own length: six values leave recentTurns, at index 6,
  // to its default, and planMode, at index 7, fails as "invalid length 7". Nine values stop at
  // effortLevel, index 9. A map may be absent but not null.
  auto orch = read_as<orchestration::AutoOrchestrationRequest>;
  // The two forms differ here: an object may omit fileName and gets null, while an array must
  // spell the null out, so two values are an error.
  auto audio = read_as<providers::TranscribeAudioRequest>;
  // Three levels of nested records, whose errors come up unchanged, without saying where they
  // arose. The attachment with three values reports length 4: mediaType, at index 3, falls to its
  // default, and source, at index 4, is the first one required.
  auto chat = read_as<providers::ApiChatRequest>;
  // All three fields have defaults, so even an empty array is a valid query; a fourth value is
  // still refused.
  auto query = read_as<history::WorkspaceSessionCatalogQuery>;
  // The ten fields before the two override maps, left open after a comma so that each case can
  // append its own ending. The object case omits recentTurns and effortLevel, so matching this
  // text proves their defaults of [] and null.
  const std::string orch10 =
      R"({"terminalTabId":"t","workspaceId":"w","assistantMessageId":"m","prompt":"p","projectRoot":"/r","projectName":"r","recentTurns":[],"planMode":true,"fastMode":false,"effortLevel":null,)";
  const std::vector<Case> cases = {
      {orch, R"(["t","w","m","p","/r","r",[],true,false,null])",
       "ok " + orch10 + R"("modelOverrides":{},"permissionOverrides":{}})"},
      {orch, R"(["t","w","m","p","/r","r",[],true,false,null,{"codex":"o3"}])",
       "ok " + orch10 + R"("modelOverrides":{"codex":"o3"},"permissionOverrides":{}})"},
      {orch, R"(["t","w","m","p","/r","r",[],true,false,null,{},{},1])",
       "invalid length 13, expected fewer elements in array"},
      {orch, R"(["t","w","m","p","/r","r",[],true,false,null,null])", "invalid type: null, expected a map"},
      {orch, R"(["t","w","m","p","/r","r",[],true,false,null,{"codex":1}])",
       "invalid type: integer `1`, expected a string"},
      {orch, R"(["t","w","m","p","/r","r"])",
       "invalid length 7, expected struct AutoOrchestrationRequest with 12 elements"},
      {orch, R"(["t","w","m","p","/r","r",[],true,false])",
       "invalid length 9, expected struct AutoOrchestrationRequest with 12 elements"},
      {orch, R"(["t","w","m","p","/r","r",[["codex","u","a","now"],5],true,false,null])",
       "invalid type: integer `5`, expected struct ChatContextTurn"},
      {orch, R"(["t","w","m","p","/r","r",[["codex","u","a"]],true,false,null])",
       "invalid length 3, expected struct ChatContextTurn with 4 elements"},
      {orch,
       R"({"terminalTabId":"t","workspaceId":"w","assistantMessageId":"m","prompt":"p","projectRoot":"/r","projectName":"r","planMode":true,"fastMode":false,"extra":[1,{}]})",
       "ok " + orch10 + R"("modelOverrides":{},"permissionOverrides":{}})"},
      {orch, R"({"terminalTabId":"t"})", "missing field `workspaceId`"},
      {audio, R"(["audio/webm","AAAA"])",
       "invalid length 2, expected struct TranscribeAudioRequest with 3 elements"},
      {audio, R"(["audio/webm","AAAA",null])",
       R"(ok {"mimeType":"audio/webm","base64Audio":"AAAA","fileName":null})"},
      {audio, R"({"mimeType":"audio/webm","base64Audio":"AAAA"})",
       R"(ok {"mimeType":"audio/webm","base64Audio":"AAAA","fileName":null})"},
      {chat, R"([["openaiCompatible","p1","gpt"],[["1","user","hi","now"]]])",
       R"(ok {"selection":{"serviceType":"openaiCompatible","providerId":"p1","modelId":"gpt"},"messages":[{"id":"1","role":"user","content":"hi","timestamp":"now","error":null,"attachments":null}],"streamId":null})"},
      {chat, R"([["s","p","m"],[["1","user","hi","now",null,[["a","image","x.png",null,"/x.png"]]]],"st"])",
       R"(ok {"selection":{"serviceType":"s","providerId":"p","modelId":"m"},"messages":[{"id":"1","role":"user","content":"hi","timestamp":"now","error":null,"attachments":[{"id":"a","kind":"image","fileName":"x.png","mediaType":null,"source":"/x.png","displayPath":null}]}],"streamId":"st"})"},
      {chat, R"([["s","p","m"],[["1","user","hi","now",null,[["a","image","x.png"]]]]])",
       "invalid length 4, expected struct ApiChatAttachment with 6 elements"},
      {chat, R"(["s",[]])", R"(invalid type: string "s", expected struct ApiChatSelection)"},
      {chat, R"([["s","p"],[]])", "invalid length 2, expected struct ApiChatSelection with 3 elements"},
      {chat, R"([["s","p","m"],null])", "invalid type: null, expected a sequence"},
      {chat, R"([["s","p","m"],[],null,1])", "invalid length 4, expected fewer elements in array"},
      {chat, R"([["s","p","m"],[["1","user","hi","now","true"]]])",
       R"(invalid type: string "true", expected a boolean)"},
      {chat, R"([["s","p","m"]])", "invalid length 1, expected struct ApiChatRequest with 3 elements"},
      {query, "[]", R"(ok {"keyword":null,"engine":null,"status":null})"},
      {query, R"(["fix",null])", R"(ok {"keyword":"fix","engine":null,"status":null})"},
      {query, R"([null,null,null,null])", "invalid length 4, expected fewer elements in array"},
      {query, R"({"status":"archived","other":1})",
       R"(ok {"keyword":null,"engine":null,"status":"archived"})"},
      {query, R"("fix")", R"(invalid type: string "fix", expected struct WorkspaceSessionCatalogQuery)"},
  };
  // Prints the input on a mismatch, since the cases have no names, and goes on to the next one.
  for (const auto& c : cases) EXPECT_EQ(c.read(c.json), c.expected) << c.json;
}

class RequestArguments : public DispatcherTest {};

// The commands read these records whole before their bodies run.
TEST_F(RequestArguments, CommandsReportTheRecordReadersFirstFailure) {
  // The reader's message is the same as in the table above; the dispatcher puts the argument and
  // command names in front of it.
  EXPECT_EQ(call("transcribe_audio", Json::parse(R"({"request":["audio/webm","AAAA"]})")).text,
            "invalid args `request` for command `transcribe_audio`: invalid length 2, expected struct "
            "TranscribeAudioRequest with 3 elements");
  // The selection is complete, so the reader moves on to the message, which has an id and a role
  // but lacks its content at index 2.
  EXPECT_EQ(call("send_api_chat_message", Json::parse(R"({"request":[["s","p","m"],[["1","user"]]]})")).text,
            "invalid args `request` for command `send_api_chat_message`: invalid length 2, expected struct "
            "ApiChatMessage with 6 elements");
  // A bad optional filter is reported before a bad limit that follows it.
  EXPECT_EQ(
      call("list_global_codex_sessions", Json::parse(R"({"query":[1],"limit":-1})")).text,
      "invalid args `query` for command `list_global_codex_sessions`: invalid type: integer `1`, expected a "
      "string");
}

}  // namespace
}  // namespace quarrow::commands::testing
