// Name matching, argument reading in parameter order, and the inline or task
// run of a command's body with its one answer.

#include "commands/dispatcher.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>

#include "commands/command_runtime.hpp"
#include "commands/command_table.hpp"
#include "platform/call_progress.hpp"
#include "platform/timer_queue.hpp"

namespace quarrow::commands {

std::string command_not_found_text(std::string_view name) {
  std::string out = "Command ";
  out.append(name).append(" not found");
  return out;
}

namespace {

// The string the payload holds under `key` when the command takes it; empty otherwise.
std::string_view named_text(const CommandSpec& spec, const std::optional<Json>& payload,
                            std::string_view key) {
  const bool named =
      std::any_of(spec.args.begin(), spec.args.end(), [&](const ArgSpec& arg) { return arg.key == key; });
  if (!named || !payload || !payload->is_object()) return {};
  auto it = payload->find(key);
  if (it == payload->end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

}  // namespace

CallLane call_lane(const CommandSpec& spec, const std::optional<Json>& payload) {
  CallLane out;
  out.group = std::string(runs_as_text(spec.runs)) + ':';
  std::string_view root;
  for (std::string_view key : {"projectRoot", "workspaceId"}) {
    root = named_text(spec, payload, key);
    if (!root.empty()) break;
  }
  if (root.empty()) {
    out.group.append(spec.name);
    out.lane = out.group;
    for (std::string_view key : {"path", "directoryPath"})
      if (out.folder.empty()) out.folder = std::string(named_text(spec, payload, key));
    return out;
  }
  out.group.append(root);
  out.lane = out.group;
  out.folder = std::string(named_text(spec, payload, "projectRoot"));
  // A files call goes into one of the workspace's top folders: a dead mount
  // there holds only the calls into it.
  const std::string_view item = named_text(spec, payload, "relativePath");
  const std::size_t start = item.find_first_not_of('/');
  if (spec.runs == RunsAs::Outside && start != std::string_view::npos) {
    const std::string_view rest = item.substr(start);
    out.lane.append("//").append(rest.substr(0, rest.find('/')));
    if (!out.folder.empty()) out.folder.append("/").append(rest);
  }
  return out;
}

namespace {

bool runs_in_lane(RunsAs runs) {
  return runs == RunsAs::Outside || runs == RunsAs::Programs || runs == RunsAs::Network ||
         runs == RunsAs::Bus;
}

struct DispatchState {
  DispatchState(std::shared_ptr<core::AppStore> s, AppHandle a, DispatcherOptions& o)
      : store(std::move(s)),
        app(std::move(a)),
        overrides(std::move(o.body_overrides)),
        limit_overrides(std::move(o.answer_limits)),
        queue_limit(o.outside_queue_limit.count() > 0 ? o.outside_queue_limit : kOutsideQueueLimit),
        runtime({o.workers, o.blocking_threads, o.outside_threads, o.outside_queued, o.network_threads,
                 o.network_queued}) {}

  ~DispatchState() { answer_limits.stop(); }  // no limit fires into the runtime as it goes

  std::shared_ptr<core::AppStore> store;
  AppHandle app;
  std::map<std::string, Body, std::less<>> overrides;
  std::map<std::string, std::chrono::milliseconds, std::less<>> limit_overrides;
  std::chrono::milliseconds queue_limit;
  TimerQueue answer_limits;  // of the calls into folders
  CommandRuntime runtime;    // last: stopped first, while everything above is alive
};

std::string fault_text(std::string_view command, std::string_view what) {
  std::string out(command);
  out.append(" failed unexpectedly: ").append(what);
  return out;
}

// The blocking pool of one call: its worker descriptions name the command.
class CallPool final : public BlockingPool {
 public:
  CallPool(CommandRuntime& runtime, std::string_view command) : runtime_(runtime), command_(command) {}
  Status run_erased(std::function<void()> work) override {
    return runtime_.run_blocking(command_, std::move(work));
  }

 private:
  CommandRuntime& runtime_;
  std::string_view command_;
};

Reply read_and_run(DispatchState& impl, const CommandSpec& spec, CommandContext& ctx, CommandArgs& args) {
  auto it = impl.overrides.find(spec.name);
  return spec.invoke(spec, ctx, args, it == impl.overrides.end() ? nullptr : &it->second);
}

void run_call(DispatchState& impl, const CommandSpec& spec, PageCall& call) {
  CallPool pool(impl.runtime, spec.name);
  CommandContext ctx{spec.name, impl.store, impl.app, &pool};
  CommandArgs args(spec.name, std::move(call.payload));
  // A fault inside a reader or a body answers the call instead of ending the
  // program; locks the body held are left poisoned by their guards.
  auto run = [&]() -> Reply {
    try {
      return read_and_run(impl, spec, ctx, args);
    } catch (const std::exception& e) {
      return Error{fault_text(spec.name, e.what())};
    } catch (...) {
      return Error{fault_text(spec.name, "unknown exception")};
    }
  };
  Reply reply = run();
  try {
    if (reply) {
      call.reply.resolve(std::move(*reply));
    } else {
      call.reply.reject(reply.error());
    }
  } catch (...) {
    // The answer is out of our hands once given; a failing reply sink must
    // not end a pool thread.
  }
}

// A call moved into a task; one that is dropped unrun still gets its answer.
struct PendingCall {
  PendingCall(PageCall c, const CommandSpec* s) : call(std::move(c)), spec(s) {}
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  ~PendingCall() {
    if (!call.reply.answered()) call.reply.reject("task `" + std::string(spec->name) + "` was cancelled");
  }
  PageCall call;
  const CommandSpec* spec;
};

std::chrono::milliseconds answer_limit_of(const DispatchState& impl, const CommandSpec& spec) {
  auto it = impl.limit_overrides.find(spec.name);
  return it == impl.limit_overrides.end() ? spec.answer_limit : it->second;
}

std::chrono::milliseconds limit_or_folders(const DispatchState& impl, const CommandSpec& spec) {
  const auto limit = answer_limit_of(impl, spec);
  return limit.count() > 0 ? limit : kFolderCallLimit;
}

// Arms the answer limit of a call that reached its party: when the party has
// given nothing for the whole limit, the caller hears why and the call, left
// to the party, gives its lane place back.
void arm_answer_limit(DispatchState& impl, const std::shared_ptr<PendingCall>& pending, LaneTicketPtr ticket,
                      std::shared_ptr<CallProgress> progress, std::string folder,
                      CallProgress::Clock::time_point due) {
  const auto in = due - CallProgress::Clock::now();
  const std::weak_ptr<PendingCall> waiting = pending;
  (void)impl.answer_limits.at(
      std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(in),
      [&impl, waiting, ticket = std::move(ticket), progress = std::move(progress),
       folder = std::move(folder)]() mutable {
        auto call = waiting.lock();
        if (!call || call->call.reply.answered()) return;
        const auto limit = answer_limit_of(impl, *call->spec);
        const auto quiet_until = progress->last() + limit;
        if (CallProgress::Clock::now() < quiet_until) {
          arm_answer_limit(impl, call, std::move(ticket), std::move(progress), std::move(folder),
                           quiet_until);
          return;
        }
        call->call.reply.reject(folder_unanswered_text(folder, limit));
        (void)impl.runtime.set_aside(ticket);
      });
}

void run_in_lane(DispatchState& state, const std::shared_ptr<PendingCall>& pending) {
  const CommandSpec& spec = *pending->spec;
  const CallLane lane = call_lane(spec, pending->call.payload);
  auto ticket = Lanes::ticket();
  DispatchState* impl = &state;
  // A call whose caller was answered meanwhile (or gave up) or that waited
  // past the queue's limit is not run late. Its answer limit starts here,
  // where it reaches its party.
  const auto queued_at = std::chrono::steady_clock::now();
  auto task = [impl, pending, queued_at, ticket, folder = lane.folder] {
    if (pending->call.reply.answered()) return;
    // Queued behind calls the folder has since left unanswered, it would only join them.
    if (impl->runtime.lane_stuck(ticket)) {
      pending->call.reply.reject(folder_unanswered_text(folder, limit_or_folders(*impl, *pending->spec)));
      return;
    }
    if (std::chrono::steady_clock::now() - queued_at > impl->queue_limit) {
      pending->call.reply.reject(outside_queue_expired_text(impl->queue_limit));
      return;
    }
    std::shared_ptr<CallProgress> progress;
    if (const auto limit = answer_limit_of(*impl, *pending->spec); limit.count() > 0) {
      progress = std::make_shared<CallProgress>();
      arm_answer_limit(*impl, pending, ticket, progress, folder, CallProgress::Clock::now() + limit);
    }
    CallProgressScope noted(progress);
    run_call(*impl, *pending->spec, pending->call);
  };
  // A full lane refuses the call with the reason; a stopped one leaves it to its cancellation.
  switch (state.runtime.spawn_outside({lane.lane, lane.group}, spec.runs == RunsAs::Network, std::move(task),
                                      ticket)) {
    case Lanes::Posted::Full:
      pending->call.reply.reject(outside_pool_full_text());
      break;
    case Lanes::Posted::Stuck:
      pending->call.reply.reject(folder_unanswered_text(lane.folder, limit_or_folders(state, spec)));
      break;
    case Lanes::Posted::Taken:
    case Lanes::Posted::Stopped:
      break;
  }
}

}  // namespace

struct CommandDispatcher::Impl {
  Impl(std::shared_ptr<core::AppStore> store, AppHandle app, DispatcherOptions& options)
      : state(std::move(store), std::move(app), options) {}
  DispatchState state;
  bool stopped = false;
  bool abandoned = false;
};

CommandDispatcher::CommandDispatcher(std::shared_ptr<core::AppStore> store, AppHandle app,
                                     DispatcherOptions options)
    : impl_(std::make_unique<Impl>(std::move(store), std::move(app), options)) {}

CommandDispatcher::~CommandDispatcher() {
  if (!impl_->stopped) (void)stop(kDispatcherStopLimit);
  // Work still running uses the state: it stays with it, as a leak, for good.
  if (impl_->abandoned) (void)impl_.release();
}

bool CommandDispatcher::stop(std::chrono::milliseconds limit) {
  if (impl_->stopped) return !impl_->abandoned;
  impl_->stopped = true;
  impl_->abandoned = !impl_->state.runtime.stop(limit);
  return !impl_->abandoned;
}

bool CommandDispatcher::dispatch_command(PageCall call) {
  const CommandSpec* spec = find_command(call.command);
  if (!spec) return false;
  if (spec->runs == RunsAs::Sync) {
    run_call(impl_->state, *spec, call);
    return true;
  }
  auto pending = std::make_shared<PendingCall>(std::move(call), spec);
  DispatchState* impl = &impl_->state;
  auto task = [impl, pending] { run_call(*impl, *pending->spec, pending->call); };
  if (runs_in_lane(spec->runs)) {
    run_in_lane(impl_->state, pending);
    return true;
  }
  // The two commands whose work belongs on the blocking pool start there, so
  // waiting for that work never holds a worker thread.
  if (spec->runs == RunsAs::AsyncBlocking) {
    impl_->state.runtime.spawn_blocking(std::move(task));
  } else {
    impl_->state.runtime.spawn(std::move(task));
  }
  return true;
}

std::optional<CallAnswer> CommandDispatcher::invoke(std::string_view command, Json args) {
  auto answer = std::make_shared<std::promise<CallAnswer>>();
  auto answered = answer->get_future();
  PageCall call{std::string(command), std::move(args),
                AnswerOnce([answer](CallAnswer a) { answer->set_value(std::move(a)); })};
  if (!dispatch_command(std::move(call))) return std::nullopt;
  answer.reset();
  try {
    return answered.get();
  } catch (const std::future_error&) {
    return CallAnswer{false, "task `" + std::string(command) + "` was cancelled"};
  }
}

bool invoke_handler(CommandDispatcher& dispatcher, PageCall call) {
  return dispatcher.dispatch_command(std::move(call));
}

}  // namespace quarrow::commands
