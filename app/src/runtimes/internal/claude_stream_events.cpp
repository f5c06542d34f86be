/*
 * Applies the Claude CLI's streamed JSON events to one turn's state and sends the changed text and
 * blocks to the chat message. handle_claude_stream_event takes one event at a time: it gathers
 * token counts and the session id first, then hands the event on by its type. Text is sent as it
 * arrives, while a tool block is put in when it starts, rebuilt once its input is complete and
 * finished by a later tool_result. Those later steps find the block through position maps into
 * state.blocks, so code that removes blocks has to correct the maps too. Events must be applied in
 * stream order, and a permission request can hold the call until an answer comes.
 */
#include "runtimes/internal/claude_stream_events.hpp"

#include "chat/tool_output_bound.hpp"
#include "runtimes/internal/turn_text_bound.hpp"

#include <chrono>
#include <utility>

#include "chat/stream_chunk_event.hpp"
#include "process/utf8_text.hpp"
#include "records/cli_facts.hpp"
#include "records/json_members.hpp"
#include "records/record_helpers.hpp"
#include "records/record_kit.hpp"
#include "runtimes/internal/claude_tool_blocks.hpp"
#include "runtimes/internal/retry_notice.hpp"

namespace quarrow::runtimes {

namespace {

using records::Json;
using records::member;
using records::text_member;
using Block = chat::ChatMessageBlock;

// Passed to trim_and_truncate for the summary of a generic tool. The file path form of the summary
// and the output of commands do not go through it.
constexpr std::size_t kToolSummaryChars = 420;

// Accepts only JSON integers of zero or more: 5 gives 5, while -1, 2.5, "5" and null give nothing.
std::optional<std::uint64_t> non_negative(const Json& value) {
  // Unsigned is tested first because is_number_integer holds for unsigned values too, and one
  // above the int64 range would turn negative in the second test and be refused.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

// An event without a usable index counts as block 0, so a start, delta and stop that all lack one
// still meet on the same entry.
std::uint64_t block_index(const Json& ev) { return non_negative(member(ev, "index")).value_or(0); }

// A count this source lacks leaves the earlier one standing. Counts are overwritten, not summed:
// 10 followed by 25 gives 25.
void replace_found(std::optional<std::uint64_t>& stored, const std::optional<std::uint64_t>& found) {
  if (found) stored = found;
}

// Runs over several places of the same event, so a place that is absent or not an object is simply
// passed over, and a later place wins over an earlier one for the counts both hold.
void read_counts(TokenUsage& usage, const Json& source) {
  if (!source.is_object()) return;
  merge_claude_context_window(usage, source);
  const TokenUsage found = parse_anthropic_usage(source);
  replace_found(usage.prompt_tokens, found.prompt_tokens);
  replace_found(usage.completion_tokens, found.completion_tokens);
  replace_found(usage.total_tokens, found.total_tokens);
  replace_found(usage.context_window_tokens, found.context_window_tokens);
  merge_model_usage_list(usage, source);
}

// Every change of the blocks is shown through here, so each is kept within
// its tools' output bound first.
void emit_claude_blocks(const ClaudeStreamContext& context, ClaudeTurnState& state) {
  chat::keep_tool_outputs_within_bound(state.blocks);
  // leading_blocks travel apart from state.blocks, so the positions kept in the maps count from
  // the turn's own first block, not from the first block shown.
  chat::emit_blocks_chunk(context.app, context.terminal_tab_id, context.message_id, context.leading_blocks,
                          state.blocks);
}

// Sends what append_within_bound returns rather than the text passed in, so the message on screen
// does not run ahead of content_text once the bound is reached.
void append_text(const ClaudeStreamContext& context, ClaudeTurnState& state, const std::string& text) {
  if (const std::string added = append_within_bound(state.content_text, text); !added.empty())
    chat::emit_text_chunk(context.app, context.terminal_tab_id, context.message_id, added);
}

// Points into the block itself, so the result holds only as long as the block stays where it is. A
// Subagent gives null like the other kinds not listed, which is why callers test for it before
// they come here.
std::optional<std::string>* block_status(Block& block) {
  return std::visit(
      [](auto& v) -> std::optional<std::string>* {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, Block::Command> || std::is_same_v<V, Block::FileChange> ||
                      std::is_same_v<V, Block::Tool>)
          return &v.status;
        else
          return nullptr;
      },
      block.value);
}

// The status a rebuilt tool block keeps from the one it replaces.
std::optional<std::string> carried_status(const Block& old) {
  if (const auto* c = std::get_if<Block::Command>(&old.value)) return c->status;
  if (const auto* f = std::get_if<Block::FileChange>(&old.value)) return f->status;
  if (const auto* t = std::get_if<Block::Tool>(&old.value)) return t->status;
  if (const auto* s = std::get_if<Block::Subagent>(&old.value)) return s->status;
  return std::nullopt;
}

// status_or_running settles a missing status before anything is written. Block kinds without a
// status are left unchanged.
void set_rebuilt_status(Block& block, std::optional<std::string> status) {
  std::string value = status_or_running(std::move(status));
  if (auto* s = std::get_if<Block::Subagent>(&block.value)) {
    s->status = std::move(value);
  } else if (auto* slot = block_status(block)) {
    *slot = std::move(value);
  }
}

// Takes the retry notice out, keeping the indexes of later blocks right.
bool drop_retry_notice(ClaudeTurnState& state) {
  const auto removed = clear_retry_notice(state.blocks, state.retry_notice);
  if (!removed) return false;
  // Taking one block out moves the later ones down: with the notice at 2, a tool block at 3 is
  // afterwards found at 2. Both maps need the same correction, or a later result would reach the
  // wrong block.
  forget_block_position(state.block_index_by_tool_use_id, *removed);
  forget_block_position(state.block_index_by_request_id, *removed);
  return true;
}

void on_message_start(const ClaudeStreamContext& context, const Json& ev, ClaudeTurnState& state) {
  // A new message means the request got through, so the notice goes. It has to go before the mark
  // is taken below, or block_count would include a block that is about to vanish.
  if (drop_retry_notice(state)) emit_claude_blocks(context, state);
  const Json& message = member(ev, "message");
  // turn_id follows the newest message, even to nothing when the id is missing, whereas model
  // keeps its last known value.
  state.turn_id = text_member(message, "id");
  if (auto model = text_member(message, "model")) state.model = std::move(model);
  // Block indexes start again with each message, so entries left from the previous one would catch
  // the new message's deltas.
  state.content_blocks_by_index.clear();
  // Records the sizes before this message adds anything. With 120 bytes of text and 3 blocks here,
  // a message that adds 40 bytes and 2 blocks is cut back to 120 and 3 by abandon_open_message.
  state.open_message = ClaudeTurnState::Mark{state.content_text.size(), state.blocks.size()};
}

// Drops the text and blocks of a message that never arrived whole (the CLI
// gave it up and asks again); whether anything went.
bool abandon_open_message(ClaudeTurnState& state) {
  if (!state.open_message) return false;
  // Copied out because the reset on the next line destroys the stored mark. After it, a second
  // call finds no open message and changes nothing.
  const auto mark = *state.open_message;
  state.open_message.reset();
  state.content_blocks_by_index.clear();
  // Half a character held back from the dropped text must not be joined to the first text of the
  // next message.
  state.split_pairs.reset();
  bool dropped = false;
  // The text is only ever cut here: resize to a larger size would pad it with zero bytes.
  if (mark.content_size < state.content_text.size()) {
    state.content_text.resize(mark.content_size);
    dropped = true;
  }
  if (mark.block_count < state.blocks.size()) {
    state.blocks.resize(mark.block_count);
    // With a mark of 3, entries for positions 3 and 4 go and those for 0 to 2 stay. A stale entry
    // would let a later tool result land on whichever block takes that position next.
    for (auto* positions : {&state.block_index_by_tool_use_id, &state.block_index_by_request_id})
      std::erase_if(*positions, [&](const auto& entry) { return entry.second >= mark.block_count; });
    dropped = true;
  }
  return dropped;
}

// The CLI retries its model request: a message it had begun streaming is
// abandoned, so its text and blocks go, and the notice shows in their place.
void on_api_retry(const ClaudeStreamContext& context, const Json& event, ClaudeTurnState& state) {
  // The old notice goes before the cut, which could otherwise remove its block without clearing
  // state.retry_notice. The new one is shown after the cut, which would take it away again.
  drop_retry_notice(state);
  const bool restarted = abandon_open_message(state);
  show_retry_notice(state.blocks, state.retry_notice, claude_retry_text(event));
  // Ordinary text chunks carry only additions, so they cannot take back text already shown. The
  // restart chunk carries the whole remaining text instead.
  if (restarted)
    chat::emit_restarted_chunk(context.app, context.terminal_tab_id, context.message_id, state.content_text,
                               context.leading_blocks, state.blocks);
  else
    emit_claude_blocks(context, state);
}

// The CLI compacts the conversation when its context runs full: a notice
// while it does, and one that stays once it did.
void on_compaction(const ClaudeStreamContext& context, const Json& event, ClaudeTurnState& state) {
  const std::string_view name = records::kClaudeCli.name;
  if (text_member(event, "subtype") == "compact_boundary") {
    // The passing notice shares its slot with the retry notice, so it is taken out here, and the
    // block pushed next stays because that slot does not refer to it.
    drop_retry_notice(state);
    state.blocks.push_back(Block::Status{"info", compaction_notice_text(name)});
  } else if (text_member(event, "status") == "compacting") {
    // Being held in the retry notice's slot, this one also disappears at the next message_start or
    // result.
    show_retry_notice(state.blocks, state.retry_notice, compacting_notice_text(name));
  } else {
    // Other status events change no block, so nothing is sent for them.
    return;
  }
  emit_claude_blocks(context, state);
}

// Registers an entry for text, thinking and tool blocks. A block of another type gets none, so its
// deltas and its stop find nothing and are ignored.
void on_block_start(const ClaudeStreamContext& context, const Json& ev, ClaudeTurnState& state) {
  const std::uint64_t index = block_index(ev);
  const Json& cb = member(ev, "content_block");
  const auto type = text_member(cb, "type");
  if (!type) return;
  if (*type == "text") {
    const std::string initial = text_member(cb, "text").value_or("");
    if (!initial.empty()) append_text(context, state, initial);
    // The block keeps its own copy of the text because on_block_stop builds the Text block from
    // it, while content_text runs on across the whole turn.
    state.content_blocks_by_index[index] = ContentBlockProgress{ContentBlockProgress::Kind::Text, initial};
  } else if (*type == "thinking") {
    state.content_blocks_by_index[index] =
        ContentBlockProgress{ContentBlockProgress::Kind::Thinking, text_member(cb, "thinking").value_or("")};
  } else if (*type == "tool_use" || *type == "mcp_tool_use" || *type == "server_tool_use") {
    const std::string id = text_member(cb, "id").value_or("");
    const std::string name = text_member(cb, "name").value_or(text_member(cb, "tool_name").value_or("tool"));
    std::optional<std::string> server;
    // The first key that holds text wins; with none of them, server stays empty.
    for (const char* key : {"server_name", "server", "mcp_server_name", "source"})
      if ((server = text_member(cb, key))) break;
    const Json& input = member(cb, "input");
    const auto called_at = std::chrono::system_clock::now();
    // The card appears at once with whatever input is known, often none yet, and on_block_stop
    // replaces it at the same position.
    state.blocks.push_back(
        claude_tool_use_block(*type, name, server, input, context.workspace_root, called_at));
    const std::size_t position = state.blocks.size() - 1;
    // Calls with a blank id would all share one entry, so they get none. Their card is still
    // rebuilt through progress.position, but no tool_result can reach it.
    if (!records::is_blank(id)) state.block_index_by_tool_use_id[id] = position;
    ContentBlockProgress progress{ContentBlockProgress::Kind::ToolUse};
    progress.tool_name = name;
    progress.block_type = *type;
    // Input given up front has to be fed in, since the rebuild reads only input_json. An empty
    // object is skipped because streamed pieces would follow it, and {}{"a":1} does not parse.
    if (!input.is_null() && !(input.is_object() && input.empty())) progress.input_json.feed(input.dump());
    progress.server = std::move(server);
    progress.position = position;
    // Kept so that the rebuilt block is given the time of the call, not the time its input was
    // complete.
    progress.called_at = called_at;
    state.content_blocks_by_index[index] = std::move(progress);
    emit_claude_blocks(context, state);
  }
}

// A delta counts only if its block is open and its type fits the block's kind; anything else is
// dropped without an error.
void on_block_delta(const ClaudeStreamContext& context, const Json& ev, ClaudeTurnState& state) {
  const auto entry = state.content_blocks_by_index.find(block_index(ev));
  if (entry == state.content_blocks_by_index.end()) return;
  const Json& delta = member(ev, "delta");
  const std::string type = text_member(delta, "type").value_or("");
  ContentBlockProgress& progress = entry->second;
  if (progress.kind == ContentBlockProgress::Kind::Text && type == "text_delta") {
    if (auto text = text_member(delta, "text")) {
      // A character can be split between two deltas: take may hold back the first half until the
      // next text brings the other. The joined text goes to both the block's copy and
      // content_text, so both see the same pieces.
      const std::string joined = state.split_pairs.take(std::move(*text), state.line_edges);
      (void)append_within_bound(progress.text, joined);
      append_text(context, state, joined);
    }
  } else if (progress.kind == ContentBlockProgress::Kind::Thinking && type == "thinking_delta") {
    // Thinking is only collected here; its block is first shown when it stops.
    if (auto text = text_member(delta, "thinking")) (void)append_within_bound(progress.text, *text);
  } else if (progress.kind == ContentBlockProgress::Kind::ToolUse && type == "input_json_delta") {
    // The pieces are not valid JSON by themselves, for example {"comm and then and":"ls"}, so
    // parsing waits for the stop.
    if (auto text = text_member(delta, "partial_json")) progress.input_json.feed(*text);
  }
}

void on_block_stop(const ClaudeStreamContext& context, const Json& ev, ClaudeTurnState& state) {
  const auto entry = state.content_blocks_by_index.find(block_index(ev));
  if (entry == state.content_blocks_by_index.end()) return;
  // Moved out and erased before the switch, so the early returns below leave no entry behind and a
  // repeated stop does nothing.
  ContentBlockProgress progress = std::move(entry->second);
  state.content_blocks_by_index.erase(entry);
  switch (progress.kind) {
    case ContentBlockProgress::Kind::Text:
      // A half still held found no partner in this block.
      if (const std::string held = state.split_pairs.flush(); !held.empty()) {
        (void)append_within_bound(progress.text, held);
        append_text(context, state, held);
      }
      // No chunk is sent, because the text itself already went out through append_text. The block
      // goes along with the next change of the blocks. Blank text makes no block.
      if (!records::is_blank(progress.text)) state.blocks.push_back(Block::Text{progress.text, "markdown"});
      return;
    case ContentBlockProgress::Kind::Thinking: {
      std::string thinking = records::trim_unicode_whitespace(progress.text);
      if (thinking.empty()) return;
      state.blocks.push_back(Block::Reasoning{std::move(thinking)});
      emit_claude_blocks(context, state);
      return;
    }
    case ContentBlockProgress::Kind::ToolUse: {
      Json input;
      // Without any input text, input stays null and the block is rebuilt from that.
      if (!records::is_blank(progress.input_json.text())) {
        if (auto parsed = records::parse_json_text(progress.input_json.text())) {
          input = std::move(*parsed);
        } else {
          // Input that does not parse does not end the turn: the reason is noted and the block is
          // rebuilt with null input.
          state.diagnostic_lines.push_back(
              process::decode_utf8_lossy("tool input for " + progress.tool_name + ": " + parsed.error()));
        }
      }
      // The list may have become shorter since the block started, and the position is used as an
      // index below.
      if (progress.position >= state.blocks.size()) return;
      Block rebuilt = claude_tool_use_block(progress.block_type, progress.tool_name, progress.server, input,
                                            context.workspace_root, progress.called_at);
      // The new block knows nothing of a status set meanwhile, such as awaiting_approval, so it is
      // read from the old block before that is overwritten. Replacing in place keeps the position
      // maps valid.
      set_rebuilt_status(rebuilt, carried_status(state.blocks[progress.position]));
      state.blocks[progress.position] = std::move(rebuilt);
      emit_claude_blocks(context, state);
      return;
    }
  }
}

// Trims only the end, so the indentation of the first output line survives.
std::optional<std::string> trimmed_end_nonblank(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  if (records::is_blank(text)) return std::nullopt;
  return std::string(records::trim_unicode_whitespace_end(text));
}

// Keys are tried in order and values that are not integers are skipped:
// {"status":"completed","code":2} gives 2.
std::optional<std::int32_t> result_exit_code(const Json& result) {
  for (const char* key : {"exit_code", "exitCode", "code", "status"}) {
    const Json& code = member(result, key);
    if (code.is_number_integer()) return static_cast<std::int32_t>(code.get<std::int64_t>());
  }
  return std::nullopt;
}

// Tries a file, then stdout, then the plain content. A file with filePath src/a.cpp and numLines
// 40 gives "src/a.cpp (40 lines)"; a blank path falls through to the next source.
std::optional<std::string> tool_summary_candidate(const Json& result,
                                                  const std::optional<std::string>& content) {
  if (const Json& file = member(result, "file"); !file.is_null()) {
    const std::string path = text_member(file, "filePath").value_or("");
    const auto lines = non_negative(member(file, "numLines"));
    if (lines && !records::is_blank(path)) return path + " (" + std::to_string(*lines) + " lines)";
    if (!records::is_blank(path)) return path;
  }
  // stderr is looked at only when stdout is a string, even an empty one. If both are blank, the
  // content is used.
  if (member(result, "stdout").is_string()) {
    std::vector<std::string> parts;
    std::string out = records::trim_unicode_whitespace(member(result, "stdout").get<std::string>());
    if (!out.empty()) parts.push_back(std::move(out));
    if (auto err = text_member(result, "stderr"); err && !records::is_blank(*err))
      parts.push_back("stderr:\n" + records::trim_unicode_whitespace(*err));
    if (!parts.empty())
      return trim_and_truncate(parts.size() == 2 ? parts[0] + "\n\n" + parts[1] : parts[0],
                               kToolSummaryChars);
  }
  if (content) return trim_and_truncate(*content, kToolSummaryChars);
  return std::nullopt;
}

// The CLI kept only the start of a large output and set the rest aside: the
// block says it is cut, with the size the CLI reported.
void note_cut_output(std::optional<std::string>& output, const Json& result) {
  const Json& size = member(result, "persistedOutputSize");
  if (!size.is_number_integer() || size.get<std::int64_t>() <= 0) return;
  const auto total = size.get<std::uint64_t>();
  // A reported size no larger than what is held means nothing is missing: 500 bytes held and 500
  // reported adds no note.
  if (output && total <= output->size()) return;
  const std::string note = "[Claude 截断了这段输出：它报告的完整大小为 " + std::to_string(total) +
                           " 字节，这里只有它保留的开头部分。]";
  // With no output at all, the note stands alone.
  output = output && !output->empty() ? *output + "\n" + note : note;
}

void apply_tool_result(Block& block, const Json& result, bool error,
                       const std::optional<std::string>& content) {
  const bool interrupted = member(result, "interrupted") == true;
  // An interruption outranks an error, so a result marked as both is shown as interrupted.
  const std::string status = interrupted ? "interrupted" : error ? "failed" : "completed";
  if (auto* command = std::get_if<Block::Command>(&block.value)) {
    command->status = status;
    auto out = trimmed_end_nonblank(member(result, "stdout"));
    auto err = trimmed_end_nonblank(member(result, "stderr"));
    if (out || err) {
      command->output = out && err ? *out + "\n\nstderr:\n" + *err : out ? *out : "stderr:\n" + *err;
    } else {
      // The content is used only when neither stream has text. If it is blank too, any earlier
      // output is cleared.
      command->output = content && !records::is_blank(*content) ? content : std::nullopt;
    }
    note_cut_output(command->output, result);
    command->exit_code = result_exit_code(result);
    // A code the CLI reported always wins. 130 is the shell convention for a command stopped by
    // Ctrl+C, 128 plus signal 2, and setting it first keeps an interrupted error from becoming 1.
    if (!command->exit_code && interrupted) command->exit_code = 130;
    if (!command->exit_code && error) command->exit_code = 1;
  } else if (auto* change = std::get_if<Block::FileChange>(&block.value)) {
    change->status = status;
  } else if (auto* agent = std::get_if<Block::Subagent>(&block.value)) {
    agent->status = status;
  } else if (auto* tool = std::get_if<Block::Tool>(&block.value)) {
    tool->status = status;
    auto candidate = tool_summary_candidate(result, content);
    note_cut_output(candidate, result);
    // The status is already set by now, so a result without usable text still finishes the block.
    if (!candidate) return;
    // The summary made from the tool's input is kept and the result goes below it after a blank
    // line, unless both are the same text.
    const std::string current = tool->summary ? records::trim_unicode_whitespace(*tool->summary) : "";
    if (current.empty())
      tool->summary = candidate;
    else if (current != *candidate)
      tool->summary = current + "\n\n" + *candidate;
  }
}

void on_user(const ClaudeStreamContext& context, const Json& event, ClaudeTurnState& state) {
  const Json& content = member(member(event, "message"), "content");
  // A user message whose content is plain text carries no tool results.
  if (!content.is_array()) return;
  bool seen = false;
  for (const Json& element : content) {
    if (text_member(element, "type") != "tool_result") continue;
    const auto tool_use_id = text_member(element, "tool_use_id");
    if (!tool_use_id) continue;
    std::optional<std::string> text;
    const Json& body = member(element, "content");
    if (body.is_string())
      text = records::trim_unicode_whitespace(body.get<std::string>());
    else if (!body.is_null())
      text = process::json_value_text(body);
    const bool error = member(element, "is_error") == true;
    // The event's tool_use_result is preferred, with the element itself as fallback. The contains
    // test is required, since operator[] on a const object must not be used with a missing key.
    const Json& result = event.contains("tool_use_result") ? event["tool_use_result"] : element;
    // Set before the lookup, so an event whose results match no known block still sends the
    // blocks, once for the whole event.
    seen = true;
    const auto position = state.block_index_by_tool_use_id.find(*tool_use_id);
    if (position == state.block_index_by_tool_use_id.end() || position->second >= state.blocks.size())
      continue;
    apply_tool_result(state.blocks[position->second], result, error, text);
  }
  if (seen) emit_claude_blocks(context, state);
}

// Missing rules or a failed lock count as no auto approval, so the user is asked. The lock is
// released on return, before any answer is written.
bool claude_tab_in_auto_approval(const ClaudeStreamContext& context) {
  if (!context.approval_rules) return false;
  auto rules = context.approval_rules->lock();
  return rules && (*rules)->auto_approval_tabs.contains(context.terminal_tab_id);
}

// The status of the tool block a permission request is about, so its card
// says it waits on the user rather than that it runs.
void set_requested_tool_status(ClaudeTurnState& state, const std::optional<std::string>& tool_use_id,
                               std::string status) {
  // A request without an id, or about a tool with no block here, changes no status.
  if (!tool_use_id) return;
  const auto found = state.block_index_by_tool_use_id.find(*tool_use_id);
  if (found == state.block_index_by_tool_use_id.end() || found->second >= state.blocks.size()) return;
  Block& block = state.blocks[found->second];
  if (auto* agent = std::get_if<Block::Subagent>(&block.value))
    agent->status = std::move(status);
  else if (auto* slot = block_status(block))
    *slot = std::move(status);
}

// A request of the CLI this program has no answer for is refused at once and
// noted in the message, so the CLI never waits for an answer that cannot come.
Status refuse_control_request(const ClaudeStreamContext& context, const std::string& request_id,
                              const std::string& subtype, ClaudeTurnState& state) {
  Status sent = process::send_jsonrpc_request(
      context.stdin_writer, Json{{"type", "control_response"},
                                 {"response",
                                  {{"subtype", "error"},
                                   {"request_id", request_id},
                                   {"error", "Unsupported control request subtype: " + subtype}}}});
  // The note is added and shown even if the write failed; the caller gets the write's outcome
  // afterwards.
  state.blocks.push_back(
      Block::Status{"warning", "Claude 发来 Quarrow 无法回答的请求（" + subtype + "），已回复不支持。"});
  emit_claude_blocks(context, state);
  return sent;
}

Status on_control_request(const ClaudeStreamContext& context, const Json& event, ClaudeTurnState& state) {
  const Json& request = member(event, "request");
  const auto request_id = text_member(event, "request_id");
  const std::string subtype = text_member(request, "subtype").value_or("");
  // A reply has to name its request. An unknown request without an id is therefore passed over,
  // while a permission request without one is an error.
  if (subtype != "can_use_tool")
    return request_id ? refuse_control_request(context, *request_id, subtype, state) : Status{};
  if (!request_id) return Error{"Claude permission request missing request_id"};
  const std::string tool = text_member(request, "tool_name").value_or("tool");
  const auto tool_use_id = text_member(request, "tool_use_id");
  const Json& input = member(request, "input");

  // A request too long to read whole was read with its long texts cut.
  const bool input_whole = !state.line_cut;
  // Builds the reply in one place for the decider, auto approval and the user. It captures by
  // reference, so it must not outlive this call.
  auto answer = [&](chat::ApprovalDecision decision) -> Status {
    return process::send_jsonrpc_request(
        context.stdin_writer,
        claude_permission_response(*request_id, decision, tool_use_id, input, input_whole));
  };
  // A decider comes before auto approval and before the user, and no card is shown for what it
  // decides.
  if (context.decider) {
    auto path = text_member(input, "file_path");
    if (!path) path = text_member(input, "notebook_path");
    if (!path) path = text_member(input, "path");
    const ApprovalAnswer decided = context.decider({tool, text_member(input, "command"), std::move(path)});
    // The reply is written before end_turn_after_answer is called, so that call cannot get ahead
    // of it.
    Status sent = answer(decided.decision);
    end_turn_after_answer(decided, context.active_turn);
    return sent;
  }
  if (claude_tab_in_auto_approval(context)) return answer(chat::ApprovalDecision::AllowAlways);

  Block::ApprovalRequest block;
  block.request_id = *request_id;
  block.tool_name = tool;
  block.title = text_member(request, "title")
                    .value_or(text_member(request, "display_name").value_or("Claude wants to use " + tool));
  block.description = text_member(request, "description");
  if (!block.description) block.description = text_member(request, "decision_reason");
  block.summary = claude_tool_summary(tool, input);
  if (!input_whole)
    block.summary = block.summary.value_or("") + (block.summary ? "\n" : "") + "（请求的输入长于 " +
                    std::to_string(process::kTurnStreamLineBytes / (1024 * 1024)) +
                    " MB，这里只显示它的开头；允许后 Claude 按它完整的输入执行。）";
  block.persistent_label = "Yes, for this tab";
  block.state = "pending";
  // A copy, because the block itself moves into state.blocks on the next line and the answered
  // card is built from the same details later.
  Block::ApprovalRequest asked = block;
  upsert_claude_approval_block(state.blocks, state.block_index_by_request_id, std::move(block));
  set_requested_tool_status(state, tool_use_id, "awaiting_approval");

  // Waiting before the block shows, so an answer to the block always finds it.
  auto channel = std::make_shared<ApprovalChannel>();
  // The channel is shared, so it outlives the entry if the answering side removes that first. A
  // repeated request id replaces the older entry.
  if (auto registered = context.pending_approvals->with([&](PendingApprovals& pending) {
        pending.insert_or_assign(*request_id, PendingApproval{channel, context.terminal_tab_id});
      });
      !registered)
    return Error{registered.error()};
  emit_claude_blocks(context, state);

  // Holds up this turn's event handling until an answer comes or stop_waiting ends the wait. The
  // lock on pending_approvals is not held meanwhile, or nobody could reach the entry to answer.
  const chat::ApprovalDecision decision = channel->wait(context.stop_waiting);
  // A wait that ended without the answering command leaves no entry behind.
  (void)context.pending_approvals->with([&](PendingApprovals& pending) {
    // The channel is compared as well as the id, since an entry with another channel belongs to a
    // different request and must stay.
    if (auto it = pending.find(*request_id); it != pending.end() && it->second.channel == channel)
      pending.erase(it);
  });
  // The answered card keeps what it asked about.
  Block::ApprovalRequest decided = std::move(asked);
  decided.persistent_label.reset();
  // Whatever is not one of the two allowing decisions is shown as denied.
  decided.state = decision == chat::ApprovalDecision::AllowOnce     ? "approved"
                  : decision == chat::ApprovalDecision::AllowAlways ? "approvedAlways"
                                                                    : "denied";
  upsert_claude_approval_block(state.blocks, state.block_index_by_request_id, std::move(decided));
  // An allowed tool goes back to running; its tool_result sets the final status later.
  set_requested_tool_status(state, tool_use_id,
                            decision == chat::ApprovalDecision::Deny ? "declined" : "running");
  emit_claude_blocks(context, state);
  return answer(decision);
}

}  // namespace

// An error of "overloaded" with error_status 529 gives the reason "overloaded (HTTP 529)". Without
// a usable status, the bracket is left out.
std::string claude_retry_text(const Json& event) {
  std::string reason = text_member(event, "error").value_or("request failed");
  if (auto status = non_negative(member(event, "error_status")))
    reason += " (HTTP " + std::to_string(*status) + ")";
  return retry_notice_text(non_negative(member(event, "attempt")), non_negative(member(event, "max_retries")),
                           reason);
}

// A missing tool_use_id is sent as an explicit null, so the key is present either way.
Json claude_permission_response(const std::string& request_id, chat::ApprovalDecision decision,
                                const std::optional<std::string>& tool_use_id, const Json& input,
                                bool input_whole) {
  const Json tool_use = tool_use_id ? Json(*tool_use_id) : Json(nullptr);
  Json body;
  if (decision == chat::ApprovalDecision::Deny) {
    body = {{"behavior", "deny"},
            {"message", "Permission denied by user."},
            {"toolUseID", tool_use},
            {"decisionClassification", "user_reject"}};
  } else {
    // Input that is not an object is replaced by an empty one. AllowOnce is classed as temporary,
    // the other allowing decision as permanent.
    body = {{"behavior", "allow"},
            {"updatedInput", input.is_object() ? input : Json::object()},
            {"toolUseID", tool_use},
            {"decisionClassification",
             decision == chat::ApprovalDecision::AllowOnce ? "user_temporary" : "user_permanent"}};
    // Sending cut input back would have the tool run with shortened texts, so the key is left out
    // altogether.
    if (!input_whole) body.erase("updatedInput");
  }
  return Json{{"type", "control_response"},
              {"response", {{"subtype", "success"}, {"request_id", request_id}, {"response", body}}}};
}

Status handle_claude_stream_event(const ClaudeStreamContext& context, const Json& event,
                                  ClaudeTurnState& state) {
  const Json& inner = member(event, "event");
  // Counts can sit at several levels depending on the event, so all of these are tried, before the
  // type check. Where two hold the same count, the later one in this list wins.
  for (const Json* source : {&event, &member(event, "message"), &inner, &member(inner, "message"),
                             &member(inner, "delta"), &member(event, "_meta"), &member(event, "result")})
    read_counts(state.usage, *source);
  // Acts only when the id changes. The active turn is told first because the move then empties
  // session.
  if (auto session = text_member(event, "session_id"); session && session != state.session_id) {
    process::name_turn_session(context.active_turn, session);
    state.session_id = std::move(session);
  }

  // An event without a type, like one of a type not handled below, counts as success once its
  // counts and session id are taken.
  const auto type = text_member(event, "type");
  if (!type) return {};
  if (*type == "system") {
    if (auto model = text_member(event, "model")) state.model = std::move(model);
    if (auto mode = text_member(event, "permissionMode")) state.permission_mode = std::move(mode);
    const auto subtype = text_member(event, "subtype");
    if (subtype == "api_retry") on_api_retry(context, event, state);
    if (subtype == "status" || subtype == "compact_boundary") on_compaction(context, event, state);
  } else if (*type == "result") {
    // This branch sends no chunk; it only settles the state.
    drop_retry_notice(state);
    state.result_received = true;
    // Either sign makes the turn an error. Text of a message still open is then kept, because only
    // a success abandons it below.
    state.is_error = member(event, "is_error") == true || text_member(event, "subtype") == "error";
    // A success with a message still open: the CLI gave that stream up and got
    // its reply another way, which the result holds.
    if (!state.is_error) abandon_open_message(state);
    if (auto reason = text_member(event, "stop_reason")) state.stop_reason = std::move(reason);
    if (auto result = text_member(event, "result")) state.result_text = std::move(result);
  } else if (*type == "user") {
    on_user(context, event, state);
  } else if (*type == "stream_event") {
    const std::string kind = text_member(inner, "type").value_or("");
    if (kind == "message_start") {
      on_message_start(context, inner, state);
    } else if (kind == "message_delta") {
      if (auto reason = text_member(member(inner, "delta"), "stop_reason")) {
        state.stop_reason = std::move(reason);
        // A stop reason means the whole message arrived: no retry takes it back.
        state.open_message.reset();
      }
    } else if (kind == "content_block_start") {
      on_block_start(context, inner, state);
    } else if (kind == "content_block_delta") {
      on_block_delta(context, inner, state);
    } else if (kind == "content_block_stop") {
      on_block_stop(context, inner, state);
    }
  } else if (*type == "control_request") {
    // The only branch that can report a failure; the others fall through to the plain success at
    // the end.
    return on_control_request(context, event, state);
  }
  return {};
}

}  // namespace quarrow::runtimes
