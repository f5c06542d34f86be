// Gemini turns with the real CLI against the loopback fake model server. Its
// start takes seconds, so the turns of one case run side by side.

#include "runtimes/gemini_turn.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <future>
#include <thread>

#include "peers/fake_model_rules.hpp"
#include "peers/peer_support.hpp"
#include "platform/recording_event_sink.hpp"
#include "process/run_targets.hpp"
#include "support/scoped_env.hpp"
#include "support/wait.hpp"

namespace quarrow::runtimes {
namespace {

using namespace quarrow_test::peers;
using records::Json;
using Block = chat::ChatMessageBlock;

// Runs whole Gemini turns through run_gemini_turn and compares the outcome, the streamed events
// and the files left on disk with what the fake model was told to answer. A Tab bundles one
// request with its event sink and folder. Tabs of one case can share an approvals part, through
// which a background thread answers the questions a running turn asks. The set-up order matters:
// the rules go to the fake server, the home is built from it, the environment from the home, and
// the tabs come last. Each case ends by checking that no process of its home is left.
constexpr std::uint64_t kTurnLimitMs = 240000;

// Gives {"tool_call": {"name": "run_shell_command", "arguments": {"command": ..., "description":
// "x"}}}; the command is the part that differs between cases.
Json shell_call(const std::string& command) {
  return {{"tool_call",
           {{"name", "run_shell_command"}, {"arguments", {{"command", command}, {"description", "x"}}}}}};
}

// Two model calls: the shell command, then the closing text.
std::vector<Json> shell_rules(const std::string& marker, const std::string& command,
                              const std::string& text) {
  // Both rules carry the same marker, so their order counts: the tool call stands first and the
  // closing text answers the call after it.
  return {gemini_stream_rule(marker, shell_call(command), 1), gemini_stream_rule(marker, {{"text", text}})};
}

// The order of the fields is part of the logic: members are initialised as declared, the folder is
// built from the name and the request's target from the folder, so moving one up would read a
// string that does not exist yet.
struct Tab {
  std::string name;
  // Owns the sink, while request.app is a bare pointer to it. A started turn copies that pointer,
  // so the Tab has to live until its turn has ended.
  std::shared_ptr<RecordingEventSink> sink = std::make_shared<RecordingEventSink>();
  std::string folder;
  GeminiTurnRequest request;

  Tab(const OfflineHome& home, std::string tab_name, std::string prompt,
      const SharedPart<GeminiApprovals>& approvals)
      : name(std::move(tab_name)),
        folder(home.workspace() + "/" + name),
        request{{.target = quarrow_test::run_target(folder)}} {
    // The target already names this folder; it has to exist before a turn runs in it.
    std::filesystem::create_directories(folder);
    request.app = sink.get();
    request.program = *cli_program(Cli::gemini);
    request.prompt = std::move(prompt);
    // The tab's name doubles as the id by which answer_when_asked picks out this tab's requests.
    request.terminal_tab_id = name;
    request.message_id = name + "-msg";
    request.write_mode = true;
    request.time_limit_ms = kTurnLimitMs;
    // Tabs given the same part share one map of pending requests, so an answer must first select
    // the right tab.
    request.approvals = approvals;
  }
  // Has to be called before start(), which copies the request. Tabs that skip it let write_mode
  // decide: true is expected to give auto_edit, false plan.
  Tab& mode(const std::string& permission) {
    request.session_options.permission_mode["gemini"] = permission;
    return *this;
  }
  std::future<CliTurnOutcome> start() {
    // The turn works on its own copy of the request, so later changes to the Tab do not reach it,
    // except through shared pointers such as active_turn. The future of std::async waits in its
    // destructor, so a failed ASSERT still lets the turns end before the tabs declared earlier are
    // destroyed.
    return std::async(std::launch::async, [r = request] { return run_gemini_turn(r); });
  }
  // Starts the turn and waits until its prompt (marked by its first word)
  // reached the model: gemini CLIs starting together in one HOME wait on each
  // other's lock of its projects file, which under load outlasts the lock's
  // retries, so the tests start them one after another.
  std::future<CliTurnOutcome> start_to_the_model(const FakeModels& fake) {
    auto run = start();
    // "CASE-HELLO say hello" gives "CASE-HELLO"; a prompt without a space is its own marker, as
    // substr then takes the whole string.
    const std::string marker = request.prompt.substr(0, request.prompt.find(' '));
    // EXPECT instead of ASSERT, because ASSERT returns without a value and this function has to
    // hand back the future.
    EXPECT_TRUE(fake.wait_for_model_request("gemini", marker, Millis(120000)))
        << marker << " never reached the model";
    return run;
  }
  // Joins the chunks in the order the sink gives them, so the result can be compared with the
  // final content. An event without a string under "chunk" throws and fails the test.
  std::string streamed() const {
    std::string text;
    for (const auto& e : sink->events_named("stream-chunk"))
      text += Json::parse(e.payload_json)["chunk"].get<std::string>();
    return text;
  }
  // Looks for the quoted key in the raw JSON. A reply that merely mentions the quoted word does
  // not count, since its quotes are escaped there.
  bool asked() const {
    for (const auto& e : sink->events_named("stream-chunk"))
      if (e.payload_json.find("\"approvalRequest\"") != std::string::npos) return true;
    return false;
  }
};

// What the approval command does with a waiting request.
bool decide(const SharedPart<GeminiApprovals>& approvals, const std::string& request_id,
            chat::ApprovalDecision decision) {
  // The channel is copied out before the entry is erased and used after with() has returned. A
  // second decision on the same id finds no entry and returns false.
  std::shared_ptr<ApprovalChannel> channel;
  (void)approvals->with([&](GeminiApprovals& value) {
    if (auto it = value.pending.find(request_id); it != value.pending.end()) {
      channel = it->second.channel;
      value.pending.erase(it);
    }
  });
  return channel && channel->decide(decision);
}

// Answers the first request of the tab that waits for the user.
std::jthread answer_when_asked(const SharedPart<GeminiApprovals>& approvals, const std::string& tab,
                               chat::ApprovalDecision decision) {
  // Captures by value, since the thread outlives the arguments. The jthread's destructor requests
  // a stop and joins, so a tab that never asks does not hang the test.
  return std::jthread([=](std::stop_token stop) {
    while (!stop.stop_requested()) {
      // The id is carried out of with() because decide() calls with() on the same part again.
      std::optional<std::string> id;
      (void)approvals->with([&](GeminiApprovals& value) {
        for (const auto& [request_id, entry] : value.pending)
          if (entry.terminal_tab_id == tab) id = request_id;
      });
      if (id) {
        (void)decide(approvals, *id, decision);
        // One answer per thread: a second question from the same tab would stay unanswered.
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
}

void wait_for_the_next_minute(std::time_t since) {
  // One second into the minute after since: for 125 that is 120 + 61 = 181, where the next minute
  // starts at 180. If that time has passed already, the loop does not sleep at all.
  const std::time_t next = since / 60 * 60 + 61;
  while (std::time(nullptr) < next) std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// Matches the level and the beginning of the text, so the details that follow the given start may
// vary.
bool has_status(const std::vector<Block>& blocks, const std::string& start) {
  for (const auto& b : blocks)
    if (const auto* s = b.get_if<Block::Status>(); s && s->level == "warning" && s->text.starts_with(start))
      return true;
  return false;
}

// Six turns overlap, one per mode or answer, then two more try to resume the first one's session:
// one with its real id, one with an id that was never given out.
TEST(GeminiTurnPeers, RepliesApprovalsModesAndResumedSessions) {
  REQUIRE_CLI(Cli::gemini);
  Json rules = Json::array();
  // Only a resumed turn's request holds the first reply (its history).
  rules.push_back(gemini_stream_rule("\"Hello from case hello\"", {{"text", "History seen."}}));
  // The three deltas join to "Hello from case hello", the text the history rule above looks for.
  rules.push_back(gemini_stream_rule(
      "CASE-HELLO", {{"deltas", {"Hello ", "from case ", "hello"}}, {"delta_interval_ms", 30}}));
  for (const auto& r : shell_rules("CASE-ALLOW", "echo allowed > allowed.txt", "Allowed done."))
    rules.push_back(r);
  for (const auto& r : shell_rules("CASE-DENY", "echo denied > denied.txt", "Denied done."))
    rules.push_back(r);
  for (const auto& r : shell_rules("CASE-AUTOEDIT", "echo edit > edit.txt", "Auto edit done."))
    rules.push_back(r);
  for (const auto& r : shell_rules("CASE-YOLO", "echo yolo > yolo.txt", "Yolo done.")) rules.push_back(r);
  for (const auto& r : shell_rules("CASE-PLAN", "echo plan > plan.txt", "Plan done.")) rules.push_back(r);
  rules.push_back(gemini_stream_rule("CASE-UNKNOWN", {{"text", "Fresh reply."}}));
  START_FAKE(fake, (Json{{"rules", rules}}));
  OfflineHome home(fake);
  ProcessEnv env(home.env());
  auto approvals = make_part<GeminiApprovals>();

  Tab hello(home, "hello", "CASE-HELLO say hello", approvals);
  Tab allow(home, "allow", "CASE-ALLOW write a file", approvals);
  Tab deny(home, "deny", "CASE-DENY write a file", approvals);
  // No mode() call: write_mode alone has to lead to auto_edit.
  Tab auto_edit(home, "autoedit", "CASE-AUTOEDIT write a file", approvals);
  Tab yolo(home, "yolo", "CASE-YOLO write a file", approvals);
  Tab plan(home, "plan", "CASE-PLAN write a file", approvals);
  allow.mode("default");
  deny.mode("default");
  yolo.mode("yolo");
  // Plan mode is reached through the write flag, not through a permission mode.
  plan.request.write_mode = false;

  // The answering threads run before the turns start, because a question can come up while this
  // thread is still waiting for a later tab to reach the model. Yolo and plan get none, as they
  // must not ask.
  auto allow_answer = answer_when_asked(approvals, "allow", chat::ApprovalDecision::AllowOnce);
  auto deny_answer = answer_when_asked(approvals, "deny", chat::ApprovalDecision::Deny);
  auto edit_answer = answer_when_asked(approvals, "autoedit", chat::ApprovalDecision::AllowOnce);
  auto hello_run = hello.start_to_the_model(fake);
  auto allow_run = allow.start_to_the_model(fake);
  auto deny_run = deny.start_to_the_model(fake);
  auto edit_run = auto_edit.start_to_the_model(fake);
  auto yolo_run = yolo.start_to_the_model(fake);
  auto plan_run = plan.start_to_the_model(fake);

  auto hello_result = hello_run.get();
  // Taken once the turn has ended, so the session was written no later than this.
  const std::time_t hello_ended = std::time(nullptr);
  ASSERT_TRUE(hello_result) << hello_result.error();
  EXPECT_EQ(hello_result.result().content, "Hello from case hello");
  EXPECT_EQ(hello.streamed(), "Hello from case hello");
  EXPECT_EQ(hello_result.result().exit_code, 0);
  EXPECT_EQ(hello_result.result().transport_session.kind, "gemini-acp");
  EXPECT_EQ(hello_result.result().transport_session.permission_mode, "auto_edit");
  ASSERT_TRUE(hello_result.result().transport_session.thread_id);
  // The three deltas must end up as one text block, not three.
  EXPECT_EQ(hello_result.result().blocks,
            (std::vector<Block>{Block::Text{"Hello from case hello", "markdown"}}));
  EXPECT_EQ(hello_result.result().usage.prompt_tokens.has_value(), true);

  auto allow_result = allow_run.get();
  ASSERT_TRUE(allow_result) << allow_result.error();
  // Without this check a CLI that ran the command unasked would pass as well, since the file would
  // look the same.
  EXPECT_TRUE(allow.asked());
  EXPECT_EQ(quarrow_test::read_file(allow.folder + "/allowed.txt"), "allowed\n");
  EXPECT_EQ(allow_result.result().content, "Allowed done.");
  EXPECT_EQ(allow_result.result().transport_session.permission_mode, "default");

  auto deny_result = deny_run.get();
  ASSERT_TRUE(deny_result) << deny_result.error();
  // Shows that the file is absent because of the refusal, not because the command was never tried.
  EXPECT_TRUE(deny.asked());
  EXPECT_FALSE(std::filesystem::exists(deny.folder + "/denied.txt"));

  // In auto_edit the CLI writes files itself and asks for the shell.
  auto edit_result = edit_run.get();
  ASSERT_TRUE(edit_result) << edit_result.error();
  EXPECT_TRUE(auto_edit.asked());
  EXPECT_EQ(quarrow_test::read_file(auto_edit.folder + "/edit.txt"), "edit\n");

  auto yolo_result = yolo_run.get();
  ASSERT_TRUE(yolo_result) << yolo_result.error();
  EXPECT_FALSE(yolo.asked());
  EXPECT_EQ(quarrow_test::read_file(yolo.folder + "/yolo.txt"), "yolo\n");
  EXPECT_EQ(yolo_result.result().transport_session.permission_mode, "yolo");

  auto plan_result = plan_run.get();
  ASSERT_TRUE(plan_result) << plan_result.error();
  EXPECT_FALSE(plan.asked());
  EXPECT_FALSE(std::filesystem::exists(plan.folder + "/plan.txt"));
  EXPECT_EQ(plan_result.result().transport_session.permission_mode, "plan");

  for (const auto* tab : {&hello, &allow, &deny, &auto_edit, &yolo, &plan})
    EXPECT_EQ(tab->streamed().find("[MODE_UPDATE]"), std::string::npos) << tab->name;

  // The CLI cannot load a session in the minute it was written.
  wait_for_the_next_minute(hello_ended);
  // CASE-RESUME has no rule of its own, so "History seen." can come only from the rule that looks
  // for the first reply, which proves the old conversation was sent. The name "hello" is reused to
  // run in the folder of the first turn.
  Tab resumed(home, "hello", "CASE-RESUME what did you say?", approvals);
  resumed.request.previous_session = hello_result.result().transport_session;
  Tab unknown(home, "unknown", "CASE-UNKNOWN go on", approvals);
  // Differs from the good session in its id alone, so the failed resume can have no other cause.
  records::AgentTransportSession lost = hello_result.result().transport_session;
  lost.thread_id = "00000000-0000-4000-8000-000000000000";
  unknown.request.previous_session = lost;
  auto resumed_run = resumed.start_to_the_model(fake);
  auto unknown_run = unknown.start_to_the_model(fake);

  auto resumed_result = resumed_run.get();
  ASSERT_TRUE(resumed_result) << resumed_result.error();
  EXPECT_EQ(resumed_result.result().content, "History seen.");
  EXPECT_EQ(resumed.streamed(), "History seen.");
  EXPECT_EQ(resumed_result.result().transport_session.thread_id,
            hello_result.result().transport_session.thread_id);
  // The replayed history must not show up as blocks of the new turn.
  for (const auto& b : resumed_result.result().blocks) EXPECT_FALSE(b.get_if<Block::Tool>());

  auto unknown_result = unknown_run.get();
  ASSERT_TRUE(unknown_result) << unknown_result.error();
  EXPECT_EQ(unknown_result.result().content, "Fresh reply.");
  // A lost session does not fail the turn: it goes on in a new session with a new id and carries a
  // warning. The expected start stops at the opening bracket, so the reason inside is not
  // compared.
  EXPECT_TRUE(has_status(unknown_result.result().blocks, "Gemini 无法恢复这个对话之前的会话（"));
  ASSERT_TRUE(unknown_result.result().transport_session.thread_id);
  EXPECT_NE(*unknown_result.result().transport_session.thread_id, *lost.thread_id);
  EXPECT_TRUE(home_processes_gone(home.home()));
}

TEST(GeminiTurnPeers, StopDuringTheReplyAndDuringSetUp) {
  REQUIRE_CLI(Cli::gemini);
  START_FAKE(fake, (Json{{"rules",
                          {gemini_stream_rule("CASE-STALL", {{"stall", "after_start"}}),
                           gemini_stream_rule("CASE-EARLY", {{"text", "never asked"}})}}}));
  OfflineHome home(fake, OfflineOptions{.gemini_relaunch = true});
  ProcessEnv env(home.env());
  auto approvals = make_part<GeminiApprovals>();

  Tab stalled(home, "stalled", "CASE-STALL take your time", approvals);
  // Held by a shared pointer, so the interrupt sent from the test reaches the copy of the request
  // the turn works on.
  stalled.request.active_turn = std::make_shared<process::ActiveTurn>("stalled", "stalled-msg");
  Tab early(home, "early", "CASE-EARLY hello", approvals);
  early.request.active_turn = std::make_shared<process::ActiveTurn>("early", "early-msg");
  // Stop before the session exists: nothing to cancel, so the CLI is ended
  // as soon as it starts.
  early.request.active_turn->interrupt_requested = true;
  auto pending = process::interrupt_active_turn(*early.request.active_turn);
  ASSERT_TRUE(pending);
  EXPECT_EQ(*pending, process::InterruptOutcome::Pending);

  // Waiting for the model guarantees that a session is running, so the interrupt below is Sent
  // where the early one was Pending.
  auto stalled_run = stalled.start_to_the_model(fake);
  // Plain start(): this prompt must not reach the model, so start_to_the_model would wait out its
  // two minutes and fail.
  auto early_run = early.start();
  stalled.request.active_turn->interrupt_requested = true;
  auto sent = process::interrupt_active_turn(*stalled.request.active_turn);
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent, process::InterruptOutcome::Sent);

  auto stalled_result = stalled_run.get();
  ASSERT_TRUE(stalled_result) << stalled_result.error();
  // 130 is the shell's code for an end by SIGINT, 128 + 2. A stop during the reply counts as a
  // result, while the stop during set-up below is an error.
  EXPECT_EQ(stalled_result.result().exit_code, 130);

  auto early_result = early_run.get();
  EXPECT_FALSE(early_result.ok()) << "ended as a stopped turn, not a completed one";
  for (const auto& r : fake.model_requests("gemini"))
    EXPECT_EQ(r["body"].dump().find("CASE-EARLY"), std::string::npos) << "the prompt was sent";
  EXPECT_TRUE(home_processes_gone(home.home()));
}

// The tab asks to write, so the turn has to switch to a privileged mode, which the CLI refuses
// here. The refusal must reach the caller in the CLI's words.
TEST(GeminiTurnPeers, AnUntrustedFolderFailsTheModeSwitch) {
  REQUIRE_CLI(Cli::gemini);
  START_FAKE(fake, (Json{{"default", {{"text", "unused"}}}}));
  OfflineHome home(fake, OfflineOptions{.trust_workspace = false});
  ProcessEnv env(home.env());
  Tab tab(home, "untrusted", "hello", make_part<GeminiApprovals>());
  auto result = tab.start().get();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("Cannot enable privileged approval modes in an untrusted folder."),
            std::string::npos)
      << result.error();
  EXPECT_TRUE(home_processes_gone(home.home()));
}

TEST(GeminiTurnPeers, NoKeyFailsTheSession) {
  REQUIRE_CLI(Cli::gemini);
  START_FAKE(fake, (Json{{"default", {{"text", "unused"}}}}));
  OfflineHome home(fake);
  Env without_key = home.env();
  // Changes a copy of the home's environment, which must happen before ProcessEnv is built from
  // it.
  without_key["GEMINI_API_KEY"] = std::nullopt;
  ProcessEnv env(without_key);
  Tab tab(home, "nokey", "hello", make_part<GeminiApprovals>());
  auto result = tab.start().get();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("Gemini API key is missing or not configured."), std::string::npos)
      << result.error();
  EXPECT_TRUE(home_processes_gone(home.home()));
}

}  // namespace
}  // namespace quarrow::runtimes
