// Codex turns and the skills listing against the real codex CLI and the
// loopback fake model server: streamed replies, approvals answered through
// the registry, two tabs waiting at once, Stop, resuming the thread, an
// unreachable provider, and a server that dies before it answers.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "peers/offline_invoke.hpp"
#include "peers/peer_support.hpp"
#include "platform/recording_event_sink.hpp"
#include "process/run_targets.hpp"
#include "process/ssh_fixture.hpp"
#include "runtimes/codex_turn.hpp"
#include "runtimes/internal/codex_skills_listing.hpp"
#include "support/loopback_port.hpp"
#include "support/programs.hpp"
#include "support/time_bound.hpp"
#include "support/wait.hpp"

using namespace quarrow_test::peers;
namespace rt = quarrow::runtimes;
using quarrow::chat::ApprovalDecision;

namespace {

// Caps the waits for something a running turn has to produce first, an approval entry or a piece
// of streamed text. It does not limit the turn itself, since run() returns when the turn ends.
constexpr auto kTurnLimit = std::chrono::seconds(90);

// With require_escalated the command asks to leave the sandbox, and that is what raises an
// approval request. made.txt is the trace on disk that tells the tests whether the command really
// ran.
const Json kExecCall = {{"name", "exec_command"},
                        {"arguments",
                         {{"cmd", "echo approved > made.txt"},
                          {"sandbox_permissions", "require_escalated"},
                          {"justification", "Write made.txt?"}}}};

// Keeps a turn's request together with the sink that records its events. The request holds a plain
// pointer to the sink, so the PeerTurn has to live until run() has returned, also when run() is
// called on another thread.
struct PeerTurn {
  std::shared_ptr<quarrow::RecordingEventSink> sink = std::make_shared<quarrow::RecordingEventSink>();
  rt::CodexTurnRequest request;

  // Fills in a write-mode turn on the home's workspace. The registries passed in are the ones a
  // test polls later, so turn and test must reach the same entries. Two turns that run at once
  // need different message ids and tabs.
  PeerTurn(const OfflineHome& home, const rt::CodexApprovalRegistries& approvals,
           std::string message_id = "msg-1", std::string tab = "tab-1")
      : request{.target = quarrow_test::run_target(home.workspace())} {
    request.app = sink.get();
    // Dereferenced without a check, so a test has to pass REQUIRE_CLI before it builds a PeerTurn.
    request.codex_path = *cli_program(Cli::codex);
    request.prompt = "Say hello";
    request.terminal_tab_id = std::move(tab);
    request.message_id = std::move(message_id);
    request.write_mode = true;
    request.approvals = approvals;
    // Built from the request's fields, not from the parameters, because both strings have been
    // moved out of the parameters by now.
    request.active_turn =
        std::make_shared<quarrow::process::ActiveTurn>(request.terminal_tab_id, request.message_id);
  }
  // Blocks until the turn has ended. A test that must act in the middle, to decide an approval or
  // to stop, calls this on its own thread and joins it before reading the result.
  quarrow::Expected<rt::CodexTurnResult> run() { return rt::run_codex_turn(request); }

  // Joins the text of the stream-chunk events in the order they were recorded. Events with a
  // "blocks" member describe the message as blocks and are passed over, so what is left is the
  // plain text as it arrived.
  std::string streamed_text() const {
    std::string text;
    for (const auto& e : sink->events_named("stream-chunk")) {
      auto payload = Json::parse(e.payload_json);
      if (!payload.contains("blocks")) text += payload["chunk"].get<std::string>();
    }
    return text;
  }
  // Searches the joined text, not single events, so a piece that was split over two chunks is
  // still found.
  bool streamed(const std::string& piece) const { return streamed_text().find(piece) != std::string::npos; }
};

// Polls the pending approvals until one with this id appears and returns its channel, or null once
// kTurnLimit has passed. The id is the turn's message id, a colon and the server's request number,
// as in "msg-1:0".
std::shared_ptr<rt::ApprovalChannel> waiting_channel(const rt::CodexApprovalRegistries& approvals,
                                                     const std::string& id) {
  std::shared_ptr<rt::ApprovalChannel> found;
  quarrow_test::wait_until(
      [&] {
        // The lambda returns the shared pointer by value, so the channel stays alive for the test
        // even if its entry leaves the map afterwards.
        found = *approvals.pending_approvals->with([&](rt::CodexPendingApprovals& p) {
          auto it = p.entries.find(id);
          return it == p.entries.end() ? nullptr : it->second.channel;
        });
        return found != nullptr;
      },
      kTurnLimit);
  return found;
}

// A scripted plain answer with fixed token counts, for tests that look at the text and not at the
// usage.
Json text_reply(const std::string& text) {
  return {{"text", text}, {"usage", {{"input", 12}, {"output", 7}}}};
}

// The three deltas must come back joined in three places: the result's content, the streamed
// chunks and the single text block. The token counts 12 and 7 are the scripted ones, so they show
// that usage is taken from the model's reply.
TEST(CodexTurnPeers, AStreamedReplyWithItsBlocks) {
  REQUIRE_CLI(Cli::codex);
  // The script stands in an extra pair of parentheses because the preprocessor splits macro
  // arguments at commas, and braces do not shield them.
  START_FAKE(fake, (Json{{"openai",
                          {{{"deltas", {"Hello", " from", " the fake"}},
                            {"usage", {{"input", 12}, {"output", 7}, {"cached", 5}}}}}}}));
  OfflineHome home(fake);
  ProcessEnv env(home.env());
  PeerTurn turn(home, {});
  turn.request.earlier_blocks = {quarrow::chat::ChatMessageBlock::Status{"info", "before"}};
  auto result = turn.run();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->content, "Hello from the fake");
  EXPECT_EQ(result->exit_code, 0);
  EXPECT_EQ(result->content_format, "markdown");
  EXPECT_EQ(turn.streamed_text(), "Hello from the fake");
  EXPECT_EQ(result->transport_session.kind, "codex-app-server");
  ASSERT_TRUE(result->transport_session.thread_id);
  EXPECT_FALSE(result->transport_session.thread_id->empty());
  EXPECT_EQ(result->transport_session.permission_mode, "workspace-write");
  EXPECT_EQ(result->usage.prompt_tokens, 12u);
  EXPECT_EQ(result->usage.completion_tokens, 7u);
  // The turn's own blocks; the earlier ones only lead what was streamed.
  ASSERT_EQ(result->blocks.size(), 1u);
  EXPECT_EQ(*result->blocks[0].get_if<quarrow::chat::ChatMessageBlock::Text>(),
            (quarrow::chat::ChatMessageBlock::Text{"Hello from the fake", "markdown"}));
  // The last chunk must be a block event. Its index 0 is the earlier status, although
  // result->blocks above has just the turn's own text block.
  auto last = Json::parse(turn.sink->events_named("stream-chunk").back().payload_json);
  EXPECT_EQ(last["blocks"][0]["text"], "before");
  EXPECT_TRUE(home_processes_gone(home.home()));
  // What the request carried to the model.
  auto requests = fake.model_requests("openai");
  // One plain answer costs exactly one model request; a retry or a side call by the CLI would show
  // up here.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].dump().find("Say hello"), std::string::npos);
}

// Runs the same escalated command under three decisions. Each case gets its own server, home and
// registries, so an AllowAlways cannot carry over to another case and made.txt does not exist when
// a case begins.
TEST(CodexTurnPeers, ApprovalsTakeTheUsersDecision) {
  REQUIRE_CLI(Cli::codex);
  struct Case {
    ApprovalDecision decision;
    // The state text that the decision must leave in the result's approval block.
    const char* state;
    bool file;
  };
  for (const Case c :
       {Case{ApprovalDecision::AllowOnce, "approved", true}, Case{ApprovalDecision::Deny, "denied", false},
        Case{ApprovalDecision::AllowAlways, "approvedAlways", true}}) {
    START_FAKE(fake, (Json{{"openai", {{{"tool_call", kExecCall}}, text_reply("Done.")}}}));
    OfflineHome home(fake);
    ProcessEnv env(home.env());
    rt::CodexApprovalRegistries approvals;
    PeerTurn turn(home, approvals);
    turn.request.prompt = "Write made.txt";
    // Starts as an error so that a runner which never assigned it fails with "not run". The runner
    // thread writes it, and the test reads it after join().
    quarrow::Expected<rt::CodexTurnResult> result = quarrow::Error{"not run"};
    // The turn waits inside run() for the decision, so it needs a thread of its own while this one
    // finds the channel and answers.
    std::thread runner([&] { result = turn.run(); });
    auto channel = waiting_channel(approvals, "msg-1:0");
    ASSERT_TRUE(channel) << c.state;
    channel->decide(c.decision);
    runner.join();
    ASSERT_TRUE(result.ok()) << result.error();
    // A denied command does not fail the turn. The CLI goes back to the model, which gives its
    // second scripted reply, so the three cases alike end with exit code 0 and "Done."; the file
    // and the block's state tell them apart.
    EXPECT_EQ(result->exit_code, 0) << c.state;
    EXPECT_EQ(result->content, "Done.") << c.state;
    EXPECT_EQ(std::filesystem::exists(home.workspace() + "/made.txt"), c.file) << c.state;
    // Guards the loop below: without it a result that has no approval block would pass with
    // nothing checked.
    bool decided = false;
    for (const auto& block : result->blocks)
      if (auto* approval = block.get_if<quarrow::chat::ChatMessageBlock::ApprovalRequest>()) {
        EXPECT_EQ(approval->request_id, "msg-1:0");
        EXPECT_EQ(approval->state, c.state);
        decided = true;
      }
    EXPECT_TRUE(decided) << c.state;
  }
}

// "tab-1" is PeerTurn's default tab and is listed as automatic before the turn starts. run() is
// called on the test's own thread, with nobody there to decide, so a turn that did ask would be
// left waiting. made.txt shows that the escalated command went through.
TEST(CodexTurnPeers, AnAutomaticTabIsNeverAsked) {
  REQUIRE_CLI(Cli::codex);
  START_FAKE(fake, (Json{{"openai", {{{"tool_call", kExecCall}}, text_reply("Done.")}}}));
  OfflineHome home(fake);
  ProcessEnv env(home.env());
  rt::CodexApprovalRegistries approvals;
  (void)approvals.auto_approval_tabs->with([](rt::CodexAutoApprovalTabs& t) { t.tabs.insert("tab-1"); });
  PeerTurn turn(home, approvals);
  auto result = turn.run();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(std::filesystem::exists(home.workspace() + "/made.txt"));
}

TEST(CodexTurnPeers, TwoTabsWaitingAtOnceKeepTheirOwnRequests) {
  REQUIRE_CLI(Cli::codex);
  // Which tab reaches the model first is not fixed, so the script must not depend on it. The queue
  // holds the same tool call twice, one for each tab, and the requests that follow the decisions
  // get the default reply in whatever order they come.
  START_FAKE(fake, (Json{{"openai", {{{"tool_call", kExecCall}}, {{"tool_call", kExecCall}}}},
                         {"openai_default", text_reply("Answered.")}}));
  OfflineHome home(fake);
  ProcessEnv env(home.env());
  rt::CodexApprovalRegistries approvals;
  PeerTurn first(home, approvals, "msg-a", "tab-a");
  PeerTurn second(home, approvals, "msg-b", "tab-b");
  quarrow::Expected<rt::CodexTurnResult> first_result = quarrow::Error{"not run"};
  quarrow::Expected<rt::CodexTurnResult> second_result = quarrow::Error{"not run"};
  std::thread a([&] { first_result = first.run(); });
  std::thread b([&] { second_result = second.run(); });
  // Both servers number their first request 0.
  auto channel_a = waiting_channel(approvals, "msg-a:0");
  // With the number 0 as the whole key the two requests would collide in the shared registry; the
  // message id in front keeps them apart.
  auto channel_b = waiting_channel(approvals, "msg-b:0");
  // Both channels are in hand before either is decided, which proves that the two requests were
  // pending at the same time.
  ASSERT_TRUE(channel_a && channel_b);
  channel_a->decide(ApprovalDecision::Deny);
  a.join();
  ASSERT_TRUE(first_result.ok()) << first_result.error();
  EXPECT_EQ(first_result->content, "Answered.");
  // The other tab still waits.
  auto still = *approvals.pending_approvals->with(
      [](rt::CodexPendingApprovals& p) { return p.entries.count("msg-b:0"); });
  // Deciding and finishing the first turn must remove no entry but its own.
  EXPECT_EQ(still, 1u);
  // The second turn is still blocked on this decision, so it has to come before b.join().
  channel_b->decide(ApprovalDecision::Deny);
  b.join();
  ASSERT_TRUE(second_result.ok()) << second_result.error();
  EXPECT_EQ(second_result->exit_code, 0);
}

// Asks for a stop in two steps: the flag first, then the interrupt through the control that the
// running turn has registered. A failed ASSERT_TRUE returns from this helper alone, so the caller
// still goes on to join its runner thread.
void stop(PeerTurn& turn) {
  turn.request.active_turn->interrupt_requested = true;
  auto sent = quarrow::process::interrupt_active_turn(*turn.request.active_turn);
  ASSERT_TRUE(sent.ok()) << sent.error();
}

// Stops a reply that would take about a minute, 300 pieces at 200 ms each, and checks that the
// turn ends early, keeps the text that had arrived and leaves no process behind.
TEST(CodexTurnPeers, StopDuringASlowReply) {
  REQUIRE_CLI(Cli::codex);
  constexpr auto kInterval = std::chrono::milliseconds(200);
  Json pieces = Json::array();
  for (int i = 0; i < 300; ++i) pieces.push_back("piece" + std::to_string(i) + " ");
  START_FAKE(fake, (Json{{"openai", {{{"deltas", pieces}, {"delta_interval_ms", kInterval.count()}}}}}));
  OfflineHome home(fake);
  ProcessEnv env(home.env());
  PeerTurn turn(home, {});
  quarrow::Expected<rt::CodexTurnResult> result = quarrow::Error{"not run"};
  std::thread runner([&] { result = turn.run(); });
  // The space after the number matters: a bare "piece1" would also be found in "piece10". Once
  // this piece is there, piece0 has arrived too.
  ASSERT_TRUE(quarrow_test::wait_until([&] { return turn.streamed("piece1 "); }, kTurnLimit));
  const auto stopped = std::chrono::steady_clock::now();
  stop(turn);
  runner.join();
  ASSERT_TRUE(result.ok()) << result.error();
  // 130 is the exit code of an interrupted turn. The result is still ok(), because the server
  // reported the turn's end itself.
  EXPECT_EQ(result->exit_code, 130);
  // Compares the beginning alone, since more pieces may arrive between the wait above and the
  // moment the stop takes effect.
  EXPECT_TRUE(result->content.rfind("piece0 piece1 ", 0) == 0) << result->content;
  // Not stopped, the turn would run to the reply's end.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped,
            quarrow_test::half_of(kInterval * (pieces.size() - 2)));
  EXPECT_TRUE(home_processes_gone(home.home()));
}

// Three turns on one thread. The second must resume the first one's thread and carry its history
// to the model; the third is stopped before it starts and must not reach the model.
TEST(CodexTurnPeers, AResumedTurnSeesTheFirstAndCanBeStoppedAtOnce) {
  REQUIRE_CLI(Cli::codex);
  // The two queued replies serve the first two turns. A third model request would fall to the slow
  // default, whose two deltas at 60000 ms each give the 120 seconds of kSlowReply.
  START_FAKE(fake,
             (Json{{"openai", {text_reply("First answer."), text_reply("Second answer.")}},
                   {"openai_default", {{"deltas", {"slow ", "slow "}}, {"delta_interval_ms", 60000}}}}));
  // The slow reply's length, which a stop that let the turn run would wait out.
  constexpr auto kSlowReply = std::chrono::seconds(120);
  OfflineHome home(fake);
  ProcessEnv env(home.env());
  PeerTurn first(home, {}, "msg-1");
  first.request.prompt = "Remember the word pelican";
  auto one = first.run();
  ASSERT_TRUE(one.ok()) << one.error();

  PeerTurn second(home, {}, "msg-2");
  second.request.prompt = "Which word?";
  // The session returned by one turn is what makes the next one resume: it holds the thread id,
  // which must come back unchanged.
  second.request.previous_transport = one->transport_session;
  auto two = second.run();
  ASSERT_TRUE(two.ok()) << two.error();
  EXPECT_EQ(two->content, "Second answer.");
  EXPECT_EQ(two->transport_session.thread_id, one->transport_session.thread_id);
  auto requests = fake.model_requests("openai");
  ASSERT_EQ(requests.size(), 2u);
  // The word was said in the first prompt alone, so finding it in the second request proves that
  // the history was sent along.
  EXPECT_NE(requests[1].dump().find("pelican"), std::string::npos);

  // A Stop asked for before the resumed turn exists has nothing to cancel:
  // the server is ended as soon as it starts, and the prompt never goes out.
  PeerTurn third(home, {}, "msg-3");
  third.request.previous_transport = two->transport_session;
  // Sets just the flag and does not call stop(), which would also send an interrupt.
  third.request.active_turn->interrupt_requested = true;
  const auto began = std::chrono::steady_clock::now();
  auto three = third.run();
  EXPECT_FALSE(three.ok()) << "ended as a stopped turn, not a completed one";
  EXPECT_LT(std::chrono::steady_clock::now() - began, quarrow_test::half_of(kSlowReply));
  // The count is still the two from the earlier turns. This catches a prompt that went out even if
  // the turn then ended within the time bound.
  EXPECT_EQ(fake.model_requests("openai").size(), 2u);
}

TEST(CodexTurnPeers, AnUnreachableProviderFailsTheTurnQuickly) {
  REQUIRE_CLI(Cli::codex);
  const quarrow_test::ClosedLoopbackPort closed;
  OfflineHome home(closed.port());
  ProcessEnv env(home.env());
  PeerTurn turn(home, {});
  const auto began = std::chrono::steady_clock::now();
  auto result = turn.run();
  // The server itself runs and reports the failure, so this is a finished turn with exit code 1
  // and a message as its content. An error result is what a server that dies gives, as in the next
  // test.
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->exit_code, 1);
  EXPECT_FALSE(result->content.empty());
  // A turn that waits on a port nobody serves never ends.
  EXPECT_LT(std::chrono::steady_clock::now() - began, quarrow_test::kVerdictWait);
}

// A program that reads the first request, reports a problem and ends.
std::string dying_program(const quarrow_test::TempDir& dir) {
  const std::string path = dir.path() + "/codex";
  // "read line" makes the program take the initialize request before it ends, so the driver has
  // sent its request and is waiting for the answer when the output closes.
  write_text(path, "#!/bin/sh\nread line\necho 'config is broken' >&2\nexit 3\n");
  // The path is started as a program, so the script needs its execute permission.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// Needs no real CLI, as a shell script plays the server. The turn and the skills listing must fail
// with the same text, so a change to the wording of one has to be made for both.
TEST(CodexTurnPeers, AServerThatEndsBeforeAnsweringFailsWithItsStderr) {
  quarrow_test::TempDir dir;
  // The echo ends its line with a line feed, but the expected text does not: the stderr is trimmed
  // before it is put into the message.
  const std::string expected =
      "Codex app-server closed while waiting for initialize\n\nstderr:\nconfig is broken";
  rt::CodexTurnRequest request{.target = quarrow_test::run_target(dir.path())};
  request.codex_path = dying_program(dir);
  request.active_turn = std::make_shared<quarrow::process::ActiveTurn>("tab", "msg");
  rt::CodexTurnPartial partial;
  auto turn = rt::run_codex_turn(request, &partial);
  ASSERT_FALSE(turn.ok());
  EXPECT_EQ(turn.error(), expected);
  auto listed = rt::list_codex_skills_on_target(nullptr, request.codex_path, request.target);
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error(), expected);
}

// Puts a skill file into the offline home and expects the CLI to list it with the description and
// path of that file.
TEST(CodexTurnPeers, TheSkillsListingAsksTheCli) {
  REQUIRE_CLI(Cli::codex);
  // An empty script is enough, because this test runs no turn and needs no model reply.
  START_FAKE(fake, Json::object());
  OfflineHome home(fake);
  ProcessEnv env(home.env());
  write_text(home.home() + "/.codex/skills/note-taker/SKILL.md",
             "---\nname: note-taker\ndescription: Takes notes.\n---\nWrite notes.\n");
  auto listed = rt::list_codex_skills_on_target(nullptr, *cli_program(Cli::codex),
                                                quarrow_test::run_target(home.workspace()));
  ASSERT_TRUE(listed.ok()) << listed.error();
  // Points into the list held by listed, so it is valid while that result lives. It stays null if
  // the skill is missing, which is checked before the first use.
  const quarrow::catalog::CliSkillItem* mine = nullptr;
  for (const auto& item : *listed)
    if (item.name == "note-taker") mine = &item;
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->description, "Takes notes.");
  EXPECT_EQ(mine->path, home.home() + "/.codex/skills/note-taker/SKILL.md");
  // The CLI's own listing gives "work" here, while the folder scan in the next test labels a skill
  // from the same folder "user".
  EXPECT_EQ(mine->source, "work");
  EXPECT_TRUE(home_processes_gone(home.home()));
}

// get_cli_skills through the dispatcher: the CLI's own listing, and the
// folder scan when the CLI does not know the listing.
TEST(CodexTurnPeers, GetCliSkillsAsksTheCliFirst) {
  REQUIRE_CLI(Cli::codex);
  START_FAKE(fake, Json::object());
  OfflineHome home(fake);
  write_text(home.home() + "/.codex/skills/note-taker/SKILL.md",
             "---\nname: note-taker\ndescription: Takes notes.\n---\n");
  quarrow_test::QuarrowInvoke invoke;
  use_offline_home(invoke, home);
  const std::string args = Json{{"cliId", "codex"}, {"projectRoot", home.workspace()}}.dump();
  // Returns a copy of the named entry, or null if there is none. Members of that null read as null
  // too, so a missing skill shows up as a plain mismatch and not as an exception.
  const auto skill = [](const Json& list, const std::string& name) {
    for (const auto& item : list)
      if (item["name"] == name) return item;
    return Json();
  };

  auto asked = invoke.call("get_cli_skills", args);
  ASSERT_EQ(asked.exit_code, 0) << asked.err;
  const Json listed = Json::parse(asked.out);
  EXPECT_EQ(skill(listed, "note-taker")["description"], "Takes notes.");
  // Only the CLI names its own skills with a display name.
  EXPECT_EQ(skill(listed, "skill-creator")["displayName"], "Skill Creator") << listed.dump();

  // A codex that answers the listing with an error: the folders answer.
  const std::string bin = home.home() + "/bin";
  // Answers -V with a version and "skills/list" with the JSON-RPC code for an unknown method;
  // other requests get an empty result, so the exchange gets as far as the listing. Messages
  // without an id are notifications and take no answer.
  write_text(bin + "/codex", R"(#!/usr/bin/env python3
import json, sys
if sys.argv[1:] == ["-V"]:
    print("codex-cli 0.1.0")
    sys.exit(0)
for line in sys.stdin:
    m = json.loads(line)
    if "id" not in m:
        continue
    if m["method"] == "skills/list":
        print(json.dumps({"id": m["id"], "error": {"code": -32601, "message": "unknown method"}}), flush=True)
    else:
        print(json.dumps({"id": m["id"], "result": {}}), flush=True)
)");
  std::filesystem::permissions(bin + "/codex", std::filesystem::perms::owner_all);
  // The new folder goes in front so that this codex is found before the real one. The old PATH has
  // to stay behind it, because the script's first line looks up python3 there.
  invoke.env()["PATH"] = bin + ":" + std::string(std::getenv("PATH"));
  auto scanned = invoke.call("get_cli_skills", args);
  ASSERT_EQ(scanned.exit_code, 0) << scanned.err;
  const Json folders = Json::parse(scanned.out);
  EXPECT_EQ(skill(folders, "note-taker")["source"], "user") << folders.dump();
  // This would also hold for a skill that was not found at all; the check of "source" above rules
  // that out.
  EXPECT_EQ(skill(folders, "note-taker")["displayName"], nullptr);
}

// On an SSH workspace the remote shell looks the program up; a missing one
// ends the exchange, and its message comes with the error.
TEST(CodexTurnPeers, AProgramMissingOnTheSshHost) {
  quarrow::test::SshServer server;
  if (!server.skip_reason.empty()) GTEST_SKIP() << server.skip_reason;
  quarrow_test::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const auto target =
      quarrow_test::run_target(quarrow::process::RemoteTarget{dir.path(), server.key_login(server.user)});
  const std::string lead = "Codex app-server closed while waiting for initialize\n\nstderr:\n";
  const std::string missing = "Command not found in remote PATH: codex-not-installed";

  rt::CodexTurnRequest request{.target = target};
  request.codex_path = "codex-not-installed";
  auto turn = rt::run_codex_turn(request);
  ASSERT_FALSE(turn.ok());
  // Compares the start and looks for the message anywhere after it, not the whole text as in the
  // local case, so other lines that the remote shell writes to stderr do not matter.
  EXPECT_EQ(turn.error().rfind(lead, 0), 0u) << turn.error();
  EXPECT_NE(turn.error().find(missing), std::string::npos) << turn.error();

  auto listed = rt::list_codex_skills_on_target(nullptr, "codex-not-installed", target);
  ASSERT_FALSE(listed.ok());
  EXPECT_NE(listed.error().find(missing), std::string::npos) << listed.error();
}

// A scripted app-server: it records every line it reads and answers the
// driver's requests as `reply` says (a Python dict by method).
std::string scripted_server(const quarrow_test::TempDir& dir, const std::string& replies,
                            const std::string& turn_end) {
  const std::string path = dir.path() + "/codex";
  // Both arguments are pasted in as Python source, so JSON's true, false and null would be
  // undefined names there. A method without an entry gets an empty result, but turn/start gets a
  // turn id. A successful turn/start is followed at once by the started and completed
  // notifications. The log is flushed line by line, so it is whole even if the server is killed,
  // and stderr is flushed before the answer goes out.
  write_text(path, R"(#!/usr/bin/env python3
import json, sys
replies = )" + replies +
                       R"(
log = open(")" + dir.path() +
                       R"(/sent.jsonl", "a")
for line in sys.stdin:
    log.write(line)
    log.flush()
    m = json.loads(line)
    if "id" not in m:
        continue
    r = replies.get(m["method"], {"result": {"turn": {"id": "tu-1"}} if m["method"] == "turn/start" else {}})
    if "stderr" in r:
        sys.stderr.write(r["stderr"] + "\n")
        sys.stderr.flush()
    print(json.dumps(dict(r, id=m["id"])), flush=True)
    if m["method"] == "turn/start" and "result" in r:
        print(json.dumps({"method": "turn/started", "params": {"threadId": "th-1", "turn": {"id": "tu-1"}}}))
        print(json.dumps({"method": "turn/completed", "params": {"threadId": "th-1", "turn": )" +
                       turn_end + R"(}}), flush=True)
)");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// Gives back the lines the server read, parsed and in the order they arrived. Notifications are
// among them, since the server logs a line before it looks for an id.
std::vector<Json> sent_requests(const quarrow_test::TempDir& dir) {
  std::vector<Json> sent;
  std::istringstream in(quarrow_test::read_file(dir.path() + "/sent.jsonl"));
  for (std::string line; std::getline(in, line);) sent.push_back(Json::parse(line));
  return sent;
}

// Runs the driver against the scripted server and checks both directions: which parameters go out
// with the thread request and turn/start, and how the reported end becomes exit code, content and
// session.
TEST(CodexTurnPeers, WhatTheDriverSendsAndHowItReadsTheEnd) {
  struct Case {
    const char* name;
    const char* replies;
    const char* turn_end;
    // When set, the request carries a previous session with this thread id, and the driver must
    // send thread/resume in place of thread/start.
    std::optional<std::string> previous_thread;
    std::optional<std::string> session_model;
    std::optional<std::string> effort;
    Json thread_request;  // members of the thread request's params
    Json turn_request;    // members of turn/start's params
    // Empty when the reported status is not one the driver knows, as with "odd".
    std::optional<std::int32_t> exit_code;
    const char* content;
    std::optional<std::string> transport_model;
  };
  // "W" stands for the temporary folder's path, which is not known until the loop runs. The model
  // is picked in this order: a model reported by the server ("served") beats the one asked for,
  // and a resumed session without a choice keeps "prev-model". The effort "max" goes out as
  // "xhigh", while "High" goes out as null.
  const Case cases[] = {
      {"new thread",
       R"({"thread/start": {"result": {"thread": {"id": "th-1"}}}})",
       R"({"id": "tu-1", "status": "failed", "error": {"message": "quota"}})",
       std::nullopt,
       "gpt-x",
       "max",
       {{"cwd", "W"},
        {"ephemeral", false},
        {"model", "gpt-x"},
        {"sandbox", "workspace-write"},
        {"approvalPolicy", "on-request"},
        {"approvalsReviewer", "user"},
        {"personality", "pragmatic"}},
       {{"threadId", "th-1"},
        {"model", "gpt-x"},
        {"effort", "xhigh"},
        {"summary", "detailed"},
        {"sandboxPolicy", {{"type", "workspaceWrite"}, {"networkAccess", true}, {"writableRoots", {"W"}}}}},
       1,
       "quota",
       "gpt-x"},
      {"resumed thread",
       R"({"thread/resume": {"result": {"thread": {"id": "th-1"}}}})",
       R"({"id": "tu-1", "status": "interrupted"})",
       "th-old",
       std::nullopt,
       "High",
       {{"threadId", "th-old"}, {"model", nullptr}},
       {{"model", "prev-model"}, {"effort", nullptr}},
       130,
       "",
       "prev-model"},
      {"reported model",
       R"({"thread/start": {"result": {"thread": {"id": "th-1"}, "model": "served"}}})",
       R"({"id": "tu-1", "status": "odd"})",
       std::nullopt,
       "asked",
       std::nullopt,
       {{"model", "asked"}},
       {{"model", "served"}},
       std::nullopt,
       "",
       "served"},
      // The model picker's "default" is the CLI's own default: no model goes out.
      {"the picker's default",
       R"({"thread/start": {"result": {"thread": {"id": "th-1"}}}})",
       R"({"id": "tu-1", "status": "completed"})",
       std::nullopt,
       " Default ",
       std::nullopt,
       {{"model", nullptr}},
       {{"model", nullptr}},
       0,
       "",
       std::nullopt},
  };
  for (const auto& c : cases) {
    quarrow_test::TempDir dir;
    rt::CodexTurnRequest request{.target = quarrow_test::run_target(dir.path())};
    request.codex_path = scripted_server(dir, c.replies, c.turn_end);
    request.prompt = "Go";
    request.write_mode = true;
    // The result must repeat this mode as it was given, while the first case still expects the
    // workspace-write sandbox to go out.
    request.session.permission_mode["codex"] = "weird";
    if (c.session_model) request.session.model["codex"] = *c.session_model;
    request.session.effort_level = c.effort;
    if (c.previous_thread) {
      request.previous_transport = quarrow::records::AgentTransportSession{};
      request.previous_transport->cli_id = "codex";
      request.previous_transport->kind = "codex-app-server";
      request.previous_transport->thread_id = c.previous_thread;
      request.previous_transport->model = "prev-model";
    }
    auto result = rt::run_codex_turn(request);
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
    EXPECT_EQ(result->exit_code, c.exit_code) << c.name;
    EXPECT_EQ(result->content, c.content) << c.name;
    EXPECT_EQ(result->transport_session.model, c.transport_model) << c.name;
    EXPECT_EQ(result->transport_session.permission_mode, "weird") << c.name;
    // Holds for the resumed case too, which asked for "th-old": the id in the server's reply
    // replaces the one requested.
    EXPECT_EQ(result->transport_session.thread_id, "th-1") << c.name;
    EXPECT_EQ(result->transport_session.turn_id, "tu-1") << c.name;

    const auto sent = sent_requests(dir);
    // The whole exchange is four messages: initialize, the initialized notification, the thread
    // request and turn/start.
    ASSERT_EQ(sent.size(), 4u) << c.name;
    EXPECT_EQ(sent[0]["method"], "initialize");
    EXPECT_EQ(sent[1], Json({{"method", "initialized"}}));
    EXPECT_EQ(sent[2]["method"], c.previous_thread ? "thread/resume" : "thread/start") << c.name;
    // The placeholder is swapped in the dumped text, so it is found at any depth, in "cwd" as well
    // as in "writableRoots". The three characters replaced include the quotes, and dumping the
    // path puts quotes and escapes back.
    std::string thread_request = c.thread_request.dump();
    std::string turn_request = c.turn_request.dump();
    for (auto* text : {&thread_request, &turn_request})
      for (std::size_t at; (at = text->find("\"W\"")) != std::string::npos;)
        text->replace(at, 3, Json(dir.path()).dump());
    const Json thread_want = Json::parse(thread_request), turn_want = Json::parse(turn_request);
    // Checks the listed members alone; others that the driver sends are not compared.
    for (const auto& [key, value] : thread_want.items())
      EXPECT_EQ(sent[2]["params"][key], value) << c.name << " " << key;
    EXPECT_EQ(sent[3]["method"], "turn/start");
    for (const auto& [key, value] : turn_want.items())
      EXPECT_EQ(sent[3]["params"][key], value) << c.name << " " << key;
  }
}

TEST(CodexTurnPeers, FailedRequestsEndTheServerWithItsStderr) {
  struct Case {
    const char* replies;
    const char* error;
  };
  // Three ways to fail: an error with a message, which gets the server's stderr added; a thread
  // reply without an id; and an error without a message, for which the whole error object is
  // printed, indented by two spaces.
  const Case cases[] = {
      {R"({"thread/start": {"result": {"thread": {"id": "th-1"}}},
           "turn/start": {"stderr": "model refused", "error": {"code": -1, "message": "bad turn"}}})",
       "bad turn\n\nstderr:\nmodel refused"},
      {R"({"thread/start": {"result": {"thread": {}}}})", "Codex app-server did not return a thread id"},
      {R"({"thread/start": {"error": {"code": -32600}}})", "{\n  \"code\": -32600\n}"},
  };
  for (const auto& c : cases) {
    quarrow_test::TempDir dir;
    rt::CodexTurnRequest request{.target = quarrow_test::run_target(dir.path())};
    // The turn end is never sent here: the first case answers turn/start with an error, and the
    // other two fail before turn/start.
    request.codex_path = scripted_server(dir, c.replies, "{}");
    request.active_turn = std::make_shared<quarrow::process::ActiveTurn>("tab", "msg");
    auto result = rt::run_codex_turn(request);
    ASSERT_FALSE(result.ok()) << c.replies;
    EXPECT_EQ(result.error(), c.error);
    // Detached from the turn: a Stop now has nothing to reach.
    auto control = request.active_turn->control.lock();
    EXPECT_TRUE(std::holds_alternative<quarrow::process::TurnControlNone>(**control));
  }
}

}  // namespace
