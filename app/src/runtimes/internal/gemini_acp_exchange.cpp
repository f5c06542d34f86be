/*
 * Runs one JSON-RPC request against the Gemini CLI and handles what the CLI sends before the
 * answer arrives. handle_gemini_session_update writes the request, then reads message by message:
 * session updates change the GeminiTurnState and go out as chunks, permission requests are
 * answered on the spot, and the response with the matching id ends the loop. The state outlives a
 * single request; it holds the reply text, the blocks, the open tool calls and whether replayed
 * history is still coming in. After the last piece of a reply, finish_gemini_reply_pieces must
 * release what the piece joiner still holds.
 */
#include "runtimes/internal/gemini_acp_exchange.hpp"

#include "chat/tool_output_bound.hpp"
#include "runtimes/internal/turn_text_bound.hpp"

#include <cctype>
#include <string_view>
#include <utility>

#include "chat/stream_chunk_event.hpp"
#include "platform/utf8_text.hpp"
#include "records/json_members.hpp"
#include "records/json_text.hpp"
#include "records/record_helpers.hpp"
#include "runtimes/internal/cli_stderr.hpp"
#include "runtimes/internal/codex_turn_state.hpp"
#include "runtimes/internal/diff_text.hpp"
#include "runtimes/internal/retry_notice.hpp"
#include "runtimes/internal/turn_transcript.hpp"

namespace quarrow::runtimes {

namespace {

using records::Json;
using records::member;
using records::text_member;
using Block = chat::ChatMessageBlock;

// The CLI announces a mode switch as answer text of this form.
constexpr std::string_view kModeUpdatePrefix = "[MODE_UPDATE] ";

using records::trim_unicode_whitespace;

void emit_gemini_blocks(const GeminiExchange& exchange, const GeminiTurnState& state) {
  chat::emit_blocks_chunk(exchange.app, exchange.terminal_tab_id, exchange.message_id, state.leading_blocks,
                          state.blocks);
}

// Only the part that append_within_bound took into state.content is sent on, so the streamed text
// and the stored text stay equal; nothing is sent when nothing was added.
void append_reply_text(const GeminiExchange& exchange, GeminiTurnState& state, std::string_view text) {
  if (const std::string added = append_within_bound(state.content, text); !added.empty())
    chat::emit_text_chunk(exchange.app, exchange.terminal_tab_id, exchange.message_id, added);
}

// A piece can begin or end in the middle of a character pair, so split_pairs may hold part of it
// back until the next piece. The edge halves come from the reader and belong to the message read
// last, so this has to run before another read.
void append_reply_piece(const GeminiExchange& exchange, GeminiTurnState& state, std::string piece) {
  const records::EdgeHalves edges = exchange.reader ? exchange.reader->edge_halves() : records::EdgeHalves{};
  append_reply_text(exchange, state, state.split_pairs.take(std::move(piece), edges));
}

// The CLI says it asks the model again as reasoning text: "[Retry n/m]
// <error>. Retrying in Ns..." before a failed request is sent again, and a
// thought marked `retry` when the stream broke off mid-reply.
std::optional<std::string> gemini_retry_text(const Json& update, std::string_view text) {
  static constexpr std::string_view kAttempt = "[Retry ";
  // A marked thought carries no counts, so the notice gets only its words, without the wrapping:
  // "_[Stream broke]_" becomes "Stream broke".
  if (member(member(update, "_meta"), "retry") == true) {
    std::string said = trim_unicode_whitespace(text);
    if (said.size() >= 4 && said.starts_with("_[") && said.ends_with("]_"))
      said = said.substr(2, said.size() - 4);
    return retry_notice_text(std::nullopt, std::nullopt, said);
  }
  if (!text.starts_with(kAttempt)) return std::nullopt;
  // "[Retry 2/5] Busy. Retrying in 3s..." gives attempt 2, limit 5 and the text from "Busy" on.
  // Without "] " the thought counts as ordinary reasoning.
  const auto close = text.find("] ");
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view counts = text.substr(kAttempt.size(), close - kAttempt.size());
  const auto slash = counts.find('/');
  auto number = [](std::string_view digits) -> std::optional<std::uint64_t> {
    // At most nine digits are taken, so the value cannot overflow; an empty or longer text, or one
    // with another character in it, gives none.
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : digits) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
  };
  const auto attempt = number(counts.substr(0, slash));
  // A missing or unreadable limit is merely left out, while an unreadable attempt makes the whole
  // text an ordinary thought.
  const auto limit = slash == std::string_view::npos ? std::nullopt : number(counts.substr(slash + 1));
  if (!attempt) return std::nullopt;
  return retry_notice_text(attempt, limit, trim_unicode_whitespace(text.substr(close + 2)));
}

// Takes the retry notice out, keeping the positions of later blocks right.
bool drop_gemini_retry_notice(GeminiTurnState& state) {
  const auto removed = clear_retry_notice(state.blocks, state.retry_notice);
  if (!removed) return false;
  // approval_index stores positions in state.blocks. Without this step, a later update of an
  // approval card behind the removed notice would hit the wrong block.
  forget_block_position(state.approval_index, *removed);
  return true;
}

// -32601 is the JSON-RPC code for an unknown method. The request's own id goes back unchanged,
// whatever its type, so that the CLI can match the reply.
Json refusal(const Json& id, const std::string& method) {
  return {{"jsonrpc", "2.0"},
          {"id", id},
          {"error", {{"code", -32601}, {"message", "Method not found: " + method}}}};
}

// Without an option the outcome is "cancelled", so a choice that the CLI did not offer still ends
// in a valid answer.
Json permission_answer(const Json& id, const std::optional<std::string>& option) {
  Json outcome =
      option ? Json{{"outcome", "selected"}, {"optionId", *option}} : Json{{"outcome", "cancelled"}};
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", {{"outcome", outcome}}}};
}

// The first option of that kind with a string id.
std::optional<std::string> option_of_kind(const Json& options, std::string_view kind) {
  if (!options.is_array()) return std::nullopt;
  for (const auto& option : options) {
    if (text_member(option, "kind") != kind) continue;
    if (auto id = text_member(option, "optionId")) return id;
  }
  return std::nullopt;
}

// The order of the kinds decides, not the order in which the CLI lists its options: a later kind
// is tried only when no option of the earlier kinds has a usable id.
std::optional<std::string> first_option(const Json& options, std::initializer_list<std::string_view> kinds) {
  for (const auto kind : kinds)
    if (auto id = option_of_kind(options, kind)) return id;
  return std::nullopt;
}

// Prefers the error's message, extended by its details, as in "Internal error: quota used up";
// then the error value as text; and last a fixed sentence with the method's name.
std::string request_error_text(const Json& error, const std::string& method) {
  if (const Json& message = member(error, "message"); message.is_string()) {
    std::string text = message.get<std::string>();
    // "Internal error" alone says nothing; the CLI puts the reason in the details.
    if (auto details = text_member(member(error, "data"), "details"); details && !records::is_blank(*details))
      text += ": " + *details;
    return text;
  }
  if (auto text = process::json_value_text(error)) return *text;
  return "Gemini ACP " + method + " failed";
}

// Strings, null, fractions and negative numbers give none, which equals no id that was sent, so
// such a message is passed over as not ours.
std::optional<std::uint64_t> own_response_id(const Json& id) {
  if (id.is_number_unsigned()) return id.get<std::uint64_t>();
  if (id.is_number_integer() && id.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(id.get<std::int64_t>());
  return std::nullopt;
}

std::string json_id_text(const Json& id) { return id.is_string() ? id.get<std::string>() : id.dump(); }

// Anything but the two allowing decisions ends at the last return, so an unexpected value reads as
// denied.
std::string approval_state(chat::ApprovalDecision decision) {
  switch (decision) {
    case chat::ApprovalDecision::AllowOnce:
      return "approved";
    case chat::ApprovalDecision::AllowAlways:
      return "approvedAlways";
    case chat::ApprovalDecision::Deny:
      break;
  }
  return "denied";
}

// The request id is the key: the first call appends the pending card, and a second call with the
// same id replaces it in place, so the answered card stays where the question stood.
void upsert_approval_block(GeminiTurnState& state, Block::ApprovalRequest block) {
  block.provider = "gemini";
  block.persistent_label = "Yes, for this tab";
  const auto found = state.approval_index.find(block.request_id);
  if (found != state.approval_index.end() && found->second < state.blocks.size()) {
    state.blocks[found->second] = std::move(block);
    return;
  }
  state.approval_index[block.request_id] = state.blocks.size();
  state.blocks.push_back(std::move(block));
}

// Whether the user answered the tab's requests ahead ("Yes, for this tab").
bool tab_answers_itself(const GeminiExchange& exchange) {
  // Without a store, or when its lock cannot be had, the answer is no, so the request is not
  // allowed on the strength of a setting that could not be read.
  if (!exchange.approvals) return false;
  auto approvals = exchange.approvals->lock();
  return approvals && (*approvals)->auto_approval_tabs.contains(exchange.terminal_tab_id);
}

// Whether the mode's table answers this request without anyone deciding.
bool mode_answers(const GeminiExchange& exchange, const Json& tool_call) {
  // "plan" and "yolo" settle every request, the first by rejecting and the second by allowing, as
  // gemini_permission_option lays down. "auto_edit" settles only calls of kind "edit"; a shell
  // command in that mode still has to be decided.
  const std::string& mode = exchange.approval_mode;
  if (mode == "plan" || mode == "yolo") return true;
  return mode == "auto_edit" && text_member(tool_call, "kind") == "edit";
}

// There is no fallback to another kind: if the user allows once and the CLI offers only
// "allow_always", the result is none and the CLI hears "cancelled" instead of getting a wider
// permission.
std::optional<std::string> option_for_decision(const Json& options, chat::ApprovalDecision decision) {
  switch (decision) {
    case chat::ApprovalDecision::AllowOnce:
      return option_of_kind(options, "allow_once");
    case chat::ApprovalDecision::AllowAlways:
      return option_of_kind(options, "allow_always");
    case chat::ApprovalDecision::Deny:
      break;
  }
  return option_of_kind(options, "reject_once");
}

// Reads the call into a throwaway state, so the turn's pending calls stay untouched. Outputs come
// first, then the paths of changed files, with a blank line between parts; a call with neither
// gives none.
std::optional<std::string> tool_call_summary(const Json& tool_call) {
  AcpToolCallState call;
  merge_acp_tool_call(call, tool_call);
  std::vector<std::string> parts = call.outputs;
  for (const auto& diff : call.diffs) parts.push_back(diff.path);
  if (parts.empty()) return std::nullopt;
  std::string summary;
  for (const auto& part : parts) summary += (summary.empty() ? "" : "\n\n") + part;
  return summary;
}

// Finds who answers, in a fixed order: the mode's own table, then the tab's standing "yes" if
// there is no decider, then a refusal when nobody can be asked, then the decider, and last the
// user through a card. Each path that reaches its end sends exactly one answer for the request's
// id; only a failure to register the question returns an error without one.
Status answer_permission(GeminiExchange& exchange, const Json& request, GeminiTurnState& state) {
  const Json& id = request["id"];
  const Json& params = member(request, "params");
  const Json& options = member(params, "options");
  const Json& tool_call = member(params, "toolCall");
  const auto mode_option = [&] { return gemini_permission_option(options, exchange.approval_mode); };
  if (mode_answers(exchange, tool_call) || (!exchange.decider && tab_answers_itself(exchange)))
    return process::send_jsonrpc_request(exchange.writer, permission_answer(id, mode_option()));
  // No one to ask and no rule to answer: the request is refused, never allowed in the user's name.
  if (!exchange.decider && !exchange.approvals)
    return process::send_jsonrpc_request(
        exchange.writer, permission_answer(id, option_for_decision(options, chat::ApprovalDecision::Deny)));
  // A decider takes the place of both the card and the tab's standing answer. It sees the tool's
  // kind, the title as the command for "execute" calls only, and the first location as the path.
  if (exchange.decider) {
    const auto kind = text_member(tool_call, "kind");
    AcpToolCallState call;
    merge_acp_tool_call(call, tool_call);
    const ApprovalAnswer decided = exchange.decider(
        {kind.value_or("tool"), kind == "execute" ? text_member(tool_call, "title") : std::nullopt,
         call.locations.empty() ? std::nullopt : std::optional<std::string>(call.locations.front())});
    // An allowing decision uses the mode's preferred option: in "auto_edit" that is "allow_always"
    // before "allow_once". A denial looks for "reject_once" alone.
    Status sent = process::send_jsonrpc_request(
        exchange.writer,
        permission_answer(id, decided.decision == chat::ApprovalDecision::Deny
                                  ? option_for_decision(options, chat::ApprovalDecision::Deny)
                                  : mode_option()));
    // Comes after the send, so the CLI has its answer before the turn may be ended; the result of
    // the send is still what the caller gets.
    end_turn_after_answer(decided, exchange.active_turn);
    return sent;
  }

  // The message id keeps equal request ids of different turns apart in the shared map: message
  // "m1" and id 3 give "m1:3".
  const std::string request_id = exchange.message_id + ":" + json_id_text(id);
  const std::string tool = text_member(tool_call, "kind").value_or("tool");
  Block::ApprovalRequest block;
  block.request_id = request_id;
  block.tool_name = tool;
  block.title = text_member(tool_call, "title");
  block.summary = tool_call_summary(tool_call);
  block.state = "pending";
  // The copy is taken here because the pending block is moved into the state below, and the same
  // card is needed again once the answer is in.
  Block::ApprovalRequest decided = block;
  // Registered before the block shows, so an answer given at once finds it.
  auto channel = std::make_shared<ApprovalChannel>();
  // When the store cannot be locked the turn fails at once; waiting on a channel nobody can find
  // would bring no answer.
  if (auto registered = exchange.approvals->with([&](GeminiApprovals& approvals) {
        // A live entry is never replaced.
        approvals.pending.try_emplace(request_id, PendingApproval{channel, exchange.terminal_tab_id});
      });
      !registered)
    return Error{registered.error()};
  upsert_approval_block(state, std::move(block));
  emit_gemini_blocks(exchange, state);
  // This blocks the reading loop: no further CLI message is handled until an answer comes or
  // stop_waiting says the turn is stopped.
  const chat::ApprovalDecision decision = channel->wait(exchange.stop_waiting);
  const bool stopped = exchange.stop_waiting();
  (void)exchange.approvals->with([&](GeminiApprovals& approvals) {
    // The channel is compared because try_emplace leaves an existing entry in place; only the
    // entry made by this call may be removed.
    if (auto it = approvals.pending.find(request_id);
        it != approvals.pending.end() && it->second.channel == channel)
      approvals.pending.erase(it);
  });

  // The answered card keeps what it asked about.
  decided.state = approval_state(decision);
  // The same request_id leads to the pending card's position, so this overwrites it and adds no
  // second card.
  upsert_approval_block(state, std::move(decided));
  emit_gemini_blocks(exchange, state);
  // A stopped turn takes nothing back from the user: the CLI hears "cancelled".
  return process::send_jsonrpc_request(
      exchange.writer,
      permission_answer(id, stopped ? std::nullopt : option_for_decision(options, decision)));
}

// The CLI sends each streamed piece of a thought as "**subject**\n" and the
// piece trimmed; a piece that goes on with the same thought has an empty
// subject. Such pieces continue the text; a new subject starts a paragraph.
void append_thought_chunk(std::string& thought, std::string_view chunk) {
  // "**Plan**\nLook" followed by "****\nat files" becomes "**Plan**\nLook at files".
  constexpr std::string_view kNoSubject = "****";
  if (chunk.starts_with(kNoSubject)) {
    std::string_view rest = chunk.substr(kNoSubject.size());
    if (rest.starts_with('\n')) rest.remove_prefix(1);
    if (rest.empty()) return;
    // The CLI trimmed the piece, so the space between two words is lost and put back here, unless
    // either side already has whitespace or the text is still empty.
    const bool spaced = thought.empty() || std::isspace(static_cast<unsigned char>(thought.back())) ||
                        std::isspace(static_cast<unsigned char>(rest.front()));
    thought += spaced ? "" : " ";
    thought += rest;
    return;
  }
  if (!thought.empty() && chunk.starts_with("**")) thought += "\n\n";
  thought += chunk;
}

// The kinds that add to the reply. They are held off while old history is replayed, and the first
// of them after that can mark the start of the current turn; other kinds must not end the replay.
bool guarded_kind(const std::optional<std::string>& kind) {
  return kind == "agent_message_chunk" || kind == "agent_thought_chunk" || kind == "plan" ||
         kind == "tool_call" || kind == "tool_call_update";
}

// Works in stages: usage and session id are taken from every update, replayed ones too; then mode
// and user messages are handled; then the replay gate decides whether the rest counts; only what
// passes it changes the reply or its blocks.
void apply_session_update(const GeminiExchange& exchange, const Json& message, GeminiTurnState& state,
                          const std::optional<std::string>& prompt) {
  const Json& params = member(message, "params");
  merge_gemini_update_usage(state.usage, params);
  // The state gets its copy first, because the next call moves the id away into the active turn.
  if (auto session_id = text_member(params, "sessionId")) {
    state.session_id = session_id;
    process::set_gemini_session_id(exchange.active_turn, std::move(session_id));
  }
  const Json& update = member(params, "update");
  const auto kind = text_member(update, "sessionUpdate");

  if (kind == "current_mode_update") {
    if (auto mode = text_member(update, "currentModeId")) state.current_mode_id = std::move(mode);
    return;
  }
  // While history is replayed, a user message equal to this turn's prompt, outer whitespace aside,
  // marks the point where the current turn starts. Without a prompt there is nothing to compare,
  // and the replay goes on.
  if (kind == "user_message_chunk") {
    if (!state.replaying_history || !prompt) return;
    if (auto text = acp_content_text(update);
        text && trim_unicode_whitespace(*text) == trim_unicode_whitespace(*prompt)) {
      state.replaying_history = false;
      state.current_turn_started = true;
    }
    return;
  }
  if (!guarded_kind(kind)) return;

  if (kind == "agent_message_chunk") {
    // The CLI's mode switch notice is not part of the answer, replayed or not.
    if (auto text = acp_content_text(update); text && text->starts_with(kModeUpdatePrefix)) {
      // "[MODE_UPDATE] plan" sets the mode to "plan" and shows nothing. With no name after the
      // prefix, the text is treated as part of the answer.
      const std::string mode =
          trim_unicode_whitespace(std::string_view(*text).substr(kModeUpdatePrefix.size()));
      if (!mode.empty()) {
        state.current_mode_id = mode;
        return;
      }
    }
  }
  // With a prompt, the first update that gets here ends the replay and is itself handled below as
  // part of the new reply. Without one, the update is old history and is dropped.
  if (state.replaying_history) {
    if (!prompt) return;
    state.replaying_history = false;
    state.current_turn_started = true;
  }

  if (kind == "agent_message_chunk") {
    const auto text = acp_content_text(update);
    if (!text) return;
    // New reply text means the retry went through, so the notice goes. The removal comes before
    // either chunk below, so that both carry the blocks without it.
    const bool dropped = drop_gemini_retry_notice(state);
    // The first piece after a stream that broke off starts the reply over:
    // the text of the abandoned attempt goes.
    if (member(member(update, "_meta"), "reset") == true && !state.content.empty()) {
      // The joiner is reset with the text, or a half held back from the abandoned attempt would be
      // joined to the new one. The restart chunk already carries the blocks, so no separate blocks
      // chunk follows.
      state.content.clear();
      state.split_pairs.reset();
      chat::emit_restarted_chunk(exchange.app, exchange.terminal_tab_id, exchange.message_id, state.content,
                                 state.leading_blocks, state.blocks);
    } else if (dropped) {
      emit_gemini_blocks(exchange, state);
    }
    append_reply_piece(exchange, state, *text);
  } else if (kind == "agent_thought_chunk") {
    const auto text = acp_content_text(update);
    if (!text) return;
    // Retry messages arrive as thoughts but become a notice; they are not added to thought_text,
    // so the reasoning shown stays free of them.
    if (auto notice = gemini_retry_text(update, *text)) {
      show_retry_notice(state.blocks, state.retry_notice, std::move(*notice));
      emit_gemini_blocks(exchange, state);
      return;
    }
    // Past the bound the reasoning shown stays as it is.
    if (state.thought_text.size() > kTurnTextBytes) return;
    append_thought_chunk(state.thought_text, *text);
    // The block receives the whole thought so far and not just the new piece, so the text is cut
    // to the bound before it is handed over.
    if (state.thought_text.size() > kTurnTextBytes)
      state.thought_text = within_bound(std::move(state.thought_text));
    upsert_reasoning_block(state.blocks, state.thought_text);
    emit_gemini_blocks(exchange, state);
  } else if (kind == "plan") {
    // Each plan replaces the one before it. An update without usable entries sets plan_text to
    // none, but the plan block already shown stays as it is.
    state.plan_text = acp_plan_text(update);
    if (!state.plan_text) return;
    upsert_plan_block(state.blocks, *state.plan_text);
    emit_gemini_blocks(exchange, state);
  } else {
    const auto id = text_member(update, "toolCallId");
    if (!id) return;
    // The first mention of an id creates its entry, and later updates are merged into it. Nothing
    // is shown yet: the call gathers here until an update brings a final status.
    AcpToolCallState& call = state.pending_tool_calls[*id];
    merge_acp_tool_call(call, update);
    if (kind == "tool_call_update" && (call.status == "completed" || call.status == "failed")) {
      // The CLI reports a tool it aborted on Stop as completed.
      if (call.status == "completed" && exchange.active_turn &&
          exchange.active_turn->interrupt_requested.load())
        call.status = "interrupted";
      // Must follow the status change above, since the finished blocks copy the call's status and
      // the entry is erased.
      finish_acp_tool_call(state, *id);
      emit_gemini_blocks(exchange, state);
    }
  }
}

}  // namespace

// Call this once no more pieces will come: what split_pairs still holds is added to the reply and
// streamed like any other piece.
void finish_gemini_reply_pieces(const GeminiExchange& exchange, GeminiTurnState& state) {
  append_reply_text(exchange, state, state.split_pairs.flush());
}

// Returns the result of the request, or an error when writing, reading or answering fails, the CLI
// closes its output, or the CLI reports an error. It is strictly sequential: each message is dealt
// with before the next is read, so updates take effect in the order sent. The prompt is passed
// only to tell replayed history from the current turn.
Expected<Json> handle_gemini_session_update(GeminiExchange& exchange, const std::string& method, Json params,
                                            GeminiTurnState& state,
                                            const std::optional<std::string>& prompt) {
  auto request_id = process::next_jsonrpc_request_id(exchange.counter);
  if (!request_id) return Error{request_id.error()};
  {
    const Json request{
        {"jsonrpc", "2.0"}, {"id", *request_id}, {"method", method}, {"params", std::move(params)}};
    if (auto sent = process::send_jsonrpc_request(exchange.writer, request); !sent)
      return Error{sent.error()};
  }
  for (;;) {
    auto read = process::read_jsonrpc_message(*exchange.reader);
    if (!read) return Error{read.error()};
    if (!*read) return Error{kGeminiClosedWhileWaiting + method};
    // Any message counts as a sign of life, even one that is skipped below.
    if (exchange.activity) exchange.activity->store(unix_now_ms());
    const Json& message = **read;
    if (!message.is_object()) continue;
    const Json& message_method = member(message, "method");
    // The method is looked at before the id because both sides number their own requests: a CLI
    // request with id 3 must not pass for the answer to our request 3.
    if (message_method.is_string()) {
      const std::string name = message_method.get<std::string>();
      // A message with a method but no id is a notification and gets no reply; those other than
      // "session/update" are ignored.
      if (!message.contains("id")) {
        if (name == "session/update") apply_session_update(exchange, message, state, prompt);
        continue;
      }
      // A message with both is a request and the CLI expects an answer, so unknown methods are
      // refused rather than skipped.
      Status answered = name == "session/request_permission"
                            ? answer_permission(exchange, message, state)
                            : process::send_jsonrpc_request(exchange.writer, refusal(message["id"], name));
      if (!answered) return Error{answered.error()};
      continue;
    }
    // Responses to other ids are passed over, and the loop keeps waiting for its own.
    if (own_response_id(member(message, "id")) != *request_id) continue;
    if (message.contains("error")) return Error{request_error_text(message["error"], method)};
    // A response with neither error nor result counts as success with a null value.
    return message.contains("result") ? message["result"] : Json(nullptr);
  }
}

// A turn that may not write, or a session in plan mode, gets "plan" whatever else is set. After
// that the session's own entry for "gemini" wins over the mode kept with the transport session,
// and "auto_edit" is the last resort.
std::string gemini_approval_mode(const core::AcpSession& session, bool may_write,
                                 const std::optional<records::AgentTransportSession>& transport_session) {
  if (!may_write || session.plan_mode) return "plan";
  if (auto found = session.permission_mode.find("gemini"); found != session.permission_mode.end())
    return found->second;
  if (transport_session && transport_session->permission_mode) return *transport_session->permission_mode;
  return "auto_edit";
}

// Only "auto_edit" is spelled differently on the CLI's side, and a blank mode becomes "default";
// other names pass unchanged.
std::string gemini_acp_mode_id(const std::string& approval_mode) {
  if (approval_mode == "auto_edit") return "autoEdit";
  if (records::is_blank(approval_mode)) return "default";
  return approval_mode;
}

// The way back from gemini_acp_mode_id: "autoEdit" returns as "auto_edit", so modes reported by
// the CLI can be compared with stored ones.
std::string gemini_mode_name(const std::string& mode_id) {
  if (mode_id == "autoEdit") return "auto_edit";
  if (records::is_blank(mode_id)) return "default";
  return mode_id;
}

// Plan mode looks at rejecting kinds only and so can never allow. The two automatic modes prefer a
// lasting permission, the others a single one; both fall back to "reject_once" when nothing
// allowing is offered. None at all leads to a "cancelled" answer.
std::optional<std::string> gemini_permission_option(const Json& options, const std::string& approval_mode) {
  if (approval_mode == "plan") return first_option(options, {"reject_once", "reject_always"});
  if (approval_mode == "yolo" || approval_mode == "auto_edit")
    return first_option(options, {"allow_always", "allow_once", "reject_once"});
  return first_option(options, {"allow_once", "allow_always", "reject_once"});
}

// Updates are partial: a title, kind, status or location list that is absent leaves the earlier
// value in place.
void merge_acp_tool_call(AcpToolCallState& call, const Json& payload) {
  if (auto title = text_member(payload, "title")) call.title = std::move(*title);
  if (auto kind = text_member(payload, "kind")) call.kind = std::move(kind);
  if (auto status = text_member(payload, "status")) call.status = std::move(status);
  if (const Json& locations = member(payload, "locations"); locations.is_array())
    call.locations = collect_json_item_paths(locations);
  const Json& content = member(payload, "content");
  if (!content.is_array()) return;
  // A content array replaces the earlier content as a whole, so an empty array clears it, while an
  // update without one keeps it. Appending instead would show repeated output twice.
  call.outputs.clear();
  call.diffs.clear();
  for (const auto& item : content) {
    const auto type = text_member(item, "type");
    if (type == "diff") {
      AcpToolDiff diff;
      diff.path = trim_unicode_whitespace(text_member(item, "path").value_or(""));
      if (diff.path.empty()) continue;
      const Json& old_text = member(item, "oldText");
      diff.old_text = text_member(item, "oldText");
      const auto new_text = text_member(item, "newText");
      diff.new_text = new_text.value_or("");
      // The CLI's own kind comes first, and any value but "delete" or "add" counts as "update".
      // Without it the texts decide: a null old text means "add", even if the new text is empty;
      // otherwise a missing or empty new text means "delete".
      if (auto meta_kind = text_member(member(item, "_meta"), "kind"))
        diff.change_type = *meta_kind == "delete" || *meta_kind == "add" ? *meta_kind : "update";
      else if (old_text.is_null())
        diff.change_type = "add";
      else if (!new_text || new_text->empty())
        diff.change_type = "delete";
      else
        diff.change_type = "update";
      call.diffs.push_back(std::move(diff));
    } else if (type == "terminal") {
      if (auto terminal = text_member(item, "terminalId")) call.outputs.push_back("Terminal: " + *terminal);
    } else if (type == "content") {
      const Json& inner = member(item, "content");
      if (text_member(inner, "type") != "text") continue;
      if (auto text = text_member(inner, "text"); text && !records::is_blank(*text))
        call.outputs.push_back(trim_unicode_whitespace(*text));
    }
  }
}

// Turns a gathered call into blocks and forgets it. An unknown id does nothing, so finishing the
// same call twice adds no second set of blocks.
void finish_acp_tool_call(GeminiTurnState& state, const std::string& tool_call_id) {
  const auto found = state.pending_tool_calls.find(tool_call_id);
  if (found == state.pending_tool_calls.end()) return;
  // The call is moved out before the erase, which destroys the entry that found points to.
  AcpToolCallState call = std::move(found->second);
  state.pending_tool_calls.erase(found);

  for (const auto& diff : call.diffs) {
    Block::FileChange change;
    change.path = diff.path;
    change.diff = build_diff_text(diff.path, diff.old_text, diff.new_text);
    change.change_type = diff.change_type;
    change.status = call.status;
    state.blocks.push_back(std::move(change));
  }
  // What a call wrote and printed is kept as the reply's text is, within a bound.
  chat::keep_tool_outputs_within_bound(state.blocks);
  std::optional<std::string> summary;
  for (const auto& output : call.outputs) summary = summary ? *summary + "\n\n" + output : output;
  // The file blocks already tell the story of a call that only changed files. A failed call, one
  // that printed something, or one with neither output nor diffs also gets a tool block.
  if (!summary && !call.diffs.empty() && call.status != "failed") return;
  Block::Tool tool;
  tool.tool = !records::is_blank(call.title) ? call.title : call.kind.value_or("tool");
  tool.source = !call.locations.empty() ? std::optional<std::string>(call.locations.front()) : call.kind;
  tool.status = call.status;
  tool.summary = std::move(summary);
  state.blocks.push_back(std::move(tool));
  // The first pass ran before this block was added, and it had to come before the early return
  // above; the new output therefore needs a pass of its own.
  chat::keep_tool_outputs_within_bound(state.blocks);
}

// Only text content counts, and empty text gives none. Whitespace is kept, because a piece holding
// just a line break is still part of the streamed reply.
std::optional<std::string> acp_content_text(const Json& update) {
  const Json& content = member(update, "content");
  if (text_member(content, "type") != "text") return std::nullopt;
  auto text = text_member(content, "text");
  if (!text || text->empty()) return std::nullopt;
  return text;
}

std::optional<std::string> acp_plan_text(const Json& update) {
  const Json& entries = member(update, "entries");
  if (!entries.is_array()) return std::nullopt;
  std::string text;
  std::size_t number = 0;
  for (const auto& entry : entries) {
    // Counted before blank entries are skipped, so the numbers follow the CLI's list: with a blank
    // second entry, the lines are numbered 1 and 3.
    ++number;
    const std::string content = trim_unicode_whitespace(text_member(entry, "content").value_or(""));
    if (content.empty()) continue;
    if (!text.empty()) text += "\n";
    // Gives lines such as "1. [pending | medium] Read the code", where those two words also stand
    // in for a missing status or priority.
    text += std::to_string(number) + ". [" + text_member(entry, "status").value_or("pending") + " | " +
            text_member(entry, "priority").value_or("medium") + "] " + content;
  }
  if (text.empty()) return std::nullopt;
  return text;
}

// A value that is not an array holds no ids, and items without a text id are passed over.
bool json_list_has_id(const Json& list, const std::string& id) {
  if (!list.is_array()) return false;
  for (const auto& item : list)
    if (text_member(item, "id") == id) return true;
  return false;
}

// The same test for lists whose items carry their id under "modelId".
bool json_list_has_model_id(const Json& list, const std::string& id) {
  if (!list.is_array()) return false;
  for (const auto& item : list)
    if (text_member(item, "modelId") == id) return true;
  return false;
}

// Keeps the order of the items, on which callers rely when they take the first path as the call's
// location. Items without a text path are left out, and anything but an array gives an empty list.
std::vector<std::string> collect_json_item_paths(const Json& items) {
  std::vector<std::string> paths;
  paths.reserve(4);
  if (!items.is_array()) return paths;
  for (const auto& item : items)
    if (auto path = text_member(item, "path")) paths.push_back(std::move(*path));
  return paths;
}

}  // namespace quarrow::runtimes
