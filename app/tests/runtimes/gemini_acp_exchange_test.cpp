// The Gemini request exchange over scripted agent output: what it writes back,
// what it keeps in the turn's state and what it streams.

#include "runtimes/internal/gemini_acp_exchange.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "platform/recording_event_sink.hpp"
#include "runtimes/script_source.hpp"
#include "support/wait.hpp"

namespace quarrow::runtimes {
namespace {

using records::Json;
using Block = chat::ChatMessageBlock;
using testing::ScriptSource;

// Takes the bytes the exchange writes for the agent and stores each complete line as parsed JSON,
// so that tests compare messages and not raw text.
class AcpStdinLines : public process::ByteSink {
 public:
  explicit AcpStdinLines(std::shared_ptr<PoisonMutex<std::vector<Json>>> lines) : lines_(std::move(lines)) {}
  Status write_all(std::string_view bytes) override {
    pending_.append(bytes);
    // One write may hold part of a line or several lines. Bytes stay in pending_ until a newline
    // ends the message, and the loop goes on until no complete line is left.
    for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
      Json line = Json::parse(pending_.substr(0, end));
      (void)lines_->with([&](std::vector<Json>& lines) { lines.push_back(std::move(line)); });
      // The newline goes with the line. If it stayed, the next pass would find it at position 0
      // and try to parse an empty string.
      pending_.erase(0, end + 1);
    }
    return {};
  }

 private:
  // Shared with AcpExchange::written, because this sink is moved into the stdin writer and a test
  // can no longer reach it there.
  std::shared_ptr<PoisonMutex<std::vector<Json>>> lines_;
  std::string pending_;
};

// Wraps a body as a notification: it has no id, so it calls for no answer. The session id "s-1" is
// the one the replay test later expects in the turn's state.
Json update(const Json& body) {
  return {
      {"jsonrpc", "2.0"}, {"method", "session/update"}, {"params", {{"sessionId", "s-1"}, {"update", body}}}};
}
Json chunk(const std::string& kind, const std::string& text) {
  return update({{"sessionUpdate", kind}, {"content", {{"type", "text"}, {"text", text}}}});
}
// The id is a Json and not an int so that a test can tell the string "1" from the number 1.
Json response(const Json& id, const Json& result) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", result}};
}

// The id is passed through as given, so tests can use 0 or a string. The title and the text in
// content are what the approval card later shows as its title and summary.
Json permission_request(const Json& id, const std::string& kind, const Json& options) {
  return {{"jsonrpc", "2.0"},
          {"id", id},
          {"method", "session/request_permission"},
          {"params",
           {{"sessionId", "s-1"},
            {"options", options},
            {"toolCall",
             {{"toolCallId", "call-1"},
              {"title", "echo hi > x.txt"},
              {"kind", kind},
              {"content",
               {{{"type", "content"}, {"content", {{"type", "text"}, {"text", "(Write x.txt)"}}}}}}}}}}};
}

Json option(const std::string& id, const std::string& kind) { return {{"optionId", id}, {"kind", kind}}; }
// The options are told apart by kind, not by position: "allow_always" comes first here, yet a case
// that wants "allow_once" must still get "proceed_once".
const Json kAllOptions = {option("proceed_always", "allow_always"), option("proceed_once", "allow_once"),
                          option("cancel", "reject_once")};

// One exchange wired to a scripted agent. The exchange holds plain pointers to the reader and the
// sink, so both are declared before it and are destroyed after it.
struct AcpExchange {
  std::shared_ptr<RecordingEventSink> sink = std::make_shared<RecordingEventSink>();
  std::shared_ptr<PoisonMutex<std::vector<Json>>> written =
      std::make_shared<PoisonMutex<std::vector<Json>>>();
  std::unique_ptr<process::MessageReader> reader;
  GeminiExchange exchange;
  GeminiTurnState state;
  SharedPart<GeminiApprovals> approvals = make_part<GeminiApprovals>();

  // The whole script is laid down before anything is sent. Once its last line is read the agent's
  // output ends, which is how a closed agent is played.
  explicit AcpExchange(const std::vector<Json>& agent_lines, std::string mode = "default") {
    std::string text;
    // dump() without an indent escapes newlines inside strings, so each message takes exactly one
    // line, as the reader's framing needs.
    for (const auto& line : agent_lines) text += line.dump() + "\n";
    reader = std::make_unique<process::MessageReader>(std::make_unique<ScriptSource>(std::move(text)));
    exchange.reader = reader.get();
    exchange.writer = process::make_stdin_writer(std::make_unique<AcpStdinLines>(written));
    exchange.counter = process::make_request_id_counter();
    exchange.app = sink.get();
    // Both ids matter to the tests: "tab-1" is looked up among the tabs in automatic approval, and
    // "msg-1" is the first half of a pending approval's key, as in "msg-1:4".
    exchange.terminal_tab_id = "tab-1";
    exchange.message_id = "msg-1";
    exchange.approval_mode = std::move(mode);
    exchange.approvals = approvals;
  }
  // Runs one request to its end on the calling thread, and updates met on the way go into state.
  // The counter is new for each AcpExchange and starts at 1, which is why the scripts end with a
  // response to id 1.
  Expected<Json> send(const std::string& method, const std::optional<std::string>& prompt = std::nullopt) {
    return handle_gemini_session_update(exchange, method, Json::object(), state, prompt);
  }
  // Returns a copy, so the lock is not held while a test compares. The first dereference unwraps
  // the result of lock(), the second reaches the vector.
  std::vector<Json> lines() {
    auto guard = written->lock();
    return **guard;
  }
  std::vector<std::string> streamed_text() {
    std::vector<std::string> out;
    for (const auto& e : sink->events_named("stream-chunk")) {
      const Json payload = Json::parse(e.payload_json);
      // Events with an empty chunk are left out, so that only text remains, in the order it was
      // sent.
      if (!payload["chunk"].get<std::string>().empty()) out.push_back(payload["chunk"]);
    }
    return out;
  }
};

// Only the last message may end the wait. The string "1" is not the number 1, and 7 is another id.
// The third message has the right id and even a result, but its method makes it a request from the
// agent.
TEST(GeminiExchange, WaitsForItsOwnResponseAndRefusesOtherRequests) {
  AcpExchange ex({response("1", {{"wrong", true}}),
                  response(7, {{"wrong", true}}),
                  {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "fs/read_text_file"}, {"result", {{"x", 1}}}},
                  {{"jsonrpc", "2.0"}, {"method", "something/else"}},
                  response(1, {{"ok", true}})});
  auto result = ex.send("initialize");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (Json{{"ok", true}}));
  const auto lines = ex.lines();
  // The request itself and one refusal. The unknown notification has no id, so it gets no answer.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].dump(), R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{}})");
  // The refusal carries the id of the agent's request, which is 1 here only because both sides
  // count on their own. The comparison as text works because dump() writes object keys in sorted
  // order.
  EXPECT_EQ(
      lines[1].dump(),
      R"({"error":{"code":-32601,"message":"Method not found: fs/read_text_file"},"id":1,"jsonrpc":"2.0"})");
}

TEST(GeminiExchange, ErrorTexts) {
  struct Case {
    Json error;
    std::string text;
  };
  // The message is joined with data.details by a colon when details are there, and stands alone
  // otherwise. An error without a message is shown whole as indented JSON, and a null error falls
  // back to a text that names the method.
  const std::vector<Case> cases = {
      {{{"code", -32603},
        {"message", "Internal error"},
        {"data", {{"details", "No previous sessions found."}}}},
       "Internal error: No previous sessions found."},
      {{{"code", -32000}, {"message", "Gemini API key is missing or not configured."}},
       "Gemini API key is missing or not configured."},
      {{{"code", 5}}, "{\n  \"code\": 5\n}"},
      {nullptr, "Gemini ACP session/new failed"},
  };
  for (const auto& c : cases) {
    AcpExchange ex(std::vector<Json>{{{"jsonrpc", "2.0"}, {"id", 1}, {"error", c.error}}});
    auto result = ex.send("session/new");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.text);
  }
  // With an empty script the output ends before any response, and the error names the method that
  // was waited for.
  AcpExchange closed({});
  auto result = closed.send("session/prompt");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Gemini ACP closed while waiting for session/prompt");
}

// No thread plays the user here, so each answer has to come from the mode and the options on offer
// alone.
TEST(GeminiExchange, PermissionAnswersFromTheMode) {
  struct Case {
    std::string mode;
    std::string kind;
    Json options;
    std::optional<std::string> chosen;  // none: the cancelled outcome
  };
  // "plan" takes a reject option and never an allow one, so with only allow options the outcome is
  // cancelled. "yolo" wants an allow option, so a lone "reject_always" also gives cancelled. In
  // the last row "allow_always" would win, but its optionId is the number 3 and not a string, so
  // the choice falls to "o".
  const std::vector<Case> cases = {
      {"plan", "execute", {option("a", "allow_once"), option("b", "allow_always")}, std::nullopt},
      {"plan", "execute", kAllOptions, "cancel"},
      {"yolo", "execute", {option("r", "reject_always")}, std::nullopt},
      {"yolo", "execute", kAllOptions, "proceed_always"},
      {"auto_edit", "edit", kAllOptions, "proceed_always"},
      {"auto_edit", "edit", {option("o", "allow_once"), {{"optionId", 3}, {"kind", "allow_always"}}}, "o"},
  };
  for (const auto& c : cases) {
    // The request id 0 is deliberate input: it must be answered like any other id and not be taken
    // for a missing one.
    AcpExchange ex({permission_request(0, c.kind, c.options), response(1, nullptr)}, c.mode);
    ASSERT_TRUE(ex.send("session/prompt", "go"));
    const auto lines = ex.lines();
    ASSERT_EQ(lines.size(), 2u) << c.mode;
    const Json outcome =
        c.chosen ? Json{{"outcome", "selected"}, {"optionId", *c.chosen}} : Json{{"outcome", "cancelled"}};
    EXPECT_EQ(lines[1], (Json{{"id", 0}, {"jsonrpc", "2.0"}, {"result", {{"outcome", outcome}}}}))
        << c.mode << " " << c.options.dump();
    // A request settled by the mode leaves no approval card in the turn.
    EXPECT_TRUE(ex.state.blocks.empty());
  }
  // A tab in automatic approval takes the table too: "default" picks allow_once.
  AcpExchange automatic(
      std::vector<Json>{permission_request("p", "execute", kAllOptions), response(1, nullptr)});
  (void)automatic.approvals->with([](GeminiApprovals& value) { value.auto_approval_tabs.insert("tab-1"); });
  // The tab has to be listed before this call, since the permission request is handled inside it
  // and no user thread exists to answer a card.
  ASSERT_TRUE(automatic.send("session/prompt", "go"));
  EXPECT_EQ(automatic.lines()[1]["result"]["outcome"]["optionId"], "proceed_once");
  // The string id comes back as a string.
  EXPECT_EQ(automatic.lines()[1]["id"], "p");
}

// Here send() blocks on the approval while a second thread plays the user, finds the pending entry
// and decides.
TEST(GeminiExchange, AskedRequestsWaitForTheUser) {
  struct Case {
    std::string mode;
    chat::ApprovalDecision decision;
    Json options;
    std::optional<std::string> chosen;
    std::string state;
  };
  // "auto_edit" still asks because the kind is "execute" and not "edit", and an empty mode asks
  // too. In the last row the user allows always but only "allow_once" is offered: the agent is
  // told cancelled and not given the weaker option, while the card records "approvedAlways".
  const std::vector<Case> cases = {
      {"default", chat::ApprovalDecision::AllowOnce, kAllOptions, "proceed_once", "approved"},
      {"default", chat::ApprovalDecision::Deny, kAllOptions, "cancel", "denied"},
      {"auto_edit", chat::ApprovalDecision::AllowAlways, kAllOptions, "proceed_always", "approvedAlways"},
      {"", chat::ApprovalDecision::AllowAlways, {option("o", "allow_once")}, std::nullopt, "approvedAlways"},
  };
  for (const auto& c : cases) {
    AcpExchange ex({permission_request(4, "execute", c.options), response(1, nullptr)}, c.mode);
    // Must be running before send(), which does not return until a decision arrives. The key joins
    // the message id and the request id: "msg-1" and 4 give "msg-1:4".
    std::jthread user([&] {
      ASSERT_TRUE(quarrow_test::wait_until([&] {
        // The lock is taken anew for each poll and let go at its end. Holding it across polls
        // would keep the exchange from adding its entry.
        auto approvals = ex.approvals->lock();
        return (*approvals)->pending.contains("msg-1:4");
      }));
      // The shared pointer is copied out before the entry is erased, so the channel outlives the
      // map entry. The decision is then made with the lock released.
      std::shared_ptr<ApprovalChannel> channel;
      (void)ex.approvals->with([&](GeminiApprovals& value) {
        channel = value.pending.at("msg-1:4").channel;
        value.pending.erase("msg-1:4");
      });
      EXPECT_TRUE(channel->decide(c.decision));
    });
    ASSERT_TRUE(ex.send("session/prompt", "go"));
    // Joined here and not at the end of the scope, so that the user's thread is done before the
    // checks below read the shared state.
    user.join();
    const Json outcome =
        c.chosen ? Json{{"outcome", "selected"}, {"optionId", *c.chosen}} : Json{{"outcome", "cancelled"}};
    EXPECT_EQ(ex.lines()[1]["result"]["outcome"], outcome) << c.mode;
    // One block, not two: the answer changes the pending card in place.
    ASSERT_EQ(ex.state.blocks.size(), 1u);
    const auto* block = ex.state.blocks[0].get_if<Block::ApprovalRequest>();
    ASSERT_TRUE(block);
    EXPECT_EQ(block->request_id, "msg-1:4");
    EXPECT_EQ(block->provider, "gemini");
    EXPECT_EQ(block->state, c.state);
    // The answered card keeps what it asked about.
    EXPECT_EQ(block->title, "echo hi > x.txt");
    EXPECT_EQ(block->summary, "(Write x.txt)");
    // The pending block showed what is asked.
    bool shown = false;
    // By now the block in state is already answered, so the pending form can only be seen in the
    // events streamed earlier.
    for (const auto& e : ex.sink->events_named("stream-chunk")) {
      const Json payload = Json::parse(e.payload_json);
      // Events that carry only text have no "blocks", and indexing a const Json needs the key to
      // exist.
      if (!payload.contains("blocks")) continue;
      const Json& b = payload["blocks"][0];
      shown = shown ||
              (b["state"] == "pending" && b["title"] == "echo hi > x.txt" && b["summary"] == "(Write x.txt)");
    }
    EXPECT_TRUE(shown);
    auto approvals = ex.approvals->lock();
    EXPECT_TRUE((*approvals)->pending.empty());
  }
}

// The user never decides; the wait ends because stop_waiting turns true.
TEST(GeminiExchange, AStoppedTurnAnswersCancelled) {
  AcpExchange ex(std::vector<Json>{permission_request(2, "execute", kAllOptions), response(1, nullptr)});
  std::atomic<bool> stopped{false};
  // Called from the waiting exchange while another thread sets the flag, hence the atomic.
  ex.exchange.stop_waiting = [&] { return stopped.load(); };
  std::jthread stop([&] {
    // The flag is raised only once the request is pending, so the stop meets the wait itself and
    // not the start of the turn.
    ASSERT_TRUE(quarrow_test::wait_until([&] {
      auto approvals = ex.approvals->lock();
      return !(*approvals)->pending.empty();
    }));
    stopped = true;
  });
  // The call still succeeds: after the cancelled answer the exchange goes on to read the response
  // to its own request.
  ASSERT_TRUE(ex.send("session/prompt", "go"));
  EXPECT_EQ(ex.lines()[1]["result"]["outcome"], (Json{{"outcome", "cancelled"}}));
  auto approvals = ex.approvals->lock();
  // Nothing in this test erases the entry, so the exchange has to remove it when it gives up
  // waiting.
  EXPECT_TRUE((*approvals)->pending.empty());
}

TEST(GeminiExchange, ReplayedHistoryIsDroppedUntilThePromptShowsItself) {
  AcpExchange ex({chunk("agent_message_chunk", "old reply"),
                  update({{"sessionUpdate", "current_mode_update"}, {"currentModeId", "yolo"}}),
                  update({{"sessionUpdate", "tool_call"}, {"toolCallId", "old"}, {"title", "old tool"}}),
                  chunk("agent_message_chunk", "[MODE_UPDATE] autoEdit"), response(1, {{"ok", true}})});
  // Set before the send, as the guard has to be up when the first update is read.
  ex.state.replaying_history = true;
  ASSERT_TRUE(ex.send("session/set_mode"));
  EXPECT_EQ(ex.state.content, "");
  // Text and tool calls are dropped during the replay, but mode changes are still taken. The
  // update says "yolo" and the later notice says "autoEdit", so the last one stands.
  EXPECT_EQ(ex.state.current_mode_id, "autoEdit");
  EXPECT_TRUE(ex.state.pending_tool_calls.empty());
  // No prompt was sent, so nothing may clear the guard, not even the response.
  EXPECT_TRUE(ex.state.replaying_history);
  // Taken from the params of the updates; the response holds no session id.
  EXPECT_EQ(ex.state.session_id, "s-1");

  // An older prompt's echo is replayed history; the current one clears the guard.
  AcpExchange prompt({chunk("user_message_chunk", "an older prompt"),
                      chunk("user_message_chunk", "  the prompt \n"), chunk("agent_message_chunk", "new "),
                      chunk("agent_message_chunk", "reply"), response(1, {{"stopReason", "end_turn"}})});
  prompt.state.replaying_history = true;
  ASSERT_TRUE(prompt.send("session/prompt", "the prompt"));
  // The echo "  the prompt \n" matches "the prompt" although it has blanks around it, and what
  // follows it counts as this turn's reply.
  EXPECT_EQ(prompt.state.content, "new reply");
  EXPECT_TRUE(prompt.state.current_turn_started);
  EXPECT_EQ(prompt.streamed_text(), (std::vector<std::string>{"new ", "reply"}));

  // Without an echo the first own output clears it; a mode notice is never text.
  AcpExchange fresh({chunk("agent_message_chunk", "[MODE_UPDATE] yolo"),
                     chunk("agent_message_chunk", "Hello"), response(1, nullptr)});
  fresh.state.replaying_history = true;
  ASSERT_TRUE(fresh.send("session/prompt", "hi"));
  // The notice sets the mode but shows up neither in the content nor in the stream.
  EXPECT_EQ(fresh.state.content, "Hello");
  EXPECT_EQ(fresh.state.current_mode_id, "yolo");
  EXPECT_EQ(fresh.streamed_text(), (std::vector<std::string>{"Hello"}));
}

TEST(GeminiExchange, PiecesOfAThoughtJoinIntoOneReasoningText) {
  // The CLI sends each piece as "**subject**\n" and the piece trimmed; a
  // piece that goes on with the thought has an empty subject.
  struct Case {
    std::vector<std::string> pieces;
    std::string text;
  };
  // In the first row a space is put between "write" and "the file", but none is added before "
  // now.", which brings its own. A new subject starts a new paragraph after a blank line. An empty
  // subject at the start is dropped, and a piece with nothing after it adds nothing. Pieces
  // without a subject line join as they are.
  const std::vector<Case> cases = {
      {{"**Planning**\nI will write", "****\nthe file", "****\n now."},
       "**Planning**\nI will write the file now."},
      {{"**Planning**\nFirst.", "**Checking**\nSecond."}, "**Planning**\nFirst.\n\n**Checking**\nSecond."},
      {{"****\nNo subject yet.", "****\n"}, "No subject yet."},
      {{"plain", " text"}, "plain text"},
  };
  for (const auto& c : cases) {
    std::vector<Json> script;
    for (const auto& piece : c.pieces) script.push_back(chunk("agent_thought_chunk", piece));
    script.push_back(response(1, nullptr));
    AcpExchange ex(script);
    ASSERT_TRUE(ex.send("session/prompt", "go"));
    EXPECT_EQ(ex.state.thought_text, c.text) << c.pieces.front();
    // Later pieces extend the one block and do not add more.
    ASSERT_EQ(ex.state.blocks.size(), 1u);
    EXPECT_EQ(ex.state.blocks[0], Block(Block::Reasoning{c.text}));
  }
}

TEST(GeminiExchange, ThoughtsPlansAndToolCallsBecomeBlocks) {
  // A null oldText means the file did not exist, which makes the change an "add". The blanks
  // around the path are trimmed.
  const Json diff_item = {{"type", "diff"}, {"path", " a.txt "}, {"oldText", nullptr}, {"newText", "x\n"}};
  AcpExchange ex(
      {chunk("agent_thought_chunk", "think"), chunk("agent_thought_chunk", "more"),
       update({{"sessionUpdate", "plan"},
               {"entries",
                {{{"content", "first"}, {"status", "completed"}, {"priority", "high"}},
                 {{"content", "  "}},
                 {{"content", " third "}}}}}),
       update({{"sessionUpdate", "tool_call"},
               {"toolCallId", "w"},
               {"title", "Write a.txt"},
               {"kind", "edit"},
               {"locations", {{{"path", "/w/a.txt"}}, {{"line", 1}}}},
               {"content", {{{"type", "content"}, {"content", {{"type", "text"}, {"text", "gone"}}}}}}}),
       update({{"sessionUpdate", "tool_call_update"}, {"toolCallId", "w"}, {"status", "in_progress"}}),
       update({{"sessionUpdate", "tool_call_update"},
               {"toolCallId", "w"},
               {"status", "completed"},
               {"content", {diff_item}}}),
       update({{"sessionUpdate", "tool_call_update"},
               {"toolCallId", "f"},
               {"status", "failed"},
               {"content", {diff_item}}}),
       update({{"sessionUpdate", "tool_call_update"}, {"toolCallId", "t"}, {"status", "completed"}}),
       response(1, nullptr)});
  ASSERT_TRUE(ex.send("session/prompt", "go"));
  // Chunks of one thought join as they came, with no break between them.
  EXPECT_EQ(ex.state.thought_text, "thinkmore");
  // The blank second entry is skipped but keeps its number, so the third is still 3. A missing
  // status becomes "pending" and a missing priority "medium".
  EXPECT_EQ(ex.state.plan_text, "1. [completed | high] first\n3. [pending | medium] third");
  // Reasoning, plan, one block for "w", two for "f" and one for "t". The "in_progress" update adds
  // none.
  ASSERT_EQ(ex.state.blocks.size(), 6u);
  EXPECT_EQ(ex.state.blocks[0], Block(Block::Reasoning{"thinkmore"}));
  EXPECT_EQ(ex.state.blocks[1],
            Block(Block::Plan{"1. [completed | high] first\n3. [pending | medium] third"}));
  // A completed write with its diff and no output is one file change.
  const auto* write = ex.state.blocks[2].get_if<Block::FileChange>();
  // The content of the completing update replaces what the call had, so the earlier text "gone" is
  // no output any more and no tool block is needed.
  ASSERT_TRUE(write);
  EXPECT_EQ(write->path, "a.txt");
  EXPECT_EQ(write->change_type, "add");
  EXPECT_EQ(write->status, "completed");
  // A failed one also gets its tool block; an unnamed one is "tool".
  EXPECT_TRUE(ex.state.blocks[3].get_if<Block::FileChange>());
  EXPECT_EQ(ex.state.blocks[4], Block(Block::Tool{"tool", std::nullopt, "failed", std::nullopt}));
  // "t" was never announced by a "tool_call"; its update alone is enough to make a block.
  EXPECT_EQ(ex.state.blocks[5], Block(Block::Tool{"tool", std::nullopt, "completed", std::nullopt}));
  // A call leaves the map once it has completed or failed.
  EXPECT_TRUE(ex.state.pending_tool_calls.empty());
}

// Calls the merge directly, without an exchange, to pin down which parts of an update replace,
// which are kept and which are skipped.
TEST(GeminiExchange, ToolCallMerging) {
  AcpToolCallState call;
  merge_acp_tool_call(call,
                      {{"title", "run"},
                       {"kind", "execute"},
                       {"locations", {{{"path", "a"}}, {{"kind", "x"}}, {{"path", 2}}, {{"path", "b"}}}},
                       {"content",
                        {{{"type", "terminal"}, {"terminalId", "t1"}},
                         {{"type", "content"}, {"content", {{"type", "text"}, {"text", "  out  "}}}},
                         {{"type", "content"}, {"content", {{"type", "text"}, {"text", " "}}}},
                         {{"type", "diff"}, {"path", "d"}, {"oldText", "o"}, {"newText", ""}},
                         {{"type", "diff"}, {"path", "m"}, {"oldText", "o"}, {"_meta", {{"kind", "move"}}}},
                         {{"type", "diff"}, {"path", " "}, {"newText", "n"}}}}});
  // Entries with no path, or with a path that is not a string, are passed over and do not spoil
  // the rest.
  EXPECT_EQ(call.locations, (std::vector<std::string>{"a", "b"}));
  // A terminal is recorded by its id, text is trimmed, and text that is only blanks gives no
  // output.
  EXPECT_EQ(call.outputs, (std::vector<std::string>{"Terminal: t1", "out"}));
  // The third diff has a blank path and is dropped.
  ASSERT_EQ(call.diffs.size(), 2u);
  // Old text with an empty new text counts as a deletion. The next diff is marked as a move in
  // "_meta" and counts as an update, though it has no newText.
  EXPECT_EQ(call.diffs[0].change_type, "delete");
  EXPECT_EQ(call.diffs[1].change_type, "update");
  // Keys of another type, and an update without content, keep what is there.
  merge_acp_tool_call(call, {{"title", 3}, {"status", "in_progress"}, {"locations", "x"}});
  EXPECT_EQ(call.title, "run");
  EXPECT_EQ(call.outputs.size(), 2u);
  EXPECT_EQ(call.locations.size(), 2u);
  // An empty array is not the same as no content: it replaces the old content and so clears
  // outputs and diffs together.
  merge_acp_tool_call(call, {{"content", Json::array()}});
  EXPECT_TRUE(call.outputs.empty());
  EXPECT_TRUE(call.diffs.empty());
}

TEST(GeminiExchange, ApprovalModesAndModeNames) {
  core::AcpSession session;
  records::AgentTransportSession previous;
  previous.permission_mode = "yolo";
  // With the second argument false the result is "plan", even though the previous session had
  // "yolo".
  EXPECT_EQ(gemini_approval_mode(session, false, previous), "plan");
  // With it true, the previous session's mode is taken over, and "auto_edit" applies when there is
  // none.
  EXPECT_EQ(gemini_approval_mode(session, true, previous), "yolo");
  EXPECT_EQ(gemini_approval_mode(session, true, std::nullopt), "auto_edit");
  session.permission_mode["gemini"] = "default";
  // The session's own entry for "gemini" goes before the previous session's mode, and plan_mode
  // below goes before both.
  EXPECT_EQ(gemini_approval_mode(session, true, previous), "default");
  session.plan_mode = true;
  EXPECT_EQ(gemini_approval_mode(session, true, previous), "plan");

  // Only "auto_edit" is spelled differently on the agent's side. A blank mode becomes "default".
  const std::vector<std::pair<std::string, std::string>> ids = {
      {"auto_edit", "autoEdit"}, {" ", "default"}, {"yolo", "yolo"}, {"plan", "plan"}};
  for (const auto& [mode, id] : ids) EXPECT_EQ(gemini_acp_mode_id(mode), id);
  EXPECT_EQ(gemini_mode_name("autoEdit"), "auto_edit");
  // Only a name that is all blanks is replaced; one with a leading blank comes back untrimmed.
  EXPECT_EQ(gemini_mode_name(" yolo"), " yolo");
  EXPECT_EQ(gemini_mode_name("  "), "default");
}

}  // namespace
}  // namespace quarrow::runtimes
