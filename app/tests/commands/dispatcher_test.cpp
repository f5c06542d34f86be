// How calls run and end: answers, faults and poisoned locks, the asynchronous
// tasks and the blocking pool, cancellation, record arguments, payload forms
// and the commands not built yet.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>

#include "chat/chat_requests.hpp"
#include "command_test_support.hpp"
#include "commands/command_runtime.hpp"
#include "commands/command_table.hpp"
#include "platform/call_progress.hpp"
#include "support/wait.hpp"

namespace quarrow::commands::testing {
namespace {

using namespace std::chrono_literals;

// `second` is declared before `first`, the reverse of alphabetical order, so an answer with sorted
// keys would show up as a different text.
struct Pair {
  std::string second;
  int first = 0;
};

}  // namespace
}  // namespace quarrow::commands::testing

// An explicit specialization must stand in a namespace that encloses its template, so the test
// namespaces are closed here and reopened below. It also has to come before the first
// `reply_with(Pair{...})`, which needs it.
template <>
struct quarrow::records::Record<quarrow::commands::testing::Pair> {
  using T = quarrow::commands::testing::Pair;
  static constexpr std::string_view name = "Pair";
  // The strings are the JSON keys. The list keeps the struct's order, and `Pair{"b", 1}` is
  // expected as `{"second":"b","first":1}`.
  static constexpr auto fields() { return FieldList{field("second", &T::second), field("first", &T::first)}; }
};

namespace quarrow::commands::testing {
namespace {

// Each body replaces the real one of two commands in turn, so the same answer is checked on both
// ways a command can run.
TEST_F(DispatcherTest, BodyAnswersReachTheCallUnchanged) {
  struct Case {
    std::string name;
    Body body;
    // The text may hold the marker `{name}`, because an exception answer contains the command's
    // name and each case runs under two commands.
    CallAnswer expected;
  };
  const std::vector<Case> cases = {
      {"record keeps declaration order",
       [](auto&, auto&) {
         return reply_with(Pair{"b", 1});
       },
       {true, R"({"second":"b","first":1})"}},
      {"text becomes a JSON string",
       [](auto&, auto&) { return reply_with(std::string("a \"q\"")); },
       {true, R"("a \"q\"")"}},
      {"no result is null", [](auto&, auto&) { return reply_null(); }, {true, "null"}},
      {"error text passes unchanged",
       [](auto&, auto&) -> Reply { return Error{"Task kernel not found."}; },
       {false, "Task kernel not found."}},
      {"an exception is an error answer",
       [](auto&, auto&) -> Reply { throw std::runtime_error("boom"); },
       {false, "{name} failed unexpectedly: boom"}},
      {"a text that is not UTF-8 is written with replacement characters",
       [](auto&, auto&) { return reply_json(Json(std::string("a\xff"))); },
       {true, "\"a\xEF\xBF\xBD\""}},
      {"so is an error text",
       [](auto&, auto&) -> Reply { return Error{"git said: \xff"}; },
       {false, "git said: \xEF\xBF\xBD"}},
  };
  // One synchronous and one asynchronous command carry each answer.
  for (const std::string command : {"get_storage_info", "pick_workspace_folder"}) {
    for (const auto& c : cases) {
      // Overrides are handed over when a dispatcher is built, so every pair of command and case
      // gets its own. `c.body` is copied, which leaves the case intact for the second command.
      DispatcherOptions options{2, 2, {{command, c.body}}};
      CommandDispatcher d(store_, AppHandle{events_}, std::move(options));
      auto answer = d.invoke(command, Json::object());
      ASSERT_TRUE(answer) << c.name;
      std::string expected = c.expected.text;
      // The marker is six characters long. For `get_storage_info` the exception case becomes
      // "get_storage_info failed unexpectedly: boom"; a text without the marker gives `npos` and
      // stays as written.
      if (auto at = expected.find("{name}"); at != std::string::npos) expected.replace(at, 6, command);
      EXPECT_EQ(answer->resolved, c.expected.resolved) << command << ": " << c.name;
      EXPECT_EQ(answer->text, expected) << command << ": " << c.name;
    }
  }
}

// A part an area above the core adds to the store.
struct RunWorkers {
  // The failing body inserts an id before it throws, so the set is really left half changed when
  // the lock is given up.
  std::set<std::string> ids;
};

// One body throws while holding the lock of a store part, and another body then tries the same
// lock. The fault must reach its own caller as an error answer and later callers as a poisoned
// lock.
TEST_F(DispatcherTest, FaultInsideABodyLeavesItsLockPoisonedForLaterCalls) {
  // The part must exist before the first call, since both bodies dereference `part<RunWorkers>()`
  // without checking it.
  store_->area_parts.add<RunWorkers>();
  override_body("pause_automation_run", [](CommandContext& ctx, CommandArgs&) -> Reply {
    auto guard = ctx.store->part<RunWorkers>()->lock();
    if (!guard) return Error{guard.error()};
    (*guard)->ids.insert("half done");
    // `guard` is still alive here, so it is destroyed while the exception unwinds the body. That
    // is what separates this case from an ordinary error return.
    throw std::runtime_error("worker list corrupted");
  });
  override_body("start_automation_run", [](CommandContext& ctx, CommandArgs&) -> Reply {
    auto guard = ctx.store->part<RunWorkers>()->lock();
    if (!guard) return Error{guard.error()};
    return reply_null();
  });
  // This call goes through before the fault, which shows that the later refusals come from the
  // fault and not from a lock that could not be taken at all.
  EXPECT_EQ(call("start_automation_run", {{"runId", "r"}}).text, "null");
  CallAnswer fault = call("pause_automation_run", {{"runId", "r"}});
  EXPECT_FALSE(fault.resolved);
  EXPECT_EQ(fault.text, "pause_automation_run failed unexpectedly: worker list corrupted");
  // Two rounds show that a refused attempt does not clear the poison.
  for (int i = 0; i < 2; ++i) {
    CallAnswer later = call("start_automation_run", {{"runId", "r"}});
    EXPECT_FALSE(later.resolved);
    EXPECT_EQ(later.text, "poisoned lock: another task failed inside");
  }
}

// Two calls are held inside their bodies by one gate. Only if both are inside together can `peak`
// reach 2, and only if the dispatcher returned at once can the test thread open the gate.
TEST_F(DispatcherTest, AsynchronousCommandsReturnAtOnceAndRunSideBySide) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  const auto caller = std::this_thread::get_id();
  // The body borrows the test's locals by reference; that holds because the test collects every
  // answer before they go out of scope.
  override_body("list_global_codex_sessions", [&](CommandContext&, CommandArgs& args) -> Reply {
    // The highest count raised at once: a plain max of two bodies starting
    // together could store the lower one last.
    const int now = ++running;
    // A failed exchange loads the current peak into `seen`. With `now` 1 and a peak that has just
    // become 2, the exchange fails, `seen` turns 2, and the loop ends without lowering the peak.
    for (int seen = peak.load(); seen < now && !peak.compare_exchange_weak(seen, now);) {
    }
    // The wait has a limit because a body run on the caller's thread would block the very thread
    // that opens the gate. After the limit it goes on to the thread check below and reports the
    // cause.
    released.wait_for(quarrow_test::kVerdictWait);
    --running;
    if (std::this_thread::get_id() == caller) return Error{"ran on the caller's thread"};
    auto limit = read_arg<std::optional<std::uint32_t>>(args, "limit");
    if (!limit) return Error{limit.error()};
    return reply_with(limit->value_or(0));
  });
  std::vector<std::future<CallAnswer>> answers;
  for (int i = 0; i < 2; ++i) {
    auto answer = std::make_shared<std::promise<CallAnswer>>();
    answers.push_back(answer->get_future());
    // Each call carries its own limit, so the answers "0" and "1" also prove that neither call
    // received the other's arguments.
    PageCall call{"list_global_codex_sessions", Json{{"limit", i}},
                  AnswerOnce([answer](CallAnswer a) { answer->set_value(std::move(a)); })};
    EXPECT_TRUE(dispatcher().dispatch_command(std::move(call)));
  }
  // Both calls are accepted while their bodies still wait.
  EXPECT_EQ(answers[0].wait_for(0ms), std::future_status::timeout);
  // The gate must stay shut until both bodies are counted. Opened earlier, the first could finish
  // before the second starts and the peak would stay at 1.
  quarrow_test::wait_until([&] { return running == 2; });
  EXPECT_EQ(peak.load(), 2) << "the two tasks did not run at the same time";
  release.set_value();
  for (int i = 0; i < 2; ++i) {
    CallAnswer a = answers[i].get();
    EXPECT_TRUE(a.resolved) << a.text;
    EXPECT_EQ(a.text, std::to_string(i));
  }
  // A bad argument is accepted by the dispatcher and rejected by the task.
  auto bad = call_raw(dispatcher(), "list_global_codex_sessions", Json{{"limit", -3}});
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->text,
            "invalid args `limit` for command `list_global_codex_sessions`: invalid value: integer `-3`, "
            "expected u32");
}

// Three bodies hand work to `run_blocking`: one whose work fails on demand, one that throws
// something other than a standard exception, and one that compares threads.
TEST_F(DispatcherTest, BlockingWorkReportsItsFailedWorker) {
  // Captured by reference, so the second call sees the new value without a new override, which
  // would come too late once the dispatcher is built. A plain bool is enough because `call` has
  // its answer before the test writes.
  bool fail = false;
  override_body("prepare_cli_handoff", [&](CommandContext& ctx, CommandArgs&) -> Reply {
    auto built = run_blocking(ctx, [&]() -> std::string {
      if (fail) throw std::runtime_error("cli vanished");
      return "summary";
    });
    // The worker's exception arrives as an error value rather than as a throw, so the body can put
    // its own words in front of it before answering.
    if (!built) return Error{"Handoff worker failed: " + built.error()};
    return reply_with(*built);
  });
  override_body("send_api_chat_message", [](CommandContext& ctx, CommandArgs&) -> Reply {
    // An int has no `what()` text, so the expected answer stops after "panicked", without the
    // colon and message seen in the handoff case.
    auto r = run_blocking(ctx, []() -> int { throw 42; });
    if (!r) return Error{r.error()};
    return reply_null();
  });
  // From a worker thread the work moves to the blocking pool and is waited for.
  override_body("get_workspace_session_projection_summary", [](CommandContext& ctx, CommandArgs&) -> Reply {
    const auto body_thread = std::this_thread::get_id();
    // The work may refer to the local `body_thread` because `run_blocking` returns only with the
    // result, so the body's frame is still there.
    auto moved = run_blocking(ctx, [&] { return std::this_thread::get_id() != body_thread; });
    if (!moved) return Error{moved.error()};
    return reply_with(*moved);
  });
  // The replaced body does not read its arguments. Both calls send the same ones, which leaves
  // `fail` as the only difference between them.
  const Json handoff = {{"request",
                         {{"terminalTabId", "t"},
                          {"workspaceId", "w"},
                          {"projectRoot", "/p"},
                          {"projectName", "p"},
                          {"fromCli", "codex"},
                          {"toCli", "claude"}}}};
  EXPECT_EQ(call("prepare_cli_handoff", handoff).text, "\"summary\"");
  fail = true;
  CallAnswer failed = call("prepare_cli_handoff", handoff);
  EXPECT_FALSE(failed.resolved);
  EXPECT_EQ(failed.text, "Handoff worker failed: task `prepare_cli_handoff` panicked: cli vanished");
  CallAnswer odd = call("send_api_chat_message",
                        {{"request", Json::array({Json::array({"s", "p", "m"}), Json::array()})}});
  EXPECT_EQ(odd.text, "task `send_api_chat_message` panicked");
  EXPECT_EQ(call("get_workspace_session_projection_summary", {{"workspaceId", "w"}}).text, "true");
}

// Four calls are sent, one enters its body and three stay queued when the dispatcher is destroyed.
// Every one must be answered exactly once, the queued ones with a cancellation.
TEST_F(DispatcherTest, CallsLeftWhenTheRuntimeStopsAreAnsweredOnce) {
  std::promise<void> started;
  std::promise<void> release;
  auto released = release.get_future().share();
  // The test relies on one body running at a time, so that the first holds back the other three.
  DispatcherOptions options{1, 1, {}};
  bool first = true;
  options.body_overrides["code_intel_definition"] = [&](CommandContext&, CommandArgs&) -> Reply {
    // `std::exchange` yields true for the first body alone. A second `set_value` on the same
    // promise would throw, so later bodies must skip this branch.
    if (std::exchange(first, false)) {
      started.set_value();
      released.wait();
    }
    return reply_null();
  };
  auto d = std::make_unique<CommandDispatcher>(store_, AppHandle{events_}, std::move(options));
  // Answers may be stored by the stopping thread and by a worker while the test polls the size, so
  // both sides take this lock.
  std::mutex mu;
  std::vector<CallAnswer> answers;
  const Json args = {{"workspaceId", "w"}, {"filePath", "a.py"}, {"line", 1}, {"character", 2}};
  for (int i = 0; i < 4; ++i) {
    PageCall call{"code_intel_definition", args, AnswerOnce([&](CallAnswer a) {
                    std::lock_guard lock(mu);
                    answers.push_back(std::move(a));
                  })};
    ASSERT_TRUE(d->dispatch_command(std::move(call)));
  }
  // Without this wait the stop could begin before any body had started, and all four calls might
  // be cancelled.
  started.get_future().wait();
  // Destroying the dispatcher waits for the running body, which waits for `release`. On the test's
  // own thread the reset would block the line that sets it.
  std::thread stopper([&] { d.reset(); });
  // The stop has begun once it dropped the queued calls; the first body still runs.
  EXPECT_TRUE(quarrow_test::wait_until([&] {
    std::lock_guard lock(mu);
    return answers.size() == 3;
  }));
  // Releasing only after three cancellations are stored makes the running call's "null" the last
  // entry, which the check on `back()` depends on.
  release.set_value();
  // After the join nothing writes to `answers` any more, so the checks below read it without the
  // lock.
  stopper.join();
  // The queued calls are answered as the stop drops them, the running one when it ends.
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers.back().text, "null");
  for (std::size_t i = 0; i + 1 < answers.size(); ++i) {
    EXPECT_FALSE(answers[i].resolved);
    EXPECT_EQ(answers[i].text, "task `code_intel_definition` was cancelled");
  }
}

// Calls that wait on other parties run on their own pools: they never hold the
// caller, a full pool refuses with its reason, and calls inside their call
// answer all the while; a full network pool leaves the outside pool (the
// user's own files and git panel) answering.
TEST_F(DispatcherTest, OutsideCallsRunOnTheirOwnBoundedPools) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> running{0};
  // Two threads and one queue place mean that calls 0 and 1 run, call 2 waits and call 3 is
  // refused. Options must be set before the first `dispatcher()`, which moves them away.
  options_.network_threads = 2;
  options_.network_queued = 1;
  const auto caller = std::this_thread::get_id();
  // The two probes ask opposite questions: this one answers true on the caller's thread, the
  // preview read answers true away from it.
  override_body("get_settings", [&](CommandContext&, CommandArgs&) -> Reply {
    return reply_with(std::this_thread::get_id() == caller);
  });
  override_body("read_workspace_preview_file", [&](CommandContext&, CommandArgs&) -> Reply {
    return reply_with(std::this_thread::get_id() != caller);
  });
  override_body("fetch_git", [&](CommandContext&, CommandArgs&) -> Reply {
    ++running;
    released.wait_for(quarrow_test::kVerdictWait);
    return reply_null();
  });
  std::vector<std::future<CallAnswer>> answers;
  for (int i = 0; i < 4; ++i) {
    auto answer = std::make_shared<std::promise<CallAnswer>>();
    answers.push_back(answer->get_future());
    PageCall call{"fetch_git", Json{{"projectRoot", "/p"}},
                  AnswerOnce([answer](CallAnswer a) { answer->set_value(std::move(a)); })};
    // A full pool still returns true here, because the name is a known command; the refusal comes
    // through the call's answer.
    ASSERT_TRUE(dispatcher().dispatch_command(std::move(call)));
    // Both threads must be busy before the next calls are sent. Otherwise a call not yet picked up
    // could fill the single queue place and an earlier call than the fourth might be refused.
    if (i == 1) {
      ASSERT_TRUE(quarrow_test::wait_until([&] { return running == 2; }));
    }
  }
  // Two run, one waits for a thread, the fourth is refused at once.
  ASSERT_EQ(answers[3].wait_for(0ms), std::future_status::ready);
  CallAnswer refused = answers[3].get();
  EXPECT_FALSE(refused.resolved);
  EXPECT_EQ(refused.text, outside_pool_full_text());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(answers[i].wait_for(0ms), std::future_status::timeout);
  EXPECT_EQ(call_raw(dispatcher(), "get_settings", Json::object())->text, "true") << "not inside its call";
  const auto preview = call_raw(dispatcher(), "read_workspace_preview_file",
                                Json{{"projectRoot", "/p"}, {"relativePath", "a.txt"}});
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->text, "true") << "the file call waited behind the fetches";
  release.set_value();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(answers[i].get().text, "null");
}

// A queued call whose caller was answered meanwhile never runs, and one that
// waited past the queue's limit is refused unrun: a save queued behind a
// stuck call never lands late over newer content.
TEST_F(DispatcherTest, QueuedOutsideCallsNeverRunLate) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> blocker_started{false};
  std::atomic<int> saves{0};
  // With a single thread, one held read is enough to keep both saves in the queue.
  options_.outside_threads = 1;
  options_.outside_queue_limit = 300ms;
  override_body("read_workspace_preview_file", [&](CommandContext&, CommandArgs&) -> Reply {
    blocker_started = true;
    released.wait_for(quarrow_test::kVerdictWait);
    return reply_null();
  });
  override_body("write_workspace_preview_file", [&](CommandContext&, CommandArgs&) -> Reply {
    ++saves;
    return reply_null();
  });
  // `ASSERT_TRUE` needs a function returning void, which this lambda is. A failure leaves only the
  // lambda, not the test.
  auto dispatch = [&](const char* command, AnswerOnce reply) {
    PageCall call{command, Json{{"projectRoot", "/p"}, {"relativePath", "a.txt"}, {"content", "old"}},
                  std::move(reply)};
    ASSERT_TRUE(dispatcher().dispatch_command(std::move(call)));
  };
  auto blocker = std::make_shared<std::promise<CallAnswer>>();
  auto blocker_answer = blocker->get_future();
  dispatch("read_workspace_preview_file", AnswerOnce([blocker](CallAnswer a) { blocker->set_value(a); }));
  ASSERT_TRUE(quarrow_test::wait_until([&] { return blocker_started.load(); }));

  std::vector<std::future<CallAnswer>> answers;
  // The dispatcher gets a copy and the test keeps the other, so the test can answer a call while
  // it is still queued.
  std::vector<AnswerOnce> replies;
  for (int i = 0; i < 2; ++i) {
    auto answer = std::make_shared<std::promise<CallAnswer>>();
    answers.push_back(answer->get_future());
    replies.emplace_back([answer](CallAnswer a) { answer->set_value(std::move(a)); });
    dispatch("write_workspace_preview_file", replies.back());
  }
  // This comes before the sleep and the release, so the save is certainly still queued when it is
  // answered.
  replies[0].reject("the page gave up");  // its caller is gone
  std::this_thread::sleep_for(400ms);     // the second outwaits the queue's limit
  release.set_value();
  EXPECT_EQ(blocker_answer.get().text, "null");
  EXPECT_EQ(answers[0].get().text, "the page gave up");
  const CallAnswer expired = answers[1].get();
  EXPECT_FALSE(expired.resolved);
  EXPECT_EQ(expired.text, outside_queue_expired_text(300ms));
  // Both saves have been answered by now, one by its caller and one by the 300 ms limit, and
  // neither may have entered the body.
  EXPECT_EQ(saves.load(), 0) << "a queued save ran late";
  // A call that finds a thread at once still runs.
  EXPECT_EQ(call_raw(dispatcher(), "write_workspace_preview_file",
                     Json{{"projectRoot", "/p"}, {"relativePath", "a.txt"}, {"content", "new"}})
                ->text,
            "null");
  EXPECT_EQ(saves.load(), 1);
}

// A body that never returns does not hold the stop past its limit; the call
// queued behind it is answered with its cancellation, and the state the body
// uses outlives the dispatcher.
TEST_F(DispatcherTest, StopLeavesAStuckOutsideCallBehindWithinItsLimit) {
  // The gate, the result and the started flag are shared and captured by value, since the body may
  // still be running after the objects that launched it are gone.
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  auto finished = std::make_shared<std::promise<bool>>();
  auto body_done = finished->get_future();
  auto started = std::make_shared<std::atomic<bool>>(false);
  options_.outside_threads = 1;
  override_body("read_workspace_preview_file",
                [released, finished, started](CommandContext& ctx, CommandArgs&) -> Reply {
                  *started = true;
                  // No limit on this wait, unlike in the other tests: the body must not end by
                  // itself and let the stop succeed.
                  released.wait();
                  finished->set_value(ctx.store != nullptr && ctx.command == "read_workspace_preview_file");
                  return reply_null();
                });
  const Json args = {{"projectRoot", "/p"}, {"relativePath", "fifo"}};
  std::vector<std::future<CallAnswer>> answers;
  for (int i = 0; i < 2; ++i) {
    auto answer = std::make_shared<std::promise<CallAnswer>>();
    answers.push_back(answer->get_future());
    PageCall call{"read_workspace_preview_file", args,
                  AnswerOnce([answer](CallAnswer a) { answer->set_value(std::move(a)); })};
    ASSERT_TRUE(dispatcher().dispatch_command(std::move(call)));
  }
  ASSERT_TRUE(quarrow_test::wait_until([&] { return started->load(); }));
  const auto start = std::chrono::steady_clock::now();
  // False says that a body was still running when the 300 ms were over.
  EXPECT_FALSE(dispatcher().stop(300ms));
  // Waiting for the body, the stop would never end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, quarrow_test::kVerdictWait);
  // The queued call must already be answered when `stop` returns, hence the wait of zero.
  ASSERT_EQ(answers[1].wait_for(0ms), std::future_status::ready);
  EXPECT_EQ(answers[1].get().text, "task `read_workspace_preview_file` was cancelled");
  // Both resets must come before the release. The body reads `ctx` only after it, so a true result
  // means that it kept its own hold on the store and the command name.
  dispatcher_.reset();
  store_.reset();
  release->set_value();
  ASSERT_EQ(body_done.wait_for(quarrow_test::kVerdictWait), std::future_status::ready);
  EXPECT_TRUE(body_done.get()) << "the body lost its state";
  // Only the arrival of an answer is checked for the call left behind, not its text.
  EXPECT_EQ(answers[0].wait_for(quarrow_test::kVerdictWait), std::future_status::ready);
}

// A folder call's limit counts from when it reaches its folder and from the
// last answer the folder gave: a call stuck past it hears why, and a call
// queued behind it into the same folder is refused with the same words
// instead of joining it; a slow call that keeps being answered runs past the
// limit to its result, and the call queued behind it all that while still
// runs; another top folder of the workspace waits for none of them.
TEST_F(DispatcherTest, TheAnswerLimitCountsOnlyTheFoldersSilence) {
  const auto limit = 1000ms;
  // Even with one outside thread, a call into `src` is expected to answer while `mnt` is stuck and
  // `slow` is busy.
  options_.outside_threads = 1;
  options_.answer_limits["list_workspace_entries"] = limit;
  auto stuck = std::make_shared<std::promise<void>>();
  auto released = stuck->get_future().share();
  std::atomic<bool> stuck_started{false}, other_answered{false};
  std::atomic<int> ran_late{0};
  // `released` is copied and the rest borrowed. Once released, the stuck body touches only its own
  // `path`, so it may finish after the test's locals are gone.
  override_body("list_workspace_entries", [&, released](CommandContext&, CommandArgs& args) -> Reply {
    const std::string path = args.payload()->value("relativePath", "");
    if (path == "mnt/stuck") {
      stuck_started = true;
      released.wait();
    } else if (path == "mnt/later") {
      ++ran_late;
    } else if (path == "slow/x") {
      // Answered every 20 ms for twice the limit, and until the other folder's call came back.
      for (const auto start = std::chrono::steady_clock::now();
           (!other_answered && std::chrono::steady_clock::now() - start < quarrow_test::kVerdictWait) ||
           std::chrono::steady_clock::now() - start < 2 * limit;) {
        // A note every 20 ms keeps the silence far below the 1000 ms limit, although the loop runs
        // for at least 2000 ms.
        note_call_progress();
        std::this_thread::sleep_for(20ms);
      }
    }
    return reply_with(path);
  });
  auto dispatch = [&](const char* path) {
    auto answer = std::make_shared<std::promise<CallAnswer>>();
    auto future = answer->get_future();
    PageCall call{"list_workspace_entries", Json{{"projectRoot", "/p"}, {"relativePath", path}},
                  AnswerOnce([answer](CallAnswer a) { answer->set_value(std::move(a)); })};
    EXPECT_TRUE(dispatcher().dispatch_command(std::move(call)));
    return future;
  };
  auto stuck_answer = dispatch("mnt/stuck");
  // The stuck call must be inside its folder before `mnt/later` is sent, so that the latter is
  // sure to queue behind it.
  ASSERT_TRUE(quarrow_test::wait_until([&] { return stuck_started.load(); }));
  auto later_answer = dispatch("mnt/later");
  auto slow_answer = dispatch("slow/x");
  auto queued_answer = dispatch("slow/quick");
  auto other_folder = dispatch("src/a");
  ASSERT_EQ(other_folder.wait_for(quarrow_test::kVerdictWait), std::future_status::ready);
  EXPECT_EQ(other_folder.get().text, "\"src/a\"");
  // Set only now, so `slow/x` was still running when the other folder answered.
  other_answered = true;

  const CallAnswer refused = stuck_answer.get();
  EXPECT_FALSE(refused.resolved);
  EXPECT_EQ(refused.text, folder_unanswered_text("/p/mnt/stuck", limit));
  const CallAnswer later = later_answer.get();
  // The words are the same as for the stuck call, but the path is the refused call's own: root
  // `/p` and `mnt/later` give `/p/mnt/later`.
  EXPECT_EQ(later.text, folder_unanswered_text("/p/mnt/later", limit));
  EXPECT_EQ(ran_late.load(), 0) << "a call queued behind the stuck one ran";
  const CallAnswer slow = slow_answer.get();
  EXPECT_TRUE(slow.resolved) << slow.text;
  const CallAnswer queued = queued_answer.get();
  EXPECT_TRUE(queued.resolved) << queued.text;
  EXPECT_EQ(queued.text, "\"slow/quick\"");
  // The body is let go only after the refusals are read, so they cannot come from a call that
  // simply finished.
  stuck->set_value();
}

TEST_F(DispatcherTest, RecordArgumentsAreReadWholeInParameterOrder) {
  std::optional<chat::AcpCommand> seen;
  override_body("execute_acp_command", [&](CommandContext&, CommandArgs& args) -> Reply {
    auto command = read_arg<chat::AcpCommand>(args, "command");
    if (!command) return Error{command.error()};
    seen = *command;
    return reply_null();
  });
  const std::string prefix = "invalid args `command` for command `execute_acp_command`: ";
  // A bad record is reported before a missing argument that follows it.
  EXPECT_EQ(call("execute_acp_command", {{"command", Json::object()}}).text, prefix + "missing field `kind`");
  // A record may also come as an array in field order: kind, args, raw input. Two elements out of
  // three are refused as a whole, not filled with defaults.
  EXPECT_EQ(call("execute_acp_command", {{"command", Json::array({"model", Json::array({"o3"})})}}).text,
            prefix + "invalid length 2, expected struct AcpCommand with 3 elements");
  EXPECT_EQ(call("execute_acp_command", {{"command", Json::array({"model", Json::array(), "/model"})}}).text,
            "invalid args `cliId` for command `execute_acp_command`: command execute_acp_command missing "
            "required key cliId");
  // The third call had a readable record and lacked only `cliId`. The body would have set `seen`
  // from it, so an empty value shows that the body was not entered.
  EXPECT_FALSE(seen);
  CallAnswer ok = call(
      "execute_acp_command",
      {{"command", {{"kind", "model"}, {"args", {"o3"}}, {"rawInput", "/model o3"}}}, {"cliId", "codex"}});
  EXPECT_EQ(ok.text, "null");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->kind, "model");
  EXPECT_EQ(seen->args, std::vector<std::string>{"o3"});
}

TEST_F(DispatcherTest, PayloadFormsAndOptionalArguments) {
  // Grows across cases: each `run_checks` call adds three entries, so the two calls give the six
  // compared at the end, in the order of the table.
  std::vector<std::string> seen;
  override_body("run_checks", [&](CommandContext&, CommandArgs& args) -> Reply {
    for (const char* key : {"projectRoot", "cliId", "terminalTabId"}) {
      auto v = read_arg<std::optional<std::string>>(args, key);
      if (!v) return Error{v.error()};
      seen.push_back(v->value_or("<absent>"));
    }
    return reply_null();
  });
  override_body("get_context_store", [](auto&, auto&) { return reply_null(); });
  struct Case {
    std::string command;
    // No value stands for a call whose payload is bytes instead of JSON.
    std::optional<Json> payload;
    CallAnswer expected;
  };
  // `interrupt_chat_turn` has no override, as each of its payloads is refused over
  // `terminalTabId`.
  const std::vector<Case> cases = {
      {"get_context_store", Json::array({1}), {true, "null"}},
      {"get_context_store", std::nullopt, {true, "null"}},
      {"interrupt_chat_turn",
       Json::array({"t", "m"}),
       {false,
        "invalid args `terminalTabId` for command `interrupt_chat_turn`: command interrupt_chat_turn missing "
        "required key terminalTabId"}},
      {"interrupt_chat_turn",
       Json("t"),
       {false,
        "invalid args `terminalTabId` for command `interrupt_chat_turn`: command interrupt_chat_turn missing "
        "required key terminalTabId"}},
      {"interrupt_chat_turn",
       Json{{"terminalTabId", nullptr}},
       {false,
        "invalid args `terminalTabId` for command `interrupt_chat_turn`: invalid type: null, expected a "
        "string"}},
      {"interrupt_chat_turn",
       std::nullopt,
       {false,
        "invalid args `terminalTabId` for command `interrupt_chat_turn`: command interrupt_chat_turn "
        "expected a "
        "value for key terminalTabId but the IPC call used a bytes payload"}},
      {"run_checks",
       Json{{"projectRoot", nullptr}, {"cliId", "codex"}, {"store", 1}, {"app", 2}, {"other", 3}},
       {true, "null"}},
      {"run_checks", Json::array({"a", "b"}), {true, "null"}},
  };
  for (const auto& c : cases) {
    // `call_raw` is used because `call` takes a `Json` and could not send a call without one.
    auto answer = call_raw(dispatcher(), c.command, c.payload);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->resolved, c.expected.resolved)
        << c.command << " " << (c.payload ? c.payload->dump() : "bytes");
    EXPECT_EQ(answer->text, c.expected.text);
  }
  // The first call has a null `projectRoot` and no `terminalTabId`, and both read as absent; its
  // extra keys are ignored. The array of the second call has no keys, so all three are absent.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"<absent>", "codex", "<absent>", "<absent>", "<absent>", "<absent>"}));
}

// A plain `TEST`, because the fixture always supplies a store and this case needs a dispatcher
// without one.
TEST(Dispatcher, WithoutManagedStateOnlyStoreArgumentsFail) {
  DispatcherOptions options{1, 1, {{"get_claude_settings_path", [](auto&, auto&) { return reply_null(); }}}};
  CommandDispatcher d(nullptr, AppHandle{}, std::move(options));
  // The empty object lacks the command's key as well, so the answer also shows which of the two
  // problems is reported first.
  auto answer = d.invoke("get_task_kernel", Json::object());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text,
            "state not managed for field `store` on command `get_task_kernel`. You must call `.manage()` "
            "before using "
            "this command");
  // The key is read after `store`, so the missing state is reported first.
  answer = d.invoke("get_claude_settings_path", Json::object());
  ASSERT_TRUE(answer);
  // A command that does not ask for the store still answers normally on the same dispatcher.
  EXPECT_EQ(answer->text, "null");
}

}  // namespace
}  // namespace quarrow::commands::testing
