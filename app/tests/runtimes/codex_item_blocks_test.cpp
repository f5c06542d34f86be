// Completed Codex items and streamed reply text as message blocks and events.

#include "runtimes/internal/codex_item_blocks.hpp"

#include <gtest/gtest.h>

#include "chat/chat_message_block.hpp"
#include "runtimes/codex_exchange_support.hpp"
#include "runtimes/internal/codex_notifications.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace quarrow::runtimes {
namespace {

using namespace testing;

// Wraps the item as the notification's params and runs it through the real dispatcher. Blocks and
// text collect in x.state, so repeated calls on one Exchange build on each other.
Status completed(Exchange& x, const Json& item) {
  return handle_codex_notification(x.context, "item/completed", {{"item", item}}, x.state);
}

// Blank or unusable content adds no block and is still a success, as are user messages and items
// without a type. Reasoning joins the string entries of its summary with newlines, skipping
// others, and falls back to content when the summary holds no strings: [2] with ["c","d"] gives
// "c\nd".
TEST(CodexItems, CompletedItemsBecomeBlocks) {
  struct Case {
    const char* item;
    const char* blocks;  // members each appended block must have
  };
  // A command's exit code must be a JSON integer: 1.0 becomes null, and 4294967297, which is 2^32
  // + 1, is narrowed to 1. File changes with a blank path are skipped, and a missing kind counts
  // as an update. A collab call adds a tool block, then one subagent per agentsStates entry in key
  // order, so "a" precedes "b". Without states there is a single subagent whose id joins the
  // lowercased tool and the first 32 characters of the prompt, or "subagent" when there is no
  // prompt.
  const Case cases[] = {
      {R"({"type":"agentMessage","id":"m","text":"**Hi**"})",
       R"([{"kind":"text","text":"**Hi**","format":"markdown"}])"},
      {R"({"type":"agentMessage","text":"  "})", "[]"},
      {R"({"type":"reasoning","summary":["a",1,"b"],"content":["c"]})",
       R"([{"kind":"reasoning","text":"a\nb"}])"},
      {R"({"type":"reasoning","summary":[2],"content":["c","d"]})",
       R"([{"kind":"reasoning","text":"c\nd"}])"},
      {R"({"type":"reasoning","summary":[]})", "[]"},
      {R"({"type":"plan","text":"  step one \n"})", R"([{"kind":"plan","text":"step one"}])"},
      {R"({"type":"commandExecution","command":"/bin/bash -lc 'ls -la'","status":"completed","cwd":"/w",
          "aggregatedOutput":"x\n","exitCode":-1,"commandActions":[{"type":"listFiles","command":"ls -la"}]})",
       R"([{"kind":"command","label":"list files","command":"/bin/bash -lc 'ls -la'","status":"completed",
            "cwd":"/w","output":"x\n","exitCode":-1}])"},
      {R"({"type":"commandExecution","command":"make","exitCode":1.0})",
       R"([{"kind":"command","label":"make","exitCode":null,"status":null,"cwd":null,"output":null}])"},
      {R"({"type":"commandExecution","command":"make","exitCode":4294967297})",
       R"([{"kind":"command","exitCode":1}])"},
      {R"({"type":"commandExecution","command":" "})", "[]"},
      {R"({"type":"fileChange","status":"completed","changes":[{"path":"a.txt","diff":"+x","kind":{"type":"add"}},
          {"path":"  "},{"path":"b.txt","kind":{"type":"update","move_path":"c.txt"}},{"path":"d.txt"}]})",
       R"([{"kind":"fileChange","path":"a.txt","diff":"+x","changeType":"add","movePath":null,"status":"completed"},
           {"kind":"fileChange","path":"b.txt","diff":"","changeType":"update","movePath":"c.txt"},
           {"kind":"fileChange","path":"d.txt","changeType":"update"}])"},
      {R"({"type":"fileChange","changes":{}})", "[]"},
      {R"({"type":"mcpToolCall","server":"docs","status":"failed","error":{"message":"x"},"result":"r"})",
       R"([{"kind":"tool","tool":"mcp","source":"docs","status":"failed","summary":"{\n  \"message\": \"x\"\n}"}])"},
      {R"({"type":"mcpToolCall","tool":"search","error":null,"result":" r ","arguments":"a"})",
       R"([{"kind":"tool","tool":"search","source":null,"summary":"r"}])"},
      {R"({"type":"dynamicToolCall","arguments":{"q":1}})",
       R"([{"kind":"tool","tool":"dynamicTool","source":"dynamic","summary":"{\n  \"q\": 1\n}"}])"},
      {R"({"type":"collabAgentToolCall","tool":"wait"})",
       R"([{"kind":"tool","tool":"wait","source":"agent-collab","summary":null},
           {"kind":"subagent","id":"wait:subagent","label":"wait","description":"wait","status":"completed",
            "provider":"codex","sourceTool":"wait"}])"},
      {R"({"type":"collabAgentToolCall","tool":"Spawn","status":"Failed","prompt":"Find the bug in the parser module please"})",
       R"([{"kind":"tool","summary":"Find the bug in the parser module please"},
           {"kind":"subagent","id":"spawn:Find the bug in the parser modul","status":"error",
            "description":"Find the bug in the parser module please"}])"},
      {R"({"type":"collabAgentToolCall","tool":"spawn","prompt":"P","agentsStates":{
          "b":"done","a":{"name":5,"agent":"Ann","summary":"S","state":"Finished"}}})",
       R"([{"kind":"tool","summary":"P"},
           {"kind":"subagent","id":"a","label":"Ann","description":"S","status":"completed"},
           {"kind":"subagent","id":"b","label":"b","description":"P","status":"running"}])"},
      {R"({"type":"webSearch","action":{"type":"search"}})",
       R"([{"kind":"tool","tool":"webSearch","source":null,"status":"completed","summary":"{\n  \"type\": \"search\"\n}"}])"},
      {R"({"type":"imageView","path":"/w/a.png"})",
       R"([{"kind":"tool","tool":"imageView","source":"/w/a.png","status":"completed","summary":null}])"},
      {R"({"type":"imageGeneration","savedPath":"/g/cat.png","revisedPrompt":"A cat"})",
       R"([{"kind":"image","artifact":{"fileName":"cat.png","mediaType":"image/png","path":"/g/cat.png",
            "alt":"A cat","source":null,"sizeBytes":null}}])"},
      {R"({"type":"imageGeneration","saved_path":"/g/"})",
       R"([{"kind":"image","artifact":{"fileName":"generated-image.png","path":"/g/"}}])"},
      {R"({"type":"imageGeneration","result":" "})", "[]"},
      {R"({"type":"enteredReviewMode","review":"main"})",
       R"([{"kind":"status","level":"info","text":"Entered review mode: main"}])"},
      {R"({"type":"exitedReviewMode","review":3})", "[]"},
      {R"({"type":"contextCompaction"})",
       R"([{"kind":"status","level":"info","text":"Codex compacted the thread context."}])"},
      {R"({"type":"userMessage","content":[]})", "[]"},
      {R"({"text":"no type"})", "[]"},
  };
  for (const auto& c : cases) {
    // A fresh Exchange per case keeps blocks from an earlier item out of the comparison and out of
    // the count of lists sent.
    Exchange x;
    ASSERT_TRUE(completed(x, Json::parse(c.item)).ok()) << c.item;
    const Json want = Json::parse(c.blocks);
    // The expected JSON names only the members that matter to a case, so a block may carry others;
    // the message prints the blocks actually built.
    EXPECT_TRUE(has_members(want, blocks_json(x.state.item_blocks))) << c.item << "\n"
                                                                     << blocks_json(x.state.item_blocks);
    // The whole list goes out once per item that added blocks.
    EXPECT_EQ(x.block_lists().size(), want.empty() ? 0u : 1u) << c.item;
  }
}

TEST(CodexItems, ReplyTextFromDeltasAndFromMessagesThatWereNotStreamed) {
  Exchange x;
  // Seeded before any notification so that the lists sent later can be checked for blocks that
  // were already there.
  x.state.leading_blocks = {chat::ChatMessageBlock::Status{"info", "earlier"}};
  auto delta = [&](Json params) {
    return handle_codex_notification(x.context, "item/agentMessage/delta", params, x.state);
  };
  // Deltas carrying an item id mark that message as streamed. When m1 completes, its text is
  // therefore not appended again, and state.text stays "Hello" instead of repeating it.
  ASSERT_TRUE(delta({{"itemId", "m1"}, {"delta", "Hel"}}).ok());
  ASSERT_TRUE(delta({{"itemId", "m1"}, {"delta", "lo"}}).ok());
  ASSERT_TRUE(delta({{"itemId", "m1"}, {"delta", ""}}).ok());
  ASSERT_TRUE(completed(x, {{"type", "agentMessage"}, {"id", "m1"}, {"text", "Hello"}}).ok());
  EXPECT_EQ(x.state.text, "Hello");
  // No item id: the text streams, and its completed message adds it again on a line of its own.
  ASSERT_TRUE(delta({{"delta", " there"}}).ok());
  // No delta named m2, so this message counts as not streamed and its text is appended after a
  // newline, even though the same word arrived in the delta without an id.
  ASSERT_TRUE(completed(x, {{"type", "agentMessage"}, {"id", "m2"}, {"text", "there"}}).ok());
  EXPECT_EQ(x.state.text, "Hello there\nthere");
  // Only non-empty deltas go out as chunks: the empty one sends nothing, and neither does the text
  // added when m2 completes.
  EXPECT_EQ(x.chunks(), (std::vector<std::string>{"Hel", "lo", " there"}));
  const auto lists = x.block_lists();
  // One list per completed message, none for deltas. The second list holds both text blocks, since
  // m1 still becomes a block although its text was streamed.
  ASSERT_EQ(lists.size(), 2u);
  // The earlier blocks lead every list.
  EXPECT_TRUE(has_members(Json::parse(R"([{"kind":"status","text":"earlier"},{"kind":"text","text":"Hello"},
      {"kind":"text","text":"there"}])"),
                          lists[1]));
}

TEST(CodexItems, GeneratedImagesAreSavedAndNumbered) {
  quarrow_test::TempDir data;
  // Redirects the data directory so that generated images are written under the temporary one.
  // Locals are destroyed in reverse order, so this override goes away before the directory it
  // points to.
  quarrow_test::ScopedEnv xdg("XDG_DATA_HOME", data.path());
  Exchange x;
  const std::string png = "iVBORw0KGgo=";
  // A bare base64 result with no data URL header is taken as image/png. The prompt is read from
  // revised_prompt here, while the table above uses revisedPrompt.
  ASSERT_TRUE(completed(x, {{"type", "imageGeneration"}, {"result", png}, {"revised_prompt", "first"}}).ok());
  // Leading spaces before the data URL are accepted. The media type comes from the header and not
  // from the bytes: the same payload is labelled image/jpeg this time.
  ASSERT_TRUE(
      completed(x, {{"type", "imageGeneration"}, {"result", "  data:image/jpeg;base64," + png}}).ok());
  const Json blocks = blocks_json(x.state.item_blocks);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0]["artifact"]["mediaType"], "image/png");
  EXPECT_EQ(blocks[0]["artifact"]["alt"], "first");
  EXPECT_EQ(blocks[1]["artifact"]["mediaType"], "image/jpeg");
  for (const auto& block : blocks) {
    const std::string path = block["artifact"]["path"];
    // rfind with position 0 can match only at the start, so this is a prefix test that the file
    // lies under the temporary directory.
    EXPECT_EQ(path.rfind(data.path() + "/", 0), 0u) << path;
    // Skips the first byte of the saved file and compares the next three, which shows that decoded
    // bytes were written and not the base64 text.
    EXPECT_EQ(quarrow_test::read_file(path).substr(1, 3), "PNG");
  }
  // Both items carry identical image data, so distinct paths show that the second save does not
  // overwrite the first.
  EXPECT_NE(blocks[0]["artifact"]["path"], blocks[1]["artifact"]["path"]);

  // A data URL without the ;base64 marker makes the whole notification fail with a message, unlike
  // a blank result, which is skipped and still succeeds.
  auto bad = completed(x, {{"type", "imageGeneration"}, {"result", "data:image/png,AAAA"}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Only base64 image data URLs are supported.");
}

}  // namespace
}  // namespace quarrow::runtimes
