#pragma once
// The registry of running chat turns, and delivery of their interrupts: at once
// when something deliverable is attached, else as soon as it is, never twice to
// the same attachment. A CLI with nothing to cancel yet (its handshake still
// open) has its tree ended; one that was sent a cancel and ignores it is ended
// after a short grace.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "chat/chat_message_block.hpp"
#include "platform/expected.hpp"
#include "platform/poison_mutex.hpp"
#include "process/child_process.hpp"
#include "process/jsonrpc.hpp"

namespace quarrow::process {

struct TurnControlNone {};

// How long a CLI may take to end its turn after the protocol's cancel.
inline constexpr std::chrono::milliseconds kCancelGrace{3000};

struct CodexAppServerControl {
  std::optional<std::string> thread_id;
  std::optional<std::string> turn_id;
  StdinWriter writer;
  RequestIdCounter counter;
  std::uint32_t pid = 0;
  bool interrupt_sent = false;
  // Without it an interrupt waits for the ids; with it the tree is ended.
  ProcessHandlePtr process;
  // Set once the turn no longer needs the grace kill armed by the cancel.
  std::shared_ptr<std::atomic<bool>> settled;
  // A turn the server starts by itself (a goal's): without its id an
  // interrupt waits for it rather than ending the server.
  bool waits_for_turn = false;
};

struct GeminiAcpControl {
  std::optional<std::string> session_id;
  StdinWriter writer;
  std::uint32_t pid = 0;
  bool cancel_sent = false;
  ProcessHandlePtr process;
  std::shared_ptr<std::atomic<bool>> settled;
};

struct PlainProcessControl {
  std::string label;
  std::uint32_t pid = 0;
  // The kill goes through the handle, so it never reaches a reaped child's id.
  ProcessHandlePtr process;
  bool kill_sent = false;
};

using TurnControl =
    std::variant<TurnControlNone, CodexAppServerControl, GeminiAcpControl, PlainProcessControl>;

// What a turn has streamed to the pages so far: a page that opens during the
// turn starts from it and takes only the events numbered above `seq`.
struct TurnStream {
  std::string text;
  std::optional<std::vector<chat::ChatMessageBlock>> blocks;
  std::uint64_t seq = 0;
  // How often the text was replaced and the blocks set: a reader that saw
  // the same counts knows the text only grew and the blocks stayed.
  std::uint64_t text_replaced = 0;
  std::uint64_t blocks_set = 0;
};

struct ActiveTurn {
  ActiveTurn(std::string tab, std::string message, std::string cli = {})
      : terminal_tab_id(std::move(tab)), message_id(std::move(message)), cli_id(std::move(cli)) {}
  const std::string terminal_tab_id;
  const std::string message_id;
  const std::string cli_id;
  PoisonMutex<TurnControl> control{TurnControl{TurnControlNone{}}};
  std::atomic<bool> interrupt_requested{false};
  // Its owner is gone (a cancelled or deleted run): what is attached is ended
  // with its whole tree, no protocol's cancel asked first.
  std::atomic<bool> end_requested{false};
  PoisonMutex<TurnStream> stream;
  // The session (thread id) the CLI named for this turn, for its recorder to
  // keep with the tab as soon as it is named.
  PoisonMutex<std::optional<std::string>> named_session;
  // Which came first, the user's stop or the CLI's own end of the turn:
  // see request_turn_stop and mark_turn_ended.
  std::atomic<int> stop_or_end{0};
  // Set before the turn runs when it runs several CLIs one after another
  // (an orchestration): one CLI's end is not the turn's.
  std::atomic<bool> runs_many_clis{false};
};

using ActiveTurnPtr = std::shared_ptr<ActiveTurn>;

enum class InterruptOutcome { Sent = 0, Pending = 1, AlreadySent = 2 };

using ActiveTurnRegistry = PoisonMutex<std::map<std::string, ActiveTurnPtr>>;

inline constexpr const char* kTabTurnRunning = "A reply is still running in this tab.";

std::string active_turn_key(const std::string& terminal_tab_id, const std::string& message_id);

// Every turn that runs in a tab is registered here, and a tab runs one turn at
// a time: while one is registered for the tab, another is refused with
// kTabTurnRunning.
Expected<ActiveTurnPtr> register_active_turn(ActiveTurnRegistry& registry, const std::string& terminal_tab_id,
                                             const std::string& message_id, const std::string& cli_id = {});
// Removes the entry only when it is still `own`: a turn registered again under
// the same key is left alone.
void unregister_active_turn(ActiveTurnRegistry& registry, const std::string& terminal_tab_id,
                            const std::string& message_id, const ActiveTurnPtr& own);
// The turn under that key, if any (the registry lock is released on return).
ActiveTurnPtr find_active_turn(ActiveTurnRegistry& registry, const std::string& terminal_tab_id,
                               const std::string& message_id);

// Every registered turn, in key order (the registry lock is released on return).
std::vector<ActiveTurnPtr> list_active_turns(ActiveTurnRegistry& registry);

// The user's stop: false once the CLI's own end of the turn was read, when
// there is nothing left to stop; else the turn is asked to stop.
bool request_turn_stop(ActiveTurn& turn);
// The turn's own end (a reply, a failure its CLI reported): a stop after it
// stops nothing.
void mark_turn_ended(ActiveTurn& turn);
// A CLI's end of its run was read: the turn's end, unless it runs more.
void mark_cli_run_ended(ActiveTurn& turn);
// The turn runs its CLI once more after an end it marked (a session the CLI
// refused, tried again in a new one): a stop again has something to stop.
void reopen_turn(ActiveTurn& turn);
// Whether a stop (the user's, or the program's own) reached the turn before
// its CLI's end was read.
bool turn_was_stopped(const ActiveTurn& turn);

void attach_turn_process(ActiveTurn& turn, TurnControl control);
// The process is no longer the turn's to stop: a grace kill still armed for it is called off.
void detach_turn_process(ActiveTurn& turn);
void set_codex_turn_ids(ActiveTurn* turn, std::optional<std::string> thread_id,
                        std::optional<std::string> turn_id);
void set_gemini_session_id(ActiveTurn* turn, std::optional<std::string> session_id);
// The CLI named the turn's session (a blank id is none).
void name_turn_session(ActiveTurn* turn, const std::optional<std::string>& session_id);
Expected<InterruptOutcome> interrupt_active_turn(ActiveTurn& turn);

// Ends the turn with its whole tree now, and whatever is attached to it later
// at once; gives the process it ended (to wait for), if one was attached.
ProcessHandlePtr end_active_turn(ActiveTurn& turn);
// The text of a turn ended before its CLI could start, which then starts none.
inline constexpr const char* kTurnEndedBeforeStart = "The run was cancelled before this CLI started.";

}  // namespace quarrow::process
