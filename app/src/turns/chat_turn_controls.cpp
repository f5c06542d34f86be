/*
 * Acts on running turns through the registries of the store, each behind its own lock. An approval
 * request waits in the registry of its CLI until an answer takes it out and hands the decision to
 * the entry's channel. The tabs under automatic approval are kept in one set per CLI, which both
 * an allow-always answer and the tab's mode switch change. Locks are held for the registry work
 * only: a decision is delivered after they are released.
 */
#include "turns/chat_turn_controls.hpp"

#include <set>

#include "runtimes/approval_registries.hpp"
#include "runtimes/gemini_approvals.hpp"

namespace quarrow::turns {

namespace {

// Takes the entry out, so one request is answered at most once.
std::optional<runtimes::PendingApproval> take_pending(runtimes::PendingApprovals& pending,
                                                      const std::string& request_id) {
  // The caller holds the registry's lock. The entry is moved out before the erase, which destroys
  // what the map still holds; a second answer with the same id then finds nothing.
  auto it = pending.find(request_id);
  if (it == pending.end()) return std::nullopt;
  runtimes::PendingApproval entry = std::move(it->second);
  pending.erase(it);
  return entry;
}

Expected<chat::AssistantApprovalResult> deliver(const runtimes::PendingApproval& entry,
                                                chat::ApprovalDecision decision) {
  // An entry can outlast its turn, so a missing channel or one that refuses the decision becomes
  // an error, unlike an unknown id, which is answered with a plain false.
  if (!entry.channel || !entry.channel->decide(decision))
    return Error{"Assistant approval request is no longer active."};
  return chat::AssistantApprovalResult{true};
}

}  // namespace

Expected<chat::InterruptChatTurnResult> interrupt_chat_turn(core::AppStore& store,
                                                            const std::string& terminal_tab_id,
                                                            const std::string& message_id) {
  if (store.active_turns->poisoned()) return Error{kPoisonedLock};
  process::ActiveTurnPtr turn = process::find_active_turn(*store.active_turns, terminal_tab_id, message_id);
  // A turn whose CLI already ended has nothing left to stop: its reply stands.
  if (!turn || !process::request_turn_stop(*turn)) return chat::InterruptChatTurnResult::not_running();
  auto outcome = process::interrupt_active_turn(*turn);
  if (!outcome) return chat::InterruptChatTurnResult::failed(outcome.error());
  // The flag tells the page whether the stop is still pending or has already taken effect.
  return chat::InterruptChatTurnResult::accepted_now(*outcome == process::InterruptOutcome::Pending);
}

Expected<std::vector<chat::RunningTurn>> list_running_turns(core::AppStore& store) {
  std::vector<chat::RunningTurn> running;
  for (const auto& turn : process::list_active_turns(*store.active_turns)) {
    chat::RunningTurn entry{turn->terminal_tab_id, turn->message_id, turn->cli_id, {}, std::nullopt, 0};
    // Text, blocks and sequence number are read under one lock, so they describe the same moment
    // of the stream. If the lock fails, the turn is still listed, with empty text, no blocks and
    // sequence 0.
    if (auto stream = turn->stream.lock(); stream.ok()) {
      entry.text = (*stream)->text;
      entry.blocks = (*stream)->blocks;
      entry.seq = (*stream)->seq;
    }
    running.push_back(std::move(entry));
  }
  return running;
}

Expected<chat::AssistantApprovalResult> respond_assistant_approval(
    core::AppStore& store, const chat::ClaudeApprovalResponseRequest& request) {
  // Parsed before any registry is touched, so an unknown decision word leaves the request waiting
  // for a proper answer.
  auto decision = chat::parse_approval_decision(request.decision);
  if (!decision) return std::move(decision).take_error();
  const bool always = *decision == chat::ApprovalDecision::AllowAlways;

  std::optional<runtimes::PendingApproval> claude;
  {
    auto pending = store.part<runtimes::PendingApprovals>()->lock();
    if (!pending) return Error{pending.error()};
    claude = take_pending(**pending, request.request_id);
  }
  if (claude) {
    // The tab joins the set before the decision is delivered, so a request the resumed turn makes
    // right away already finds it there.
    if (always) {
      auto rules = store.claude_approval_rules->lock();
      if (!rules) return Error{rules.error()};
      (*rules)->auto_approval_tabs.insert(claude->terminal_tab_id);
    }
    return deliver(*claude, *decision);
  }

  // Reached only when no Claude request has this id; Gemini is asked last in the same way.
  std::optional<runtimes::PendingApproval> codex;
  {
    auto pending = store.part<runtimes::CodexPendingApprovals>()->lock();
    if (!pending) return Error{pending.error()};
    codex = take_pending((*pending)->entries, request.request_id);
  }
  if (codex) {
    if (always) {
      auto tabs = store.part<runtimes::CodexAutoApprovalTabs>()->lock();
      if (!tabs) return Error{tabs.error()};
      (*tabs)->tabs.insert(codex->terminal_tab_id);
    }
    return deliver(*codex, *decision);
  }

  std::optional<runtimes::PendingApproval> gemini;
  {
    auto approvals = store.part<runtimes::GeminiApprovals>()->lock();
    if (!approvals) return Error{approvals.error()};
    gemini = take_pending((*approvals)->pending, request.request_id);
    // Gemini keeps its pending requests and its automatic tabs in one object, so the lock already
    // held covers both.
    if (gemini && always) (*approvals)->auto_approval_tabs.insert(gemini->terminal_tab_id);
  }
  // No registry knew the id, for example because the request was answered before: a normal result,
  // not an error.
  if (!gemini) return chat::AssistantApprovalResult{false};
  return deliver(*gemini, *decision);
}

Status set_tab_tool_approval_mode(core::AppStore& store, const chat::TabToolApprovalModeRequest& request) {
  auto mode = chat::parse_tool_approval_mode(request.mode);
  if (!mode) return std::move(mode).take_error();
  // Setting the mode a tab already has changes nothing, as inserting a present id or erasing an
  // absent one has no effect on a set.
  const auto apply = [&](std::set<std::string>& tabs) {
    if (*mode == chat::ToolApprovalMode::Auto)
      tabs.insert(request.terminal_tab_id);
    else
      tabs.erase(request.terminal_tab_id);
  };
  {
    auto rules = store.claude_approval_rules->lock();
    if (!rules) return Error{rules.error()};
    apply((*rules)->auto_approval_tabs);
  }
  {
    auto tabs = store.part<runtimes::CodexAutoApprovalTabs>()->lock();
    if (!tabs) return Error{tabs.error()};
    apply((*tabs)->tabs);
  }
  auto gemini = store.part<runtimes::GeminiApprovals>()->lock();
  if (!gemini) return Error{gemini.error()};
  apply((*gemini)->auto_approval_tabs);
  return {};
}

}  // namespace quarrow::turns
