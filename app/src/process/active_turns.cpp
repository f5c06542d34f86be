/*
 * Keeps the running chat turns in one locked map and delivers stop requests to whatever process is
 * attached to a turn. A stop is a flag on the turn: interrupt_active_turn acts on it when it can,
 * and attaching a process or learning a session id calls it again, so a request made too early is
 * delivered later. Each turn guards its attached control with its own lock, apart from the
 * registry's. A separate atomic settles which came first, the stop or the CLI's own end, and its
 * first writer wins.
 */
#include "process/active_turns.hpp"

namespace quarrow::process {

std::string active_turn_key(const std::string& terminal_tab_id, const std::string& message_id) {
  return terminal_tab_id + ":" + message_id;
}

Expected<ActiveTurnPtr> register_active_turn(ActiveTurnRegistry& registry, const std::string& terminal_tab_id,
                                             const std::string& message_id, const std::string& cli_id) {
  auto turn = std::make_shared<ActiveTurn>(terminal_tab_id, message_id, cli_id);
  auto guard = registry.lock();
  if (!guard.ok()) return Error{guard.error()};
  // The scan and the insert below share one hold of the lock, so two registrations for a tab
  // cannot both pass. It compares the tab field because the key also contains the message id:
  // "t1:m1" and "t1:m2" differ but belong to the same tab.
  for (const auto& [key, running] : **guard)
    if (running->terminal_tab_id == terminal_tab_id) return Error{kTabTurnRunning};
  (**guard)[active_turn_key(terminal_tab_id, message_id)] = turn;
  return turn;
}

void unregister_active_turn(ActiveTurnRegistry& registry, const std::string& terminal_tab_id,
                            const std::string& message_id, const ActiveTurnPtr& own) {
  auto guard = registry.lock();
  if (!guard.ok()) return;
  auto it = (*guard)->find(active_turn_key(terminal_tab_id, message_id));
  if (it != (*guard)->end() && it->second == own) (*guard)->erase(it);
}

ActiveTurnPtr find_active_turn(ActiveTurnRegistry& registry, const std::string& terminal_tab_id,
                               const std::string& message_id) {
  auto guard = registry.lock();
  if (!guard.ok()) return nullptr;
  auto it = (*guard)->find(active_turn_key(terminal_tab_id, message_id));
  // Hands out a shared pointer, so the turn stays alive for the caller even if it is unregistered
  // right after.
  return it == (*guard)->end() ? nullptr : it->second;
}

std::vector<ActiveTurnPtr> list_active_turns(ActiveTurnRegistry& registry) {
  std::vector<ActiveTurnPtr> turns;
  auto guard = registry.lock();
  if (!guard.ok()) return turns;
  for (const auto& [key, turn] : **guard) turns.push_back(turn);
  return turns;
}

namespace {

// Must stay equal to the initial value of ActiveTurn::stop_or_end, which is written there as a
// plain 0.
constexpr int kRunning = 0;
constexpr int kStopFirst = 1;
constexpr int kEndFirst = 2;

}  // namespace

bool request_turn_stop(ActiveTurn& turn) {
  int phase = kRunning;
  // A failed exchange loads the stored value into `phase`. So a second stop finds kStopFirst and
  // still returns true, while a stop after the end finds kEndFirst and returns false without
  // raising the flag.
  if (!turn.stop_or_end.compare_exchange_strong(phase, kStopFirst) && phase == kEndFirst) return false;
  turn.interrupt_requested.store(true);
  return true;
}

void mark_turn_ended(ActiveTurn& turn) {
  // The program's own stops (quit, an unattended run's limit) set the flag alone.
  int phase = kRunning;
  // With the flag already up the end is recorded as kStopFirst, so turn_was_stopped stays true
  // afterwards. Once either side is recorded this changes nothing.
  turn.stop_or_end.compare_exchange_strong(phase, turn.interrupt_requested.load() ? kStopFirst : kEndFirst);
}

void reopen_turn(ActiveTurn& turn) {
  int phase = kEndFirst;
  // Takes back only a recorded end. A turn at kStopFirst stays stopped, so a retry does not lose
  // the user's request.
  turn.stop_or_end.compare_exchange_strong(phase, kRunning);
}

void mark_cli_run_ended(ActiveTurn& turn) {
  if (!turn.runs_many_clis.load()) mark_turn_ended(turn);
}

bool turn_was_stopped(const ActiveTurn& turn) {
  // A raised flag with the phase still at kRunning counts as stopped, which covers stops that set
  // the flag alone. After kEndFirst a late flag does not count.
  return turn.interrupt_requested.load() && turn.stop_or_end.load() != kEndFirst;
}

namespace {

// Calls off an armed grace kill. Control types without a `settled` member are skipped at compile
// time, and the pointer is null until arm_grace_kill has run.
void settle(TurnControl& control) {
  std::visit(
      [](auto& c) {
        if constexpr (requires { c.settled; })
          if (c.settled) c.settled->store(true);
      },
      control);
}

}  // namespace

namespace {

ProcessHandlePtr process_of(const TurnControl& control) {
  if (const auto* codex = std::get_if<CodexAppServerControl>(&control)) return codex->process;
  if (const auto* gemini = std::get_if<GeminiAcpControl>(&control)) return gemini->process;
  if (const auto* plain = std::get_if<PlainProcessControl>(&control)) return plain->process;
  return nullptr;
}

}  // namespace

void attach_turn_process(ActiveTurn& turn, TurnControl control) {
  {
    auto guard = turn.control.lock();
    if (!guard.ok()) return;
    // The control being replaced may have a grace kill pending; its flag is reachable only through
    // that control, so it is set before the overwrite.
    settle(**guard);
    **guard = std::move(control);
  }
  // Checked after the control is stored and its lock released. end_active_turn raises its flags
  // before it takes that lock, so either it finds the new process or this line sees the flag. Both
  // calls below lock the control again and would block on a lock still held here.
  if (turn.end_requested.load()) {
    (void)end_active_turn(turn);
    return;
  }
  (void)interrupt_active_turn(turn);
}

ProcessHandlePtr end_active_turn(ActiveTurn& turn) {
  turn.interrupt_requested.store(true);
  turn.end_requested.store(true);
  ProcessHandlePtr process;
  {
    auto guard = turn.control.lock();
    if (!guard.ok()) return nullptr;
    process = process_of(**guard);
  }
  // The kill can wait out a grace period, so it runs on a copied handle with the control unlocked.
  if (process) process->kill_tree();
  return process;
}

void detach_turn_process(ActiveTurn& turn) {
  // Declared outside the locked block so that the old control is destroyed after the unlock: if it
  // holds the last handle to a running process, that destructor kills and waits.
  TurnControl old;
  {
    auto guard = turn.control.lock();
    if (!guard.ok()) return;
    old = std::exchange(**guard, TurnControl{TurnControlNone{}});
  }
  settle(old);
}

void set_codex_turn_ids(ActiveTurn* turn, std::optional<std::string> thread_id,
                        std::optional<std::string> turn_id) {
  if (!turn) return;
  // Must come before the moves below, which empty `thread_id`.
  name_turn_session(turn, thread_id);
  {
    auto guard = turn->control.lock();
    if (guard.ok()) {
      if (auto* codex = std::get_if<CodexAppServerControl>(&**guard)) {
        // An absent id leaves the earlier one in place, so the two ids may arrive in separate
        // calls. The interrupt at the end then delivers a stop that was waiting for them.
        if (thread_id) codex->thread_id = std::move(thread_id);
        if (turn_id) codex->turn_id = std::move(turn_id);
      }
    }
  }
  (void)interrupt_active_turn(*turn);
}

void name_turn_session(ActiveTurn* turn, const std::optional<std::string>& session_id) {
  if (!turn || !session_id || session_id->empty()) return;
  if (auto named = turn->named_session.lock(); named.ok()) **named = session_id;
}

void set_gemini_session_id(ActiveTurn* turn, std::optional<std::string> session_id) {
  if (!turn) return;
  name_turn_session(turn, session_id);
  {
    auto guard = turn->control.lock();
    if (guard.ok()) {
      if (auto* gemini = std::get_if<GeminiAcpControl>(&**guard)) {
        if (session_id) gemini->session_id = std::move(session_id);
      }
    }
  }
  (void)interrupt_active_turn(*turn);
}

namespace {

bool blank(const std::optional<std::string>& s) { return !s || s->empty(); }

// Nothing to cancel: the CLI's tree goes, and the turn's read sees its output end.
template <class Control>
Expected<InterruptOutcome> end_tree(Control& control, bool& sent) {
  // `sent` stays false without a process, so a later call can try again.
  if (!control.process) return InterruptOutcome::Pending;
  control.process->kill_tree();
  sent = true;
  return InterruptOutcome::Sent;
}

// The cancel went out; a CLI that does not end its turn within the grace is ended.
template <class Control>
void arm_grace_kill(Control& control) {
  if (!control.process) return;
  // The watchdog looks at this flag when it falls due. settle() sets it to true, and the kill is
  // then skipped.
  control.settled =
      spawn_process_timeout_watchdog(control.process, static_cast<std::uint64_t>(kCancelGrace.count()))
          .finished;
}

}  // namespace

Expected<InterruptOutcome> interrupt_active_turn(ActiveTurn& turn) {
  // Callers invoke this after each change to the attachment, whether or not a stop was asked for,
  // so this check makes those calls harmless.
  if (!turn.interrupt_requested.load()) return InterruptOutcome::Pending;
  auto guard = turn.control.lock();
  if (!guard.ok()) return Error{guard.error()};
  TurnControl& control = **guard;
  if (auto* codex = std::get_if<CodexAppServerControl>(&control)) {
    if (codex->interrupt_sent) return InterruptOutcome::AlreadySent;
    if (codex->waits_for_turn && (blank(codex->thread_id) || blank(codex->turn_id)))
      return InterruptOutcome::Pending;
    if (blank(codex->thread_id) || blank(codex->turn_id)) return end_tree(*codex, codex->interrupt_sent);
    auto id = next_jsonrpc_request_id(codex->counter);
    if (!id.ok()) return Error{id.error()};
    Json request = {{"id", *id},
                    {"method", "turn/interrupt"},
                    {"params", {{"threadId", *codex->thread_id}, {"turnId", *codex->turn_id}}}};
    if (auto s = send_jsonrpc_request(codex->writer, request); !s.ok()) return Error{s.error()};
    // Set only after the write succeeded: a failed send returns above and leaves the interrupt
    // open for another attempt.
    codex->interrupt_sent = true;
    arm_grace_kill(*codex);
    return InterruptOutcome::Sent;
  }
  if (auto* gemini = std::get_if<GeminiAcpControl>(&control)) {
    if (gemini->cancel_sent) return InterruptOutcome::AlreadySent;
    if (blank(gemini->session_id)) return end_tree(*gemini, gemini->cancel_sent);
    Json note = {
        {"jsonrpc", "2.0"}, {"method", "session/cancel"}, {"params", {{"sessionId", *gemini->session_id}}}};
    if (auto s = send_jsonrpc_request(gemini->writer, note); !s.ok()) return Error{s.error()};
    gemini->cancel_sent = true;
    arm_grace_kill(*gemini);
    return InterruptOutcome::Sent;
  }
  if (auto* plain = std::get_if<PlainProcessControl>(&control)) {
    // There is no protocol cancel for a plain process, so the tree kill is the stop itself and no
    // grace kill is armed.
    if (plain->kill_sent) return InterruptOutcome::AlreadySent;
    if (plain->process) plain->process->kill_tree();
    plain->kill_sent = true;
    return InterruptOutcome::Sent;
  }
  // Nothing is attached. The request stays in the turn's flag until attach_turn_process calls here
  // again.
  return InterruptOutcome::Pending;
}

}  // namespace quarrow::process
