// The real CLIs against the loopback fake model server: their versions, a
// one-shot run each, and one exchange per machine protocol including a tool
// call that asks for approval. Each CLI and mode is its own case so that
// ctest -j overlaps the slow starts (Gemini's takes seconds).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "peers/peer_support.hpp"
#include "support/time_bound.hpp"

using namespace quarrow_test::peers;
using quarrow_test::read_file;

namespace {

// check_one_shot also measures its refused run against a fraction of this value, so a larger limit
// loosens that check too.
constexpr Millis kRunLimit{120000};   // a whole one-shot run on a loaded 2-core machine
// Also covers the first wait of each Claude session. That CLI is sent a user line straight away,
// so process start and model reply fall into one wait.
constexpr Millis kStartLimit{90000};  // the first answer of a starting CLI
constexpr Millis kStepLimit{60000};   // any later message

// Strips newlines, carriage returns and spaces from the end only, so "1.0 \r\n" becomes "1.0"
// while leading blanks stay and still fail a comparison. The empty() test comes first because
// back() on an empty string is undefined.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// Declares two names in the caller's scope: var##_started owns the session and var is a reference
// into it, so both must stay in the same block. ASSERT_TRUE returns from the enclosing function,
// which therefore has to return void. The expansion is several statements, so it cannot be the
// body of an if without braces.
#define START_SESSION(var, spec)                            \
  auto var##_started = PeerSession::start(spec);            \
  ASSERT_TRUE(var##_started.ok()) << var##_started.error(); \
  PeerSession& var = **var##_started

// The protocol tests look for these numbers again in what the CLI reports. All three differ, so a
// count that lands in the wrong field fails the comparison.
const Json kCachedUsage = {{"input", 12}, {"output", 7}, {"cached", 5}};

// Every protocol case: a streamed reply, then a tool call that asks for
// approval, then the reply after the tool ran.
Json protocol_script(const char* dialect, const Json& tool_call, const std::string& lead = "") {
  // The usage here has no cached count and differs from kCachedUsage, so the first exchange's
  // numbers cannot come from this reply.
  Json asking = {{"tool_call", tool_call}, {"usage", {{"input", 10}, {"output", 4}}}};
  // Without a lead the "text" key is left out altogether instead of being sent empty. The Claude
  // script is the one that passes a lead, which puts text and a tool call into the same reply.
  if (!lead.empty()) asking["text"] = lead;
  // The order matters: the first prompt uses up one reply and the second prompt two, one before
  // and one after the tool. That is why the protocol tests expect three model requests in total.
  // The three deltas join to "Hello from the fake", with the spaces carried by the second and
  // third.
  return {{dialect,
           {{{"deltas", {"Hello", " from", " the fake"}}, {"usage", kCachedUsage}},
            asking,
            {{"text", "The file is written."}, {"usage", {{"input", 20}, {"output", 3}}}}}}};
}

// ---- versions ----

void check_version(Cli cli) {
  REQUIRE_CLI(cli);
  OfflineHome home(1);  // nothing listens there; a version run needs no model
  // The cap is 256 shifted left by 20 bits, 268435456 bytes. Giving the literal the type
  // std::size_t makes the shift happen in that type.
  auto out = qp::run_to_completion(
      home.command(cli, OfflineHome::version_args(cli)),
      {quarrow::process::Deadline{kRunLimit}, quarrow::process::OutputCap{std::size_t{256} << 20}});
  ASSERT_TRUE(out.ok()) << out.error();
  // A run cut off by its deadline still gives an ok() result, as the stall test below relies on,
  // so the time-out needs a check of its own.
  EXPECT_FALSE(out->timed_out);
  EXPECT_EQ(out->exit_code, 0) << out->stderr_bytes;
  // Compares the whole of standard output, so an extra line printed before or after the version
  // fails as well.
  EXPECT_EQ(trimmed(out->stdout_bytes), pinned_version_line(cli));
}

TEST(PeersSmoke, CodexVersion) { check_version(Cli::codex); }
TEST(PeersSmoke, ClaudeVersion) { check_version(Cli::claude); }
TEST(PeersSmoke, GeminiVersion) { check_version(Cli::gemini); }

// ---- one-shot runs ----

struct OneShotCase {
  Cli cli;
  // Used twice: as the key of the scripted replies and as the filter for the requests that are
  // counted afterwards.
  const char* dialect;
  const char* key_header;
  // Compared as a whole, so the Codex case has to include the "Bearer " prefix while the other two
  // give the bare key.
  const char* key_value;
  const char* session_dir;  // below HOME
  const char* session_suffix;
};

// Runs the CLI twice against one fake and one HOME. The first run takes the single scripted reply
// and must succeed; the second finds the script used up, gets the default error and must fail
// quickly. The checks on the request count and the session log sit between the runs, because the
// second run adds requests and may leave a newer log.
void check_one_shot(const OneShotCase& c) {
  REQUIRE_CLI(c.cli);
  const std::string reply = std::string("One-shot reply from the fake for ") + cli_name(c.cli) + ".";
  // The parentheses around Json{...} are needed: the preprocessor does not treat braces as
  // grouping, so the commas inside would otherwise split the macro's argument.
  START_FAKE(fake, (Json{{c.dialect, {{{"text", reply}, {"usage", kCachedUsage}}}},
                         {"default", {{"error", {{"status", 400}, {"body", "scripted failure"}}}}}}));
  OfflineHome home(fake);
  const std::string prompt = "Say the scripted words";
  auto out = qp::run_to_completion(
      home.command(c.cli, OfflineHome::one_shot_args(c.cli, prompt)),
      {quarrow::process::Deadline{kRunLimit}, quarrow::process::OutputCap{std::size_t{256} << 20}});
  ASSERT_TRUE(out.ok()) << out.error();
  ASSERT_FALSE(out->timed_out);
  EXPECT_EQ(out->exit_code, 0) << out->stderr_bytes;
  EXPECT_EQ(trimmed(out->stdout_bytes), reply) << out->stderr_bytes;

  auto requests = fake.model_requests(c.dialect);
  // Must be an ASSERT, since the next lines index element 0. A count of 1 also shows that the CLI
  // made no further model request for a plain prompt.
  ASSERT_EQ(requests.size(), 1u) << fake.requests().size() << " requests in " << fake.log_path();
  // A missing header reads as an empty string, so it shows up as a failed comparison instead of an
  // exception.
  EXPECT_EQ(requests[0]["headers"].value(c.key_header, ""), c.key_value);
  // Searches the serialised body because the place of the prompt differs per dialect. This works
  // as long as the prompt holds no character that JSON escapes, such as a quote or a newline.
  EXPECT_NE(requests[0]["body"].dump().find(prompt), std::string::npos);

  // The log is looked up by suffix below the directory, so the test does not depend on the file
  // name the CLI picks. Finding the reply in it shows that the answer was saved as well as
  // printed.
  auto session = newest_file(home.home() + "/" + c.session_dir, c.session_suffix);
  ASSERT_TRUE(session) << "no session log under " << c.session_dir;
  EXPECT_NE(read_file(*session).find(reply), std::string::npos);
  record_fixture(std::string(cli_name(c.cli)) + "_one_shot_session.jsonl", read_file(*session));

  // Every later reply is a refused request (a 5xx would be retried: Gemini's
  // plan mode tries three times per model, then falls back to another model).
  const auto t0 = std::chrono::steady_clock::now();
  out = qp::run_to_completion(
      home.command(c.cli, OfflineHome::one_shot_args(c.cli, prompt)),
      {quarrow::process::Deadline{kRunLimit}, quarrow::process::OutputCap{std::size_t{256} << 20}});
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_NE(out->exit_code, 0);
  // Retrying the refusals, the CLI would run on until the run's limit.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, quarrow_test::half_of(kRunLimit));
  // Both streams are joined because the CLIs need not report the error on the same one. The text
  // is the scripted body, so finding it shows that the failure came from the refusal and not from
  // some other fault.
  EXPECT_NE((out->stdout_bytes + out->stderr_bytes).find("scripted failure"), std::string::npos)
      << out->stdout_bytes << out->stderr_bytes;
  // One request belongs to the first run, so 2 means that the second run did reach the fake. There
  // is no upper bound, since the number of tries after a refusal is up to the CLI.
  EXPECT_GE(fake.model_requests(c.dialect).size(), 2u);
}

TEST(PeersSmoke, CodexExec) {
  // The values follow the field order of OneShotCase. Several neighbours are plain strings, so the
  // compiler would not notice two of them swapped.
  check_one_shot({Cli::codex, "openai", "authorization", "Bearer fake-key", ".codex/sessions", ".jsonl"});
}
TEST(PeersSmoke, ClaudePrint) {
  check_one_shot({Cli::claude, "anthropic", "x-api-key", "fake-key", ".claude/projects", ".jsonl"});
}
TEST(PeersSmoke, GeminiPrint) {
  check_one_shot({Cli::gemini, "gemini", "x-goog-api-key", "fake-key", ".gemini/tmp", ".jsonl"});
}

// A stalled reply (the shape of every time-limit test): the limit ends the
// whole run, and nothing started from that HOME is left.
TEST(PeersSmoke, ClaudeStallEndsAtTheLimit) {
  REQUIRE_CLI(Cli::claude);
  // The script holds a single stalling reply and no default, unlike the one-shot script.
  START_FAKE(fake, (Json{{"anthropic", {{{"stall", "after_start"}}}}}));
  OfflineHome home(fake);
  const auto t0 = std::chrono::steady_clock::now();
  // A loaded machine gets the request out in under half of it.
  const Millis deadline(20000);
  auto out = qp::run_to_completion(
      home.command(Cli::claude, OfflineHome::one_shot_args(Cli::claude, "Wait")),
      {quarrow::process::Deadline{deadline}, quarrow::process::OutputCap{std::size_t{256} << 20}});
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_TRUE(out->timed_out);
  // The stalled reply never ends by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, deadline + quarrow_test::kVerdictWait);
  // Zero would mean that the deadline struck before the CLI had asked the model, so the stall was
  // never exercised; two or more would mean that it asked again while stalled.
  EXPECT_EQ(fake.model_requests("anthropic").size(), 1u);
  // Ending the CLI alone is not enough: helper processes it started must be gone too, and they are
  // found through the HOME they belong to.
  EXPECT_TRUE(home_processes_gone(home.home())) << processes_of_home(home.home()).size() << " left";
}

// ---- Codex app-server ----

TEST(PeersSmoke, CodexAppServer) {
  REQUIRE_CLI(Cli::codex);
  // "require_escalated" together with the "on-request" policy of the turn is what triggers the
  // approval request. The justification comes back later as the reason of that request.
  START_FAKE(fake, protocol_script("openai", {{"name", "exec_command"},
                                              {"arguments",
                                               {{"cmd", "echo approved > made.txt"},
                                                {"sandbox_permissions", "require_escalated"},
                                                {"justification", "Write made.txt?"}}}}));
  OfflineHome home(fake);
  START_SESSION(codex, home.command(Cli::codex, OfflineHome::protocol_args(Cli::codex), qp::Stdio::Pipe));

  ASSERT_TRUE(codex
                  .send({{"id", 1},
                         {"method", "initialize"},
                         {"params",
                          {{"clientInfo", {{"name", "quarrow"}, {"version", "0.1.0"}}},
                           {"capabilities", {{"experimentalApi", true}}}}}})
                  .ok());
  // This wait includes the start of the process, hence the longer limit; the later ones use
  // kStepLimit.
  auto init = codex.wait_for_reply(1, kStartLimit);
  ASSERT_TRUE(init) << codex.stderr_text();
  // The server builds the client name from the request into its user agent, so finding it shows
  // that clientInfo was read.
  EXPECT_NE((*init)["result"].value("userAgent", "").find("quarrow"), std::string::npos) << init->dump();
  // A notification: it has no id, so there is no reply to wait for. It has to follow the
  // initialize reply and come before the first thread request.
  ASSERT_TRUE(codex.send({{"method", "initialized"}}).ok());

  const std::string cwd = home.workspace();
  ASSERT_TRUE(codex
                  .send({{"id", 2},
                         {"method", "thread/start"},
                         {"params",
                          {{"cwd", cwd},
                           {"approvalPolicy", "on-request"},
                           {"sandbox", "workspace-write"},
                           {"personality", "pragmatic"},
                           {"model", nullptr},
                           {"ephemeral", false},
                           {"approvalsReviewer", "user"}}}})
                  .ok());
  auto thread = codex.wait_for_reply(2, kStepLimit);
  // Tests the optional before looking inside it, so a time-out is reported as "none" instead of
  // dereferencing an empty value.
  ASSERT_TRUE(thread && (*thread)["result"]["thread"]["id"].is_string())
      << (thread ? thread->dump() : "none");
  const std::string thread_id = (*thread)["result"]["thread"]["id"];

  // Sends the request and returns at once. Callers wait for the "turn/completed" notification and
  // not for the reply to this id, because the notification marks the end of the turn. The ids must
  // not repeat within the session; 1 and 2 are already taken.
  auto start_turn = [&](int id, const std::string& text) {
    return codex.send(
        {{"id", id},
         {"method", "turn/start"},
         {"params",
          {{"threadId", thread_id},
           {"cwd", cwd},
           {"model", nullptr},
           {"approvalPolicy", "on-request"},
           {"sandboxPolicy", {{"type", "workspaceWrite"}, {"networkAccess", true}, {"writableRoots", {cwd}}}},
           {"effort", nullptr},
           {"summary", "detailed"},
           {"input", {{{"type", "text"}, {"text", text}}}},
           {"approvalsReviewer", "user"}}}});
  };
  // Does not look at the turn id, so it is right only while one turn runs at a time. Replies carry
  // no "method" and read as an empty string here.
  auto completed = [](const Json& m) { return m.value("method", "") == "turn/completed"; };

  // A streamed reply.
  ASSERT_TRUE(start_turn(3, "Say hello").ok());
  std::string streamed;
  Json usage;
  // The callback sees the messages that pass while waiting: text deltas are appended in order,
  // while a later usage update replaces the earlier one.
  auto done = codex.wait_for(completed, kStepLimit, [&](const Json& m) {
    const std::string method = m.value("method", "");
    if (method == "item/agentMessage/delta") streamed += m["params"].value("delta", "");
    if (method == "thread/tokenUsage/updated") usage = m["params"]["tokenUsage"];
  });
  ASSERT_TRUE(done) << codex.stderr_text();
  EXPECT_EQ((*done)["params"]["turn"].value("status", ""), "completed") << done->dump();
  EXPECT_EQ(streamed, "Hello from the fake");
  // The default of -1 can never be a real count, so a missing field fails visibly. The expected
  // 12, 5 and 7 are those of kCachedUsage.
  EXPECT_EQ(usage["last"].value("inputTokens", -1), 12) << usage.dump();
  EXPECT_EQ(usage["last"].value("cachedInputTokens", -1), 5) << usage.dump();
  EXPECT_EQ(usage["last"].value("outputTokens", -1), 7) << usage.dump();

  // A shell command that needs escalation asks; the accepted one runs.
  ASSERT_TRUE(start_turn(4, "Write made.txt").ok());
  auto ask = codex.wait_for(
      [](const Json& m) {
        // Requiring an id picks out a request from the server, which needs an answer, and the id
        // is what that answer must repeat.
        return m.contains("id") && m.value("method", "") == "item/commandExecution/requestApproval";
      },
      kStepLimit);
  ASSERT_TRUE(ask) << codex.stderr_text();
  // A search instead of an equality, so the CLI may wrap the command in a shell call.
  EXPECT_NE((*ask)["params"].value("command", "").find("echo approved > made.txt"), std::string::npos);
  EXPECT_EQ((*ask)["params"].value("reason", ""), "Write made.txt?");
  // Echoes the server's own id unchanged; the numbers 1 to 4 used by this test belong to the other
  // direction.
  ASSERT_TRUE(codex.send({{"id", (*ask)["id"]}, {"result", {{"decision", "accept"}}}}).ok());
  done = codex.wait_for(completed, kStepLimit);
  ASSERT_TRUE(done) << codex.stderr_text();
  EXPECT_EQ((*done)["params"]["turn"].value("status", ""), "completed") << done->dump();
  // Shows that the command really ran, and in the workspace: the script names made.txt by a
  // relative path.
  EXPECT_EQ(read_file(cwd + "/made.txt"), "approved\n");
  auto posts = fake.model_requests("openai");
  // One request for the first turn and two for the second: the one answered with the tool call and
  // the one that brings back its output, at index 2.
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_NE(posts[2]["body"].dump().find("function_call_output"), std::string::npos);

  auto exit = codex.finish(kStepLimit);
  ASSERT_TRUE(exit.ok()) << exit.error();
  EXPECT_EQ(exit->exit_code, 0);
  record_fixture("codex_app_server.transcript", codex.transcript_text());
}

// ---- Claude stream-json ----

Json claude_user_line(const std::string& text) {
  return {{"message", {{"content", text}, {"role", "user"}}},
          {"parent_tool_use_id", nullptr},
          {"session_id", ""},
          {"type", "user"}};
}

TEST(PeersSmoke, ClaudeStreamJson) {
  REQUIRE_CLI(Cli::claude);
  // One fake and one script serve both sessions below. The first session takes reply 1 and the
  // second takes replies 2 and 3, so the two blocks cannot be swapped or run alone.
  START_FAKE(
      fake, protocol_script(
                "anthropic",
                {{"name", "Bash"},
                 {"arguments", {{"command", "echo approved > made.txt"}, {"description", "Write made.txt"}}}},
                "I will write it."));
  OfflineHome home(fake);
  const auto is_result = [](const Json& m) { return m.value("type", "") == "result"; };

  // A streamed reply: one user line in, the events out, one result.
  {
    START_SESSION(claude,
                  home.command(Cli::claude, OfflineHome::protocol_args(Cli::claude), qp::Stdio::Pipe));
    ASSERT_TRUE(claude.send(claude_user_line("Say hello")).ok());
    std::string streamed, session_id;
    auto result = claude.wait_for(is_result, kStartLimit, [&](const Json& m) {
      if (m.value("type", "") == "system" && m.value("subtype", "") == "init")
        session_id = m.value("session_id", "");
      // Partial text arrives in content_block_delta events. Deltas of another kind have no "text"
      // and add nothing.
      if (m.value("type", "") == "stream_event" && m["event"].value("type", "") == "content_block_delta")
        streamed += m["event"]["delta"].value("text", "");
    });
    ASSERT_TRUE(result) << claude.stderr_text();
    EXPECT_FALSE(session_id.empty());
    EXPECT_EQ(streamed, "Hello from the fake");
    EXPECT_EQ((*result).value("subtype", ""), "success") << result->dump();
    // The closing message repeats the full text, so it must agree with what was put together from
    // the deltas.
    EXPECT_EQ((*result).value("result", ""), "Hello from the fake");
    EXPECT_EQ((*result)["usage"].value("input_tokens", -1), 12);
    EXPECT_EQ((*result)["usage"].value("cache_read_input_tokens", -1), 5);
    EXPECT_EQ((*result)["usage"].value("output_tokens", -1), 7);
    auto exit = claude.finish(kStepLimit);
    ASSERT_TRUE(exit.ok()) << exit.error();
    EXPECT_EQ(exit->exit_code, 0);
    record_fixture("claude_stream_json_text.transcript", claude.transcript_text());
  }

  // A Bash tool use asks in "default" mode; the allowed command runs.
  {
    // A new process, so nothing carries over from the first session but the HOME and the position
    // in the script. The first wait gets the start limit again.
    START_SESSION(claude,
                  home.command(Cli::claude, OfflineHome::protocol_args(Cli::claude), qp::Stdio::Pipe));
    ASSERT_TRUE(claude.send(claude_user_line("Write made.txt")).ok());
    auto ask =
        claude.wait_for([](const Json& m) { return m.value("type", "") == "control_request"; }, kStartLimit);
    ASSERT_TRUE(ask) << claude.stderr_text();
    // Refers into *ask, so ask must not be reassigned while the answer below is being built.
    const Json& request = (*ask)["request"];
    EXPECT_EQ(request.value("subtype", ""), "can_use_tool");
    EXPECT_EQ(request.value("tool_name", ""), "Bash");
    // The outer response carries the request_id that pairs it with the question, and its "success"
    // means that the question was answered. The decision itself is the inner "allow". The input
    // goes back unchanged, so the command that runs is the one that was asked about.
    ASSERT_TRUE(claude
                    .send({{"response",
                            {{"request_id", (*ask)["request_id"]},
                             {"response",
                              {{"behavior", "allow"},
                               {"decisionClassification", "user_temporary"},
                               {"toolUseID", request.value("tool_use_id", Json())},
                               {"updatedInput", request["input"]}}},
                             {"subtype", "success"}}},
                           {"type", "control_response"}})
                    .ok());
    auto result = claude.wait_for(is_result, kStepLimit);
    ASSERT_TRUE(result) << claude.stderr_text();
    // The result holds the text of the last reply alone; the lead sent along with the tool call is
    // not part of it.
    EXPECT_EQ((*result).value("result", ""), "The file is written.") << result->dump();
    EXPECT_EQ(read_file(home.workspace() + "/made.txt"), "approved\n");
    auto posts = fake.model_requests("anthropic");
    // The count includes the request of the first session, since the fake is shared.
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_NE(posts[2]["body"]["messages"].back().dump().find("tool_result"), std::string::npos);
    auto exit = claude.finish(kStepLimit);
    ASSERT_TRUE(exit.ok()) << exit.error();
    EXPECT_EQ(exit->exit_code, 0);
    record_fixture("claude_stream_json_approval.transcript", claude.transcript_text());
  }
}

// ---- Gemini agent client protocol ----

TEST(PeersSmoke, GeminiAcp) {
  REQUIRE_CLI(Cli::gemini);
  START_FAKE(fake,
             protocol_script(
                 "gemini", {{"name", "run_shell_command"},
                            {"arguments",
                             {{"command", "echo approved > made.txt"}, {"description", "Write made.txt"}}}}));
  OfflineHome home(fake);
  START_SESSION(gemini, home.command(Cli::gemini, OfflineHome::protocol_args(Cli::gemini), qp::Stdio::Pipe));
  // Adds the "jsonrpc" member to each call, which the Codex messages above go without.
  auto request = [&](int id, const std::string& method, const Json& params) {
    return gemini.send({{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
  };

  ASSERT_TRUE(request(1, "initialize",
                      {{"clientCapabilities", Json::object()},
                       {"clientInfo", {{"name", "quarrow"}, {"version", "0.1.0"}}},
                       {"protocolVersion", 1}})
                  .ok());
  auto init = gemini.wait_for_reply(1, kStartLimit);
  ASSERT_TRUE(init) << gemini.stderr_text();
  // The quotes are part of the search, so a longer id that merely contains this name does not
  // match.
  EXPECT_NE((*init)["result"]["authMethods"].dump().find("\"gemini-api-key\""), std::string::npos);
  ASSERT_TRUE(request(2, "authenticate", {{"methodId", "gemini-api-key"}}).ok());
  ASSERT_TRUE(gemini.wait_for_reply(2, kStepLimit));
  ASSERT_TRUE(request(3, "session/new", {{"cwd", home.workspace()}, {"mcpServers", Json::array()}}).ok());
  auto created = gemini.wait_for_reply(3, kStepLimit);
  ASSERT_TRUE(created && (*created)["result"]["sessionId"].is_string())
      << (created ? created->dump() : "none");
  const std::string session_id = (*created)["result"]["sessionId"];
  // The later permission request depends on this mode, so a different default is caught here
  // instead of as a time-out further down.
  EXPECT_EQ((*created)["result"]["modes"].value("currentModeId", ""), "default");

  auto prompt = [&](int id, const std::string& text) {
    return request(id, "session/prompt",
                   {{"sessionId", session_id}, {"prompt", {{{"type", "text"}, {"text", text}}}}});
  };
  // Other kinds of session/update pass through without effect, so the collected text is the
  // agent's answer alone.
  auto chunk_text = [](const Json& m, std::string& into) {
    if (m.value("method", "") == "session/update" &&
        m["params"]["update"].value("sessionUpdate", "") == "agent_message_chunk")
      into += m["params"]["update"]["content"].value("text", "");
  };

  // A streamed reply.
  ASSERT_TRUE(prompt(4, "Say hello").ok());
  std::string streamed;
  // The reply to a prompt comes when the turn has ended, so one wait covers both the chunks and
  // the end, unlike Codex with its separate notification.
  auto answer = gemini.wait_for_reply(4, kStepLimit, [&](const Json& m) { chunk_text(m, streamed); });
  ASSERT_TRUE(answer) << gemini.stderr_text();
  EXPECT_EQ((*answer)["result"].value("stopReason", ""), "end_turn") << answer->dump();
  EXPECT_EQ(streamed, "Hello from the fake");
  EXPECT_EQ((*answer)["result"]["_meta"]["quota"]["token_count"].value("input_tokens", -1), 12)
      << answer->dump();
  EXPECT_EQ((*answer)["result"]["_meta"]["quota"]["token_count"].value("output_tokens", -1), 7);

  // A shell command asks in the default mode; the allowed one runs.
  ASSERT_TRUE(prompt(5, "Write made.txt").ok());
  auto ask = gemini.wait_for(
      [](const Json& m) { return m.value("method", "") == "session/request_permission"; }, kStepLimit);
  ASSERT_TRUE(ask) << gemini.stderr_text();
  EXPECT_EQ((*ask)["params"]["toolCall"].value("kind", ""), "execute");
  EXPECT_NE((*ask)["params"]["options"].dump().find("\"proceed_once\""), std::string::npos);
  // The chosen optionId must be one of those offered, which the check above makes sure of.
  ASSERT_TRUE(gemini
                  .send({{"id", (*ask)["id"]},
                         {"jsonrpc", "2.0"},
                         {"result", {{"outcome", {{"outcome", "selected"}, {"optionId", "proceed_once"}}}}}})
                  .ok());
  // The string still holds the first answer; without clearing it the comparison would see "Hello
  // from the fakeThe file is written."
  streamed.clear();
  answer = gemini.wait_for_reply(5, kStepLimit, [&](const Json& m) { chunk_text(m, streamed); });
  ASSERT_TRUE(answer) << gemini.stderr_text();
  EXPECT_EQ((*answer)["result"].value("stopReason", ""), "end_turn") << answer->dump();
  EXPECT_EQ(streamed, "The file is written.");
  EXPECT_EQ(read_file(home.workspace() + "/made.txt"), "approved\n");
  auto posts = fake.model_requests("gemini");
  // Side calls are not part of this count; the loop below finds them in the full list of requests.
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_NE(posts[2]["body"]["contents"].back().dump().find("functionResponse"), std::string::npos);
  // The router's JSON side call took no scripted reply.
  bool side = false;
  for (auto& r : fake.requests()) side = side || r.value("kind", "") == "side";
  EXPECT_TRUE(side);

  auto exit = gemini.finish(kStepLimit);
  ASSERT_TRUE(exit.ok()) << exit.error();
  EXPECT_EQ(exit->exit_code, 0);
  record_fixture("gemini_acp.transcript", gemini.transcript_text());
}

}  // namespace

#undef START_SESSION
