// The Codex app-server exchange over literal messages: the request and its
// answer, the server requests (approvals and the ones declined at once), the
// turn notifications, and the turn's input items and skills listing.

#include <gtest/gtest.h>

#include <thread>

#include "chat/chat_message_block.hpp"
#include "runtimes/codex_exchange_support.hpp"
#include "runtimes/internal/codex_approvals.hpp"
#include "runtimes/internal/codex_dispatch.hpp"
#include "runtimes/internal/codex_notifications.hpp"
#include "runtimes/internal/codex_skills_listing.hpp"
#include "runtimes/internal/codex_turn_input.hpp"
#include "support/wait.hpp"

namespace quarrow::runtimes {
namespace {

using namespace testing;
using chat::ApprovalDecision;

// Runs one request against scripted server output. The counter is new each time, so the request
// goes out with id 1 and the scripts answer to that id. The script's end stands for a server that
// closed its output.
Expected<Json> dispatch(Exchange& x, const std::string& output, const std::string& method = "initialize") {
  process::MessageReader reader(std::make_unique<ScriptSource>(output));
  auto counter = process::make_request_id_counter();
  return dispatch_codex_message(reader, x.writer, counter, method,
                                Json{{"clientInfo", {{"name", "quarrow"}}}}, x.context, x.state);
}

// ---- the request and its answer ----

TEST(CodexDispatch, TheAnswerToTheRequestDecides) {
  struct Case {
    const char* output;
    bool ok;
    Json value;  // the result, or the error text
  };
  // An answer without a result is a success with null. The mere presence of "error" makes a
  // failure, even when it is null. Its text is the message, kept when empty; without a message the
  // whole error object is shown as indented JSON.
  const Case cases[] = {
      {R"({"id":1,"result":{"userAgent":"x"}})", true, {{"userAgent", "x"}}},
      {R"({"id":1})", true, nullptr},
      {R"({"id":1,"error":null})", false, "Unknown Codex app-server error"},
      {R"({"id":1,"error":{"code":-32600}})", false, "{\n  \"code\": -32600\n}"},
      {R"({"id":1,"error":{"message":""}})", false, ""},
      {R"({"id":1,"error":{"code":-32600,"message":"no active turn"}})", false, "no active turn"},
      // Other ids, a string id and a fractional one are not the answer.
      {"{\"id\":0,\"result\":1}\n{\"id\":\"1\",\"result\":2}\n{\"id\":1.0,\"result\":3}\n{\"id\":1,"
       "\"result\":4}",
       true, 4},
      {"", false, "Codex app-server closed while waiting for initialize"},
      {"\n\n{\"id\":0,\"result\":1}\n", false, "Codex app-server closed while waiting for initialize"},
  };
  for (const auto& c : cases) {
    Exchange x;
    auto got = dispatch(x, c.output);
    // ASSERT rather than EXPECT, since the value or the error is read next and just one of them
    // exists.
    ASSERT_EQ(got.ok(), c.ok) << c.output;
    if (c.ok)
      EXPECT_EQ(*got, c.value) << c.output;
    else
      EXPECT_EQ(got.error(), c.value.get<std::string>()) << c.output;
  }
}

TEST(CodexDispatch, WritesTheRequestWithTheNextIdAndNoJsonrpcMember) {
  Exchange x;
  // The only message has id 7, which is not the id of this request, so the exchange ends as
  // closed; what counts here is the line written.
  process::MessageReader reader(std::make_unique<ScriptSource>("{\"id\":7,\"result\":{}}\n"));
  auto counter = process::make_request_id_counter();
  ASSERT_TRUE(process::next_jsonrpc_request_id(counter).ok());  // 1 is taken, 2 goes out
  auto got = dispatch_codex_message(reader, x.writer, counter, "skills/list", Json{{"cwds", {"/w"}}},
                                    x.context, x.state);
  EXPECT_FALSE(got.ok());
  ASSERT_EQ(x.written->lines().size(), 1u);
  // The dumped text is compared, not the parsed value, so an extra member such as "jsonrpc" would
  // show.
  EXPECT_EQ(x.written->lines()[0].dump(), R"({"id":2,"method":"skills/list","params":{"cwds":["/w"]}})");
}

// Three messages come before the answer: two text deltas and a server request. All are handled
// inside the same dispatch call, before it returns the result.
TEST(CodexDispatch, MessagesBeforeTheAnswerAreHandledInOrder) {
  Exchange x;
  const std::string output =
      R"({"method":"item/agentMessage/delta","params":{"threadId":"th","delta":"Hel","itemId":"m1"}})"
      "\n"
      R"({"method":"item/agentMessage/delta","params":{"delta":"lo","itemId":"m1"}})"
      "\n"
      // "id": null makes it a server request, answered at once.
      R"({"id":null,"method":"some/request"})"
      "\n"
      R"({"id":1,"result":{}})"
      "\n";
  ASSERT_TRUE(dispatch(x, output).ok());
  // The state gathers the deltas, "Hel" and "lo" to "Hello", while each chunk event carries just
  // its own piece. The second delta has no thread id and leaves the one from the first in place.
  EXPECT_EQ(x.state.text, "Hello");
  EXPECT_EQ(x.state.thread_id, "th");
  EXPECT_EQ(x.chunks(), (std::vector<std::string>{"Hel", "lo"}));
  const auto lines = x.written->lines();
  // The first line written is the request itself, the second the refusal of the server's request.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], Json::parse(R"({"id":null,"error":{"code":-32601,
      "message":"Unsupported Codex server request: some/request"}})"));
}

// The image item holds a data URL of type text/plain, which its handler rejects. That error
// becomes the result of the dispatch, although a good answer to the request follows in the script.
TEST(CodexDispatch, AFailingHandlerEndsTheExchange) {
  Exchange x;
  const std::string output =
      R"({"method":"item/completed","params":{"item":{"type":"imageGeneration","result":"data:text/plain;base64,QQ=="}}})"
      "\n"
      R"({"id":1,"result":{}})";
  auto got = dispatch(x, output);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "Only image data URLs are supported.");
}

// ---- approval replies and blocks ----

TEST(CodexApprovals, RepliesByMethodAndDecision) {
  // The reply hands back the requested permissions unchanged, so one value serves as both input
  // and expected output.
  const Json perms = {{"fileSystem", {{"write", {"/w"}}}}, {"network", {{"enabled", true}}}};
  const Json params = {{"permissions", perms}};
  // "confirm" has a default and "note" has none, so the accepted form holds {"confirm": true}
  // alone. The persist list offers "session", which a permanent approval can pick.
  const Json elicitation = {
      {"_meta", {{"persist", {"session", "always"}}}},
      {"requestedSchema",
       {{"type", "object"},
        {"properties",
         {{"confirm", {{"type", "boolean"}, {"default", true}}}, {"note", {{"type", "string"}}}}}}}};
  struct Case {
    const char* method;
    ApprovalDecision decision;
    Json params;
    Json result;
  };
  // The reply's shape depends on the method. Commands and file changes get one decision word.
  // Permissions get the granted set and a scope: a denial is an empty set for the turn, and so is
  // a request whose params are no object. A method not known here is declined even when the user
  // allowed it. An elicitation that doesn't offer persistence is accepted without "_meta".
  const Case cases[] = {
      {"item/commandExecution/requestApproval", ApprovalDecision::AllowOnce, {}, {{"decision", "accept"}}},
      {"item/commandExecution/requestApproval",
       ApprovalDecision::AllowAlways,
       {},
       {{"decision", "acceptForSession"}}},
      {"item/fileChange/requestApproval", ApprovalDecision::Deny, {}, {{"decision", "decline"}}},
      {"item/permissions/requestApproval",
       ApprovalDecision::AllowOnce,
       params,
       {{"permissions", perms}, {"scope", "turn"}}},
      {"item/permissions/requestApproval",
       ApprovalDecision::AllowAlways,
       params,
       {{"permissions", perms}, {"scope", "session"}}},
      {"item/permissions/requestApproval",
       ApprovalDecision::Deny,
       params,
       {{"permissions", Json::object()}, {"scope", "turn"}}},
      {"item/permissions/requestApproval",
       ApprovalDecision::AllowOnce,
       {{"permissions", "odd"}},
       {{"permissions", "odd"}, {"scope", "turn"}}},
      {"item/permissions/requestApproval",
       ApprovalDecision::AllowOnce,
       "not an object",
       {{"permissions", Json::object()}, {"scope", "turn"}}},
      // Same length, other letters.
      {"item/commandExecution/requestApprovaL", ApprovalDecision::AllowOnce, {}, {{"decision", "decline"}}},
      // An elicitation: accepted with the form's own defaults; for the tab, in
      // the session where Codex offers that; or declined.
      {"mcpServer/elicitation/request",
       ApprovalDecision::AllowOnce,
       elicitation,
       {{"action", "accept"}, {"content", {{"confirm", true}}}}},
      {"mcpServer/elicitation/request",
       ApprovalDecision::AllowAlways,
       elicitation,
       {{"action", "accept"}, {"content", {{"confirm", true}}}, {"_meta", {{"persist", "session"}}}}},
      {"mcpServer/elicitation/request",
       ApprovalDecision::AllowAlways,
       {{"requestedSchema", {{"properties", Json::object()}}}},
       {{"action", "accept"}, {"content", Json::object()}}},
      {"mcpServer/elicitation/request", ApprovalDecision::Deny, elicitation, {{"action", "decline"}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(build_codex_approval_reply(c.method, c.params, c.decision), c.result) << c.method;
}

// When no line is left the result is no value rather than an empty string, so a block built from
// it has a null summary.
TEST(CodexApprovals, DetailLinesAreTrimmedAndBlankOnesDropped) {
  EXPECT_EQ(join_detail_lines({"  first ", "", "   ", std::nullopt}), "first");
  EXPECT_EQ(join_detail_lines({"a", std::nullopt, "b"}), "a\nb");
  EXPECT_EQ(join_detail_lines({" ", std::nullopt}), std::nullopt);
}

// The first block is approved with no texts given, and its title must then be null: the new block
// takes the old one's place, nothing is merged. A caller that wants to keep the texts has to pass
// them again.
TEST(CodexApprovals, AnUpsertReplacesTheBlockOfItsIdWhole) {
  std::vector<chat::ChatMessageBlock> blocks{chat::ChatMessageBlock::Text{"hi", "markdown"}};
  std::map<std::string, std::size_t> index;
  upsert_codex_approval_block(blocks, index, "m:0", "commandExecution", "T", "D", "S", "pending");
  upsert_codex_approval_block(blocks, index, "m:1", "fileChange", "T2", std::nullopt, std::nullopt,
                              "pending");
  upsert_codex_approval_block(blocks, index, "m:0", "commandExecution", std::nullopt, std::nullopt,
                              std::nullopt, "approved");
  // has_members ignores members not listed here but compares array lengths, so this also proves
  // that there are exactly three blocks.
  EXPECT_TRUE(has_members(Json::parse(R"([{"kind":"text"},
      {"requestId":"m:0","toolName":"commandExecution","provider":"codex","title":null,"description":null,
       "summary":null,"persistentLabel":"Yes, for this tab","state":"approved"},
      {"requestId":"m:1","title":"T2","state":"pending"}])"),
                          blocks_json(blocks)));
  // An index entry that points outside the list appends again.
  index["m:9"] = 40;
  upsert_codex_approval_block(blocks, index, "m:9", "permissions", std::nullopt, std::nullopt, std::nullopt,
                              "x");
  EXPECT_EQ(blocks.size(), 4u);
  // The entry moved from 40 to 3, the place of the appended block, so a next upsert for this id
  // would find it.
  EXPECT_EQ(index["m:9"], 3u);
}

// A tab in automatic approval: the request is answered without waiting.
struct AutoCase {
  const char* method;
  Json params;
  Json block;   // members the approval block must have
  Json result;  // the reply's result
};

// With its tab in the automatic set, a request is approved for the session and no one is asked.
// The block must still show what was approved.
TEST(CodexApprovals, AnAutomaticTabIsAnsweredAtOnceWithTheRequestsTexts) {
  // The summary takes just what it can read, while the reply hands back the request as it came. In
  // the third kind of request, the read list ["/a", 3, "/b"] shows as "Read: /a, /b", the empty
  // write list is left out and "enabled":"true", a string, is not shown as network access; the
  // granted permissions keep all of these.
  const AutoCase cases[] = {
      {"item/commandExecution/requestApproval",
       {{"command", "/bin/bash -lc 'ls'"}, {"cwd", "/w"}, {"reason", "List?"}},
       {{"toolName", "commandExecution"},
        {"title", "Codex wants to run a command"},
        {"description", "List?"},
        {"summary", "Command: /bin/bash -lc 'ls'\nCwd: /w"}},
       {{"decision", "acceptForSession"}}},
      {"item/commandExecution/requestApproval",
       Json::object(),
       {{"summary", nullptr}, {"description", nullptr}},
       {{"decision", "acceptForSession"}}},
      {"item/fileChange/requestApproval",
       {{"reason", "Edit"}, {"grantRoot", "/w"}},
       {{"toolName", "fileChange"},
        {"title", "Codex wants to apply file changes"},
        {"description", "Edit"},
        {"summary", "Reason: Edit\nGrant root: /w"}},
       {{"decision", "acceptForSession"}}},
      {"item/permissions/requestApproval",
       {{"permissions",
         {{"fileSystem", {{"read", {"/a", 3, "/b"}}, {"write", Json::array()}}},
          {"network", {{"enabled", "true"}}}}}},
       {{"toolName", "permissions"},
        {"title", "Codex requests additional permissions"},
        {"summary", "Read: /a, /b"}},
       {{"permissions",
         {{"fileSystem", {{"read", {"/a", 3, "/b"}}, {"write", Json::array()}}},
          {"network", {{"enabled", "true"}}}}},
        {"scope", "session"}}},
      {"item/permissions/requestApproval",
       {{"permissions", {{"network", {{"enabled", true}}}}}},
       {{"summary", "Network: enabled"}},
       {{"permissions", {{"network", {{"enabled", true}}}}}, {"scope", "session"}}},
  };
  for (const auto& c : cases) {
    Exchange x;
    (void)x.context.approvals.auto_approval_tabs->with(
        [](CodexAutoApprovalTabs& t) { t.tabs.insert("tab-1"); });
    // Called on the test's own thread: no other thread is there to decide, so a request that
    // waited would hang the test.
    ASSERT_TRUE(handle_codex_server_request(x.writer, x.context, 42, c.method, c.params, x.state).ok());
    // These members are the same for all cases. The block's id joins the message id and the
    // server's request id, "msg-1" and 42 to "msg-1:42".
    Json block = c.block;
    block["kind"] = "approvalRequest";
    block["requestId"] = "msg-1:42";
    block["provider"] = "codex";
    block["state"] = "approvedAlways";
    EXPECT_TRUE(has_members(Json::array({block}), blocks_json(x.state.item_blocks)))
        << c.method << " " << blocks_json(x.state.item_blocks);
    // The reply carries the server's own id, a number.
    EXPECT_EQ(x.written->lines(), (std::vector<Json>{{{"id", 42}, {"result", c.result}}})) << c.method;
    // One list means that the block appeared already approved, with no pending state shown before
    // it.
    EXPECT_EQ(x.block_lists().size(), 1u);
    auto pending = x.context.approvals.pending_approvals->with(
        [](CodexPendingApprovals& p) { return p.entries.size(); });
    EXPECT_EQ(*pending, 0u);
  }
}

// The number of requests now waiting for a decision. The tests poll it from their own thread while
// a handler runs on another.
std::size_t pending_count(const Exchange& x) {
  return *x.context.approvals.pending_approvals->with(
      [](CodexPendingApprovals& p) { return p.entries.size(); });
}

// The handler blocks until someone decides, so it runs on a second thread while the test plays the
// user. Until the join, the test keeps to the pending approvals and leaves the exchange's state
// alone.
TEST(CodexApprovals, AWaitingRequestTakesTheUsersDecision) {
  Exchange x;
  const Json params = {{"command", "touch a"}, {"reason", "Touch?"}};
  std::thread handler([&] {
    EXPECT_TRUE(handle_codex_server_request(x.writer, x.context, 0, "item/commandExecution/requestApproval",
                                            params, x.state)
                    .ok());
  });
  // The entry must be there before it can be decided; its appearance also shows that the handler
  // got as far as asking.
  ASSERT_TRUE(quarrow_test::wait_until([&] { return pending_count(x) == 1; }));
  // The entry is copied out and decided after the call returns. The copy shares the channel with
  // the waiting handler. An entry not found comes back with no channel, which the next check
  // catches.
  auto entry = *x.context.approvals.pending_approvals->with([](CodexPendingApprovals& p) {
    auto it = p.entries.find("msg-1:0");
    return it == p.entries.end() ? PendingApproval{} : it->second;
  });
  ASSERT_TRUE(entry.channel);
  EXPECT_EQ(entry.terminal_tab_id, "tab-1");
  entry.channel->decide(ApprovalDecision::AllowOnce);
  handler.join();

  // Pending with the texts, then decided keeping them.
  const auto lists = x.block_lists();
  // One list when the request starts to wait and one after the decision.
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_TRUE(has_members(
      Json::parse(R"([{"state":"pending","summary":"Command: touch a","description":"Touch?"}])"), lists[0]));
  EXPECT_TRUE(
      has_members(Json::parse(R"([{"requestId":"msg-1:0","toolName":"commandExecution","state":"approved",
      "title":"Codex wants to run a command","summary":"Command: touch a","description":"Touch?"}])"),
                  lists[1]));
  EXPECT_EQ(x.written->lines(),
            (std::vector<Json>{Json::parse(R"({"id":0,"result":{"decision":"accept"}})")}));
  // The handler takes its own entry out once it is decided.
  EXPECT_EQ(pending_count(x), 0u);
}

// A turn stopped while a request waits counts as a denial: the server still gets its reply, here
// with an empty permission set, and the block ends as "denied". The request id is a string this
// time; it goes back as a string and joins the block's id without quotes.
TEST(CodexApprovals, AStoppedTurnDeniesAndLeavesNoEntry) {
  Exchange x;
  // Atomic because the test sets it while the handler's thread reads it through stop_waiting.
  std::atomic<bool> stopped{false};
  // Set before the thread starts, so the handler sees it from its first check on.
  x.context.stop_waiting = [&] { return stopped.load(); };
  std::thread handler([&] {
    EXPECT_TRUE(handle_codex_server_request(x.writer, x.context, "r-1", "item/permissions/requestApproval",
                                            {{"permissions", {{"network", {{"enabled", true}}}}}}, x.state)
                    .ok());
  });
  ASSERT_TRUE(quarrow_test::wait_until([&] { return pending_count(x) == 1; }));
  stopped = true;
  handler.join();
  EXPECT_EQ(x.written->lines(),
            (std::vector<Json>{Json::parse(R"({"id":"r-1","result":{"permissions":{},"scope":"turn"}})")}));
  EXPECT_TRUE(has_members(Json::parse(R"([{"requestId":"msg-1:r-1","state":"denied"}])"),
                          blocks_json(x.state.item_blocks)));
  EXPECT_EQ(pending_count(x), 0u);
}

// Two requests with one id would share one entry, and the first waiter could no longer be reached
// if the second took it over. The later request is declined at once instead.
TEST(CodexApprovals, ALiveEntryUnderTheSameIdIsNeverReplaced) {
  Exchange x;
  auto live = std::make_shared<ApprovalChannel>();
  (void)x.context.approvals.pending_approvals->with([&](CodexPendingApprovals& p) {
    // Puts in an entry under the id that request 5 of message "msg-1" will get, as if an earlier
    // handler were still waiting on it.
    p.entries["msg-1:5"] = PendingApproval{live, "tab-1"};
  });
  ASSERT_TRUE(
      handle_codex_server_request(x.writer, x.context, 5, "item/fileChange/requestApproval", {}, x.state)
          .ok());
  EXPECT_EQ(x.written->lines(),
            (std::vector<Json>{Json::parse(R"({"id":5,"result":{"decision":"decline"}})")}));
  auto kept = *x.context.approvals.pending_approvals->with(
      [&](CodexPendingApprovals& p) { return p.entries.at("msg-1:5").channel; });
  // The same channel object, not an equal one: the earlier waiter can still be decided through it.
  EXPECT_EQ(kept, live);
}

// Neither request waits for the user. A request for input gets a proper result with empty answers,
// the other the error -32601. Both leave a warning in the message, so the user can see why the
// turn went on without them.
TEST(CodexApprovals, OtherServerRequestsAreDeclinedAndNoted) {
  struct Case {
    const char* method;
    Json reply;
    const char* note;
  };
  const Case cases[] = {
      {"item/tool/requestUserInput",
       {{"id", 3}, {"result", {{"answers", Json::object()}}}},
       "Codex 请求用户输入（item/tool/requestUserInput），Quarrow 无法在这里回答，已回复空答案。"},
      {"account/chatgptAuthTokens/refresh",
       {{"id", 3},
        {"error",
         {{"code", -32601},
          {"message", "Unsupported Codex server request: account/chatgptAuthTokens/refresh"}}}},
       "Codex 发来 Quarrow 无法回答的请求（account/chatgptAuthTokens/refresh），已回复不支持。"},
  };
  for (const auto& c : cases) {
    Exchange x;
    ASSERT_TRUE(handle_codex_server_request(x.writer, x.context, 3, c.method, nullptr, x.state).ok());
    EXPECT_EQ(x.written->lines(), std::vector<Json>{c.reply}) << c.method;
    // The note is pasted into JSON text as it is, which works as long as no note holds a quote or
    // a backslash.
    EXPECT_EQ(blocks_json(x.state.item_blocks),
              Json::parse(std::string(R"([{"kind":"status","level":"warning","text":")") + c.note + "\"}]"));
  }
}

// ---- turn notifications ----

Status notify(Exchange& x, const std::string& method, const Json& params) {
  return handle_codex_notification(x.context, method, params, x.state);
}

// Thread and turn ids are picked up from notifications of different kinds, whether the turn id
// comes as "turnId" or inside "turn".
TEST(CodexNotifications, IdsAndUsageComeFromEveryNotification) {
  Exchange x;
  // The server announces a turn before it reports the turn's usage.
  ASSERT_TRUE(notify(x, "turn/started", {{"threadId", "th"}, {"turn", {{"id", "tu"}}}}).ok());
  ASSERT_TRUE(
      notify(x, "thread/tokenUsage/updated", Json::parse(R"({"threadId":"th","turnId":"tu","tokenUsage":{
      "total":{"totalTokens":19,"inputTokens":12,"cachedInputTokens":5,"outputTokens":7},
      "last":{"totalTokens":19,"inputTokens":12,"cachedInputTokens":5,"outputTokens":7},
      "modelContextWindow":258400}})"))
          .ok());
  EXPECT_EQ(x.state.thread_id, "th");
  EXPECT_EQ(x.state.turn_id, "tu");
  // The prompt count is inputTokens as sent, 12: the 5 cached tokens are neither added nor taken
  // off.
  EXPECT_EQ(x.state.usage.prompt_tokens, 12u);
  EXPECT_EQ(x.state.usage.completion_tokens, 7u);
  EXPECT_EQ(x.state.usage.context_window_tokens, 258400u);
  // The numeric turnId is ignored and the last good one stays, while the new thread id is taken
  // from the same message.
  ASSERT_TRUE(notify(x, "warning", {{"threadId", "th2"}, {"turnId", 5}}).ok());
  EXPECT_EQ(x.state.thread_id, "th2");
  EXPECT_EQ(x.state.turn_id, "tu");
  // Ids and usage are kept in the state alone; the page gets no event for them.
  EXPECT_TRUE(x.sink->events().empty());
}

// An error becomes a status block, and it also becomes the reply's text when that is still blank:
// " " turns into "boom", "partial" stays. An interrupted turn without an error adds nothing. A
// missing turn or a status that is no string counts as "completed".
TEST(CodexNotifications, TurnCompletionRecordsTheOutcome) {
  struct Case {
    Json params;
    const char* text_before;
    const char* status;
    std::optional<std::string> error;
    const char* text_after;
    std::size_t blocks;
  };
  const Case cases[] = {
      {{{"turn", {{"status", "failed"}, {"error", {{"message", "boom"}}}}}},
       " ",
       "failed",
       "boom",
       "boom",
       1},
      {{{"turn", {{"status", "failed"}, {"error", {{"message", "boom"}}}}}},
       "partial",
       "failed",
       "boom",
       "partial",
       1},
      {{{"turn", {{"status", "interrupted"}, {"error", nullptr}}}}, "", "interrupted", std::nullopt, "", 0},
      {{{"threadId", "th"}}, "", "completed", std::nullopt, "", 0},
      {{{"turn", {{"status", 3}}}}, "", "completed", std::nullopt, "", 0},
  };
  for (const auto& c : cases) {
    Exchange x;
    x.state.text = c.text_before;
    ASSERT_TRUE(notify(x, "turn/completed", c.params).ok());
    // The completion is an optional value; without this check the next lines would read it while
    // empty.
    ASSERT_TRUE(x.state.completion);
    EXPECT_EQ(x.state.completion->status, c.status) << c.params;
    EXPECT_EQ(x.state.completion->error, c.error) << c.params;
    EXPECT_EQ(x.state.text, c.text_after) << c.params;
    EXPECT_EQ(x.state.item_blocks.size(), c.blocks) << c.params;
    // No block, no event: the block list goes out just when the completion added to it.
    EXPECT_EQ(x.block_lists().size(), c.blocks) << c.params;
  }
  Exchange x;
  ASSERT_TRUE(
      notify(x, "turn/completed", {{"turn", {{"status", "failed"}, {"error", {{"message", "boom"}}}}}}).ok());
  EXPECT_EQ(blocks_json(x.state.item_blocks),
            Json::parse(R"([{"kind":"status","level":"error","text":"boom"}])"));
}

TEST(CodexNotifications, PlanUpdatesKeepOnePlanBlock) {
  // Steps keep the number of their place in the plan: the blank second step is dropped and "C" is
  // still 3. A step without a status is "pending". The trimmed explanation is followed by an empty
  // line.
  EXPECT_EQ(codex_plan_text(Json::parse(R"({"explanation":" E ","plan":[{"step":"A","status":"completed"},
      {"step":"  "},{"step":"C"}]})")),
            "E\n\n1. [completed] A\n3. [pending] C");
  // With no steps, the explanation and the empty line after it are all that is joined, hence
  // "E\n".
  EXPECT_EQ(codex_plan_text(Json::parse(R"({"explanation":"E","plan":[]})")), "E\n");
  EXPECT_EQ(codex_plan_text(Json::parse(R"({"plan":[{"step":" "}]})")), std::nullopt);

  Exchange x;
  ASSERT_TRUE(notify(x, "turn/plan/updated", Json::parse(R"({"plan":[{"step":"one"}]})")).ok());
  ASSERT_TRUE(
      notify(x, "turn/plan/updated", Json::parse(R"({"plan":[{"step":"two","status":"inProgress"}]})")).ok());
  // The second update replaced the block of the first instead of adding another.
  EXPECT_EQ(blocks_json(x.state.item_blocks),
            Json::parse(R"([{"kind":"plan","text":"1. [inProgress] two"}])"));
  // Each update is sent to the page, even though the list keeps its length.
  EXPECT_EQ(x.block_lists().size(), 2u);
  // Completion leaves the plan block alone when it exists.
  ASSERT_TRUE(notify(x, "turn/completed", {{"turn", {{"status", "completed"}}}}).ok());
  EXPECT_EQ(x.state.item_blocks.size(), 1u);
}

// The state remembers the plan's text apart from the block list. When the turn completes and no
// plan block is in the list, one is made from that text, so the plan is still in the finished
// message.
TEST(CodexNotifications, AClearedPlanIsNotAddedAtCompletion) {
  Exchange x;
  ASSERT_TRUE(notify(x, "turn/plan/updated", Json::parse(R"({"plan":[{"step":"one"}]})")).ok());
  x.state.item_blocks.clear();  // as if no plan block stood in the list
  ASSERT_TRUE(notify(x, "turn/completed", {{"turn", {{"status", "completed"}}}}).ok());
  EXPECT_EQ(blocks_json(x.state.item_blocks), Json::parse(R"([{"kind":"plan","text":"1. [pending] one"}])"));
  // The text is used up by the completion, so a later one would have no plan to add.
  EXPECT_EQ(x.state.plan_text, std::nullopt);
}

TEST(CodexNotifications, GoalNotificationsApplyOnlyToAGoalCommand) {
  const Json goal = Json::parse(R"({"goal":{"objective":"Ship","status":"active","tokensUsed":10}})");
  // In an ordinary chat turn goal messages leave both the text and the goal blocks untouched.
  Exchange chat;
  ASSERT_TRUE(notify(chat, "thread/goal/updated", goal).ok());
  ASSERT_TRUE(notify(chat, "thread/goal/cleared", {{"threadId", "th"}}).ok());
  EXPECT_TRUE(chat.state.goal_blocks.empty());
  EXPECT_EQ(chat.state.text, "");

  Exchange command;
  command.state.goal_command = true;
  ASSERT_TRUE(notify(command, "thread/goal/updated", goal).ok());
  // Compared by its start, since the status text may go on with further lines, such as those about
  // tokens.
  EXPECT_TRUE(command.state.text.rfind("Status: Active\nObjective: Ship", 0) == 0) << command.state.text;
  EXPECT_TRUE(has_members(Json::parse(R"([{"kind":"codexGoal","status":"active","objective":"Ship"}])"),
                          blocks_json(command.state.goal_blocks)));
  // Clearing needs no params. The status text is replaced, not added to.
  ASSERT_TRUE(notify(command, "thread/goal/cleared", nullptr).ok());
  EXPECT_EQ(command.state.text, "Goal cleared.");

  // While a continuation runs, its reply stays the text.
  Exchange continuing;
  // A goal command whose turn goes on with a real reply: both flags are set, and the reply must
  // not be overwritten by "Goal cleared." or the status text.
  continuing.state.goal_command = true;
  continuing.state.expect_continuation = true;
  continuing.state.text = "reply";
  ASSERT_TRUE(notify(continuing, "thread/goal/updated", goal).ok());
  ASSERT_TRUE(notify(continuing, "thread/goal/cleared", nullptr).ok());
  EXPECT_EQ(continuing.state.text, "reply");
  // The goal's blocks are still sent, one list for each of the two notifications.
  EXPECT_EQ(continuing.block_lists().size(), 2u);
}

// A Stop needs the turn's id; it goes out only for the turn that
// "turn/start" answered with, once the server announced it.
TEST(CodexNotifications, AStopWaitsForTheAnnouncedTurn) {
  struct Order {
    const char* name;
    bool reply_first;
  };
  // The reply to turn/start and the announcement can come in either order, so each is tried as the
  // first and must not be enough by itself.
  for (const Order order : {Order{"reply first", true}, Order{"announcement first", false}}) {
    Exchange x;
    // The turn is declared after the exchange and owned here; the context holds a plain pointer to
    // it, so it has to live through all calls below.
    auto turn = std::make_shared<process::ActiveTurn>("tab-1", "msg-1");
    x.context.active_turn = turn.get();
    // The user pressed Stop before any turn id was known, so the request has to be held back until
    // there is one.
    turn->interrupt_requested = true;
    // The control knows the thread but no turn yet. Its counter is a new one, which is why the
    // interrupt below has id 1.
    process::attach_turn_process(
        *turn, process::CodexAppServerControl{"th", std::nullopt, x.writer,
                                              process::make_request_id_counter(), 1, false});
    // Right after a resume the server reports the previous turn's usage.
    ASSERT_TRUE(notify(x, "thread/tokenUsage/updated", {{"threadId", "th"}, {"turnId", "old"}}).ok());
    // Interrupting "old" would hit a turn that is already over and leave the new one running.
    EXPECT_TRUE(x.written->lines().empty()) << order.name;
    if (order.reply_first) {
      x.state.started_turn_id = "new";
      // The reply has named the turn, but the server has not announced it yet, so nothing may be
      // written.
      offer_codex_turn_for_interrupt(x.context, x.state);
      EXPECT_TRUE(x.written->lines().empty()) << order.name;
      ASSERT_TRUE(notify(x, "turn/started", {{"threadId", "th"}, {"turn", {{"id", "new"}}}}).ok());
    } else {
      ASSERT_TRUE(notify(x, "turn/started", {{"threadId", "th"}, {"turn", {{"id", "new"}}}}).ok());
      // The announcement alone doesn't prove that this is the turn we asked for; the id from the
      // reply is still missing.
      EXPECT_TRUE(x.written->lines().empty()) << order.name;
      x.state.started_turn_id = "new";
      offer_codex_turn_for_interrupt(x.context, x.state);
    }
    // Exactly one interrupt in either order, naming the new turn.
    EXPECT_EQ(x.written->lines(), (std::vector<Json>{Json::parse(R"({"id":1,"method":"turn/interrupt",
        "params":{"threadId":"th","turnId":"new"}})")}))
        << order.name;
  }
}

// ---- the turn's input and the skills listing ----

TEST(CodexTurnInput, SkillsImagesAndThePromptInThatOrder) {
  // The second skill has nothing but a name: its empty path is sent as it is and the skill is not
  // dropped.
  const std::vector<catalog::CliSkillItem> skills{{"lint", "Lint", "d", "A", "s", "x"},
                                                  {"docs", {}, {}, "", {}, {}}};
  struct Case {
    std::vector<catalog::CliSkillItem> skills;
    std::vector<std::string> images;
    const char* prompt;
    const char* items;
  };
  const Case cases[] = {
      {skills,
       {},
       "Go",
       R"([{"name":"lint","path":"A","type":"skill"},{"name":"docs","path":"","type":"skill"},
           {"text":"Go","type":"text"}])"},
      // A file's name keeps its blanks; an address may come with some around it.
      {{}, {"/tmp/a.png "}, "  ", R"([{"path":"/tmp/a.png ","type":"localImage"}])"},
      {{}, {}, "  ", R"([{"text":"  ","type":"text"}])"},
      {{},
       {"  https://x/y.png ", "HTTPS://x/y.png", "C:\\pics\\a.png", "data:image/png;base64,AA", "",
        "http://h/i"},
       " Look ",
       R"([{"type":"image","url":"https://x/y.png"},{"path":"HTTPS://x/y.png","type":"localImage"},
           {"path":"C:\\pics\\a.png","type":"localImage"},{"type":"image","url":"data:image/png;base64,AA"},
           {"type":"image","url":"http://h/i"},{"text":" Look ","type":"text"}])"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(codex_turn_input_items(c.skills, c.images, c.prompt), Json::parse(c.items)) << c.items;
}

// Entries without a usable name or path are skipped, and so are disabled ones, where just the
// boolean false disables: the string "false" doesn't. Names are compared without regard to case
// and the first one wins, so "lint" of the second folder gives way to "Lint".
TEST(CodexSkillsListing, MapsTheListingOntoSkillItems) {
  const Json result = Json::parse(R"({"data":[
      {"cwd":"/home/u/repo","skills":[
        {"name":"Lint","path":"/s/lint/SKILL.md","scope":"repo","enabled":true,
         "interface":{"displayName":"Linter","shortDescription":"lints"},"shortDescription":"no","description":"no"},
        {"name":"off","path":"/s/off","enabled":false},
        {"name":"textual","path":"/s/t","enabled":"false","shortDescription":"kept","description":"no"},
        {"name":"nopath"},
        {"name":7,"path":"/s/7"},
        {"name":"described","path":"/s/d","description":"plain","interface":{"shortDescription":5}}]},
      {"cwd":"","skills":[{"name":"lint","path":"/other"},{"name":"ws","path":"/w"}]},
      {"cwd":"/","skills":[{"name":"rooted","path":"/r"}]},
      {"skills":[{"name":"nocwd","path":"/n"}]},
      {"cwd":"/x","skills":"none"}]})");
  const auto items = codex_skill_items_from_listing(result);
  std::map<std::string, catalog::CliSkillItem> by_name;
  for (const auto& item : items) by_name[item.name] = item;
  // Equal sizes prove that no name came twice, since the map would have merged the two.
  EXPECT_EQ(by_name.size(), items.size());
  EXPECT_EQ(by_name.size(), 6u);  // off, nopath, numeric name and the second lint are out
  // The last two members look alike but differ in origin: the first "repo" is the skill's scope,
  // the second the last part of the folder /home/u/repo.
  EXPECT_EQ(by_name["Lint"],
            (catalog::CliSkillItem{"Lint", "Linter", "lints", "/s/lint/SKILL.md", "repo", "repo"}));
  // The short description is preferred to the long one, and one inside "interface" to both.
  EXPECT_EQ(by_name["textual"].description, "kept");
  // The interface's short description is a number here, so the search goes on to the plain
  // description.
  EXPECT_EQ(by_name["described"].description, "plain");
  // The source is named after the listing's folder. An empty folder gives "workspace", the root,
  // which has no last part, gives "project", and an entry without a folder has no source.
  EXPECT_EQ(by_name["ws"].source, "workspace");
  EXPECT_EQ(by_name["rooted"].source, "project");
  EXPECT_EQ(by_name["nocwd"].source, std::nullopt);
  // A result without "data" is an empty listing, not an error.
  EXPECT_TRUE(codex_skill_items_from_listing(Json::object()).empty());
}

}  // namespace
}  // namespace quarrow::runtimes
