/*
 * Folds each notification of a running exchange into the shared CodexTurnState and sends the page
 * the full block list where a handler changed what it shows. handle_codex_notification is the way
 * in: it first takes token usage and ids from the params, whatever the method, and then picks one
 * handler by method name. The handlers keep plan, retry notice, goal blocks and completion in that
 * state. Thread ids go to the active turn as soon as they are seen, while a turn id is handed over
 * by turn_started or offer_codex_turn_for_interrupt, because a Stop needs an announced turn.
 */
#include "runtimes/internal/codex_notifications.hpp"

#include <algorithm>
#include <regex>
#include <vector>

#include "chat/stream_chunk_event.hpp"

#include "records/record_helpers.hpp"
#include "runtimes/internal/codex_goal.hpp"
#include "runtimes/internal/codex_item_blocks.hpp"
#include "runtimes/internal/json_members.hpp"
#include "runtimes/internal/retry_notice.hpp"
#include "runtimes/internal/turn_transcript.hpp"
#include "runtimes/token_usage.hpp"

namespace quarrow::runtimes {

namespace {

using records::Json;
using Block = chat::ChatMessageBlock;

// An absent count leaves the earlier one in place, so a partial report does not erase what is
// already known.
void overlay(std::optional<std::uint64_t>& field, const std::optional<std::uint64_t>& found) {
  if (found) field = found;
}

void overlay_openai_usage(TokenUsage& usage, const Json& value) {
  const TokenUsage found = parse_openai_usage(value);
  overlay(usage.prompt_tokens, found.prompt_tokens);
  overlay(usage.completion_tokens, found.completion_tokens);
  overlay(usage.total_tokens, found.total_tokens);
  overlay(usage.context_window_tokens, found.context_window_tokens);
}

void merge_codex_readers(TokenUsage& usage, const Json& value) {
  merge_codex_token_usage_update(usage, value);
  merge_codex_token_count_info(usage, value);
}

// Later readers win over earlier ones; the running totals, where reported,
// give the whole turn's counts last.
void take_usage(CodexTurnState& state, const Json& params) {
  // The order of the calls sets the precedence: params, "payload", "item", "turn", then the
  // OpenAI-style counts of params itself. If "turn" yields 40 prompt tokens and params 55, 55
  // stands until the turn totals are merged.
  TokenUsage& usage = state.usage;
  merge_codex_readers(usage, params);
  if (has_json_member(params, "payload")) merge_codex_readers(usage, params["payload"]);
  for (const char* nested : {"item", "turn"}) {
    if (!has_json_member(params, nested)) continue;
    merge_codex_readers(usage, params[nested]);
    overlay_openai_usage(usage, params[nested]);
  }
  overlay_openai_usage(usage, params);
  // A resumed thread restores its totals with a report of its last turn.
  const auto turn_id = json_string_member(params, "turnId");
  // The last argument is true when the report names a turn that no "turn/started" has announced in
  // this exchange; a report without "turnId" passes false.
  merge_codex_turn_totals(usage, state.turn_start_totals, params,
                          turn_id && !state.announced_turn_ids.count(*turn_id));
}

void take_ids(const CodexExchangeContext& context, const Json& params, CodexTurnState& state) {
  auto thread_id = json_string_member(params, "threadId");
  auto turn_id = json_string_member(params, "turnId");
  // A missing id keeps the earlier value. This field follows whatever turn was named last, so
  // decisions about a Stop rest on the announced ids instead.
  if (turn_id) state.turn_id = turn_id;
  if (!thread_id) return;
  state.thread_id = thread_id;
  // Only the thread: other notifications can carry an earlier turn's id (right
  // after a resume), and a Stop for it would be refused.
  process::set_codex_turn_ids(context.active_turn, std::move(thread_id), std::nullopt);
}

void emit(const CodexExchangeContext& context, const CodexTurnState& state) {
  emit_turn_blocks(context.app, context.terminal_tab_id, context.message_id, state);
}

void plan_updated(const CodexExchangeContext& context, const Json& params, CodexTurnState& state) {
  // The stored text is replaced even by nothing: an update without explanation or steps clears it
  // and returns before the block list is touched.
  state.plan_text = codex_plan_text(params);
  if (!state.plan_text) return;
  upsert_plan_block(state.item_blocks, *state.plan_text);
  emit(context, state);
}

// "error" with "willRetry": the server asks the model again. A message it had
// begun streaming is abandoned, and the notice shows until the reply comes.
void stream_retried(const CodexExchangeContext& context, const Json& params, CodexTurnState& state) {
  // Only a JSON true passes; the string "true" or a null ends the handler before the state
  // changes.
  if (json_member(params, "willRetry") != true) return;
  // The Codex wrapper also updates approval_index, which clearing the notice alone would leave
  // with old positions.
  clear_codex_retry_notice(state);
  bool restarted = false;
  if (!state.open_item_starts.empty()) {
    // The earliest start among the open messages decides the cut. With 120 bytes of text and open
    // messages at 80 and 100, the first 80 bytes stay. Beginning at the text's size means the
    // resize can only shorten it, never pad it.
    std::size_t cut = state.text.size();
    for (const auto& [id, start] : state.open_item_starts) {
      cut = std::min(cut, start);
      state.streamed_item_texts.erase(id);
    }
    state.open_item_starts.clear();
    restarted = cut < state.text.size();
    state.text.resize(cut);
  }
  show_retry_notice(state.item_blocks, state.retry_notice, codex_retry_text(json_member(params, "error")));
  // A page that has been adding streamed pieces still holds the abandoned tail, so it gets the
  // shortened text along with the blocks. If nothing was cut, the blocks are enough.
  if (restarted)
    chat::emit_restarted_chunk(context.app, context.terminal_tab_id, context.message_id, state.text, {},
                               current_turn_blocks(state));
  else
    emit(context, state);
}

void turn_completed(const CodexExchangeContext& context, const Json& params, CodexTurnState& state) {
  // The flag covers a removed notice as well as added blocks: the page needs the list again for
  // the notice to disappear.
  bool appended = clear_codex_retry_notice(state);
  const bool has_plan = std::any_of(state.item_blocks.begin(), state.item_blocks.end(),
                                    [](const Block& b) { return b.get_if<Block::Plan>() != nullptr; });
  // Only a plan without a block is added here, so one already shown by plan_updated is not
  // repeated. The reset keeps the moved-from string from passing for a plan.
  if (!has_plan && state.plan_text) {
    state.item_blocks.push_back(Block::Plan{std::move(*state.plan_text)});
    state.plan_text.reset();
    appended = true;
  }
  const Json& turn = json_member(params, "turn");
  auto message = json_string_member(json_member(turn, "error"), "message");
  if (message) {
    state.item_blocks.push_back(Block::Status{"error", *message});
    // A failed turn with no reply text answers with the error message. A partial reply is kept,
    // and the error then shows only as the status block.
    if (records::trim_unicode_whitespace_view(state.text).empty()) state.text = *message;
    appended = true;
  }
  // A missing status reads as "completed"; an error message is carried beside the status and does
  // not alter it. The assignment does not depend on the turn having an id, since the reading loops
  // wait for it.
  state.completion = CodexTurnOutcome{json_string_member(turn, "status").value_or("completed"), message};
  if (auto id = json_string_member(turn, "id")) state.completed_turn_ids.insert(*id);
  if (appended) emit(context, state);
}

void turn_started(const CodexExchangeContext& context, const Json& params, CodexTurnState& state) {
  auto id = json_string_member(json_member(params, "turn"), "id");
  if (!id) return;
  // Must come before the offer below, which looks the started turn up in this set; otherwise the
  // turn's own announcement would not release it.
  state.announced_turn_ids.insert(*id);
  // A goal's turns are the server's own: the one it starts is what a Stop interrupts.
  if (state.goal_command) process::set_codex_turn_ids(context.active_turn, state.thread_id, *id);
  offer_codex_turn_for_interrupt(context, state);
}

void goal_updated(const CodexExchangeContext& context, const Json& params, CodexTurnState& state) {
  if (!has_json_member(params, "goal")) return;
  const Json& goal = params["goal"];
  state.goal_blocks = goal_block_from_json(goal);
  if (!state.expect_continuation) state.text = format_goal_summary(goal);
  emit(context, state);
}

void goal_cleared(const CodexExchangeContext& context, CodexTurnState& state) {
  // A continuation's reply is the text the command answers with.
  if (!state.expect_continuation) state.text = "Goal cleared.";
  state.goal_blocks = goal_status_block("Goal cleared.");
  emit(context, state);
}

}  // namespace

std::string codex_retry_text(const Json& error) {
  const std::string message = json_string_member(error, "message").value_or("");
  std::optional<std::uint64_t> attempt;
  std::optional<std::uint64_t> limit;
  // Anchored at the end with trailing blanks allowed: "Reconnecting... 2/5" gives attempt 2 and
  // limit 5, while "1/3 failed" gives neither.
  static const std::regex counted(R"((\d+)/(\d+)\s*$)");
  if (std::smatch m; std::regex_search(message, m, counted)) {
    attempt = std::stoull(m[1].str());
    limit = std::stoull(m[2].str());
  }
  // The details win over the message, and a fixed phrase stands in when both are blank, so the
  // notice has a reason in every case.
  auto reason = json_string_member(error, "additionalDetails");
  if (!reason || records::trim_unicode_whitespace_view(*reason).empty()) reason = message;
  if (records::trim_unicode_whitespace_view(*reason).empty()) reason = "the model request failed";
  return retry_notice_text(attempt, limit, records::trim_unicode_whitespace(*reason));
}

std::optional<std::string> codex_plan_text(const Json& params) {
  std::vector<std::string> lines;
  if (auto explanation = json_string_member(params, "explanation")) {
    std::string trimmed = records::trim_unicode_whitespace(*explanation);
    if (!trimmed.empty()) lines.push_back(std::move(trimmed));
  }
  const Json& plan = json_member(params, "plan");
  if (plan.is_array()) {
    if (!lines.empty()) lines.emplace_back();
    std::size_t n = 0;
    for (const auto& element : plan) {
      // Counted before the blank check, so the numbers keep the server's positions: steps "a", ""
      // and "c" without a status become "1. [pending] a" and "3. [pending] c".
      ++n;
      const std::string step =
          records::trim_unicode_whitespace(json_string_member(element, "step").value_or(""));
      if (step.empty()) continue;
      lines.push_back(std::to_string(n) + ". [" + json_string_member(element, "status").value_or("pending") +
                      "] " + step);
    }
  }
  if (lines.empty()) return std::nullopt;
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  return text;
}

void offer_codex_turn_for_interrupt(const CodexExchangeContext& context, const CodexTurnState& state) {
  // Both the answer to "turn/start" and the matching announcement must be in; until then the call
  // changes nothing.
  if (!state.started_turn_id || !state.announced_turn_ids.count(*state.started_turn_id)) return;
  process::set_codex_turn_ids(context.active_turn, state.thread_id, state.started_turn_id);
}

Status handle_codex_notification(const CodexExchangeContext& context, const std::string& method,
                                 const Json& params, CodexTurnState& state) {
  take_usage(state, params);
  // Runs ahead of the handlers because turn_started passes on state.thread_id, which the same
  // notification may be the first to supply.
  take_ids(context, params, state);
  if (method == "item/agentMessage/delta") {
    handle_codex_agent_message_delta(context, params, state);
  } else if (method == "item/completed") {
    return handle_codex_item_completed(context, params, state);
  } else if (method == "turn/plan/updated") {
    plan_updated(context, params, state);
  } else if (method == "turn/started") {
    turn_started(context, params, state);
  } else if (method == "turn/completed") {
    turn_completed(context, params, state);
  } else if (method == "error") {
    stream_retried(context, params, state);
  } else if (method == "thread/goal/updated") {
    if (state.goal_command) goal_updated(context, params, state);
  } else if (method == "thread/goal/cleared") {
    if (state.goal_command) goal_cleared(context, state);
  }
  // A method not listed above is no error: its usage and ids have been taken, and the rest is
  // ignored.
  return {};
}

}  // namespace quarrow::runtimes
