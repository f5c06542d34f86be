#pragma once
// The one entry of page calls: matches the command name against the command
// table, reads the arguments in parameter order, runs the body inline or as a
// task, and answers the call exactly once. It checks nothing but the name:
// who may call at all is the shell's business.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_context.hpp"
#include "platform/answer_once.hpp"

namespace quarrow::commands {

struct CommandSpec;

struct PageCall {
  std::string command;
  std::optional<Json> payload;  // absent: the page sent raw bytes
  AnswerOnce reply;
};

struct DispatcherOptions {
  unsigned workers = 0;           // 0: picked from the machine
  unsigned blocking_threads = 0;  // 0: picked from the machine
  // Replaces single commands' functions, run once their arguments are read (tests).
  std::map<std::string, Body, std::less<>> body_overrides;
  // Replaces single commands' answer limits (tests).
  std::map<std::string, std::chrono::milliseconds, std::less<>> answer_limits;
  // Per lane (command_runtime.hpp): 0 takes kLaneRunning and kLaneQueued.
  unsigned outside_threads = 0;
  unsigned outside_queued = 0;
  unsigned network_threads = 0;
  unsigned network_queued = 0;
  // How long a queued outside or network call may wait for a thread; 0:
  // kOutsideQueueLimit.
  std::chrono::milliseconds outside_queue_limit{0};
};

// The shell's text for a name outside the table.
std::string command_not_found_text(std::string_view name);

// Where an outside call runs (command_table.hpp, RunsAs). Its group is its
// kind and the workspace its payload names, else the command alone; a files
// call into a workspace runs in the lane of the top folder it goes into, so
// a dead mount there holds only calls into it. `folder` names, as the user
// knows it, the folder or item the call goes into (empty when none).
struct CallLane {
  std::string group;
  std::string lane;
  std::string folder;
};
CallLane call_lane(const CommandSpec& spec, const std::optional<Json>& payload);

class CommandRuntime;

inline constexpr std::chrono::milliseconds kDispatcherStopLimit{2000};

class CommandDispatcher {
 public:
  // `store` is the managed state; null only when start-up managed none.
  CommandDispatcher(std::shared_ptr<core::AppStore> store, AppHandle app, DispatcherOptions options = {});
  // Stops the runtime (stop(kDispatcherStopLimit) unless stopped already);
  // what is then still running is left running, and the state it uses with it.
  ~CommandDispatcher();
  CommandDispatcher(const CommandDispatcher&) = delete;
  CommandDispatcher& operator=(const CommandDispatcher&) = delete;

  // True when the name is a command: the call is answered, or will be by its
  // task. False: the call is dropped unanswered and the caller answers
  // command_not_found_text itself.
  bool dispatch_command(PageCall call);

  // Dispatches and waits for the answer; none when the name is no command.
  std::optional<CallAnswer> invoke(std::string_view command, Json args);

  // Takes no more calls; tasks not yet started are answered with their
  // cancellation, running ones get until `limit`. False when some still ran
  // then: they are abandoned, and this dispatcher's state stays for them.
  bool stop(std::chrono::milliseconds limit);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The handler start-up registers with the shell: passes the call on.
bool invoke_handler(CommandDispatcher& dispatcher, PageCall call);

}  // namespace quarrow::commands
