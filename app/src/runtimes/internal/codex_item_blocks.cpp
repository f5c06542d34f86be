/*
 * Turns the agent message deltas and completed items of a Codex turn into reply text and chat
 * blocks, kept in the shared turn state and emitted to the page. Deltas extend the reply text and
 * record which items streamed; when such an item completes, it adds its block but not its text
 * again, so an item's deltas have to be handled before its completion. A completed item is
 * converted by its type, its blocks join those of the turn, and the turn's blocks are emitted
 * after the tool outputs have been bounded.
 */
#include "runtimes/internal/codex_item_blocks.hpp"
#include "runtimes/internal/turn_text_bound.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "chat/generated_images.hpp"
#include "chat/image_attachments.hpp"
#include "chat/stream_chunk_event.hpp"
#include "chat/tool_output_bound.hpp"
#include "platform/ascii_text.hpp"
#include "platform/ids.hpp"
#include "process/captured_run.hpp"
#include "process/jsonrpc.hpp"
#include "process/utf8_text.hpp"
#include "records/cli_facts.hpp"
#include "records/record_helpers.hpp"
#include "runtimes/internal/command_label.hpp"
#include "runtimes/internal/json_members.hpp"
#include "runtimes/internal/retry_notice.hpp"

namespace quarrow::runtimes {

namespace {

using records::Json;
using Block = chat::ChatMessageBlock;
using Blocks = std::vector<Block>;

bool blank(std::string_view text) { return records::trim_unicode_whitespace_view(text).empty(); }

// The order of the keys is their precedence: when an entry carries several of them, the first that
// gives a string wins.
std::optional<std::string> first_string_member(const Json& entry, std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    if (auto text = json_string_member(entry, key)) return text;
  return std::nullopt;
}

// `json_value_text` of the first member that gives one.
std::optional<std::string> first_member_text(const Json& item, std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    if (auto text = process::json_value_text(json_member(item, key))) return text;
  return std::nullopt;
}

// The search is for substrings and is case-sensitive, so callers lowercase the text first and list
// the words in lowercase.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

// Gives none for a missing value, a fraction or a string, so the block can tell "no exit code"
// from 0.
std::optional<std::int32_t> exit_code_of(const Json& value) {
  std::int64_t code = 0;
  // The JSON library's is_number_integer also holds for unsigned values, so these have to be
  // tested first to get their own range check.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    // A value above the signed 64-bit maximum is refused here, because the cast below would turn
    // it into a negative number.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    code = static_cast<std::int64_t>(u);
  } else if (value.is_number_integer()) {
    code = value.get<std::int64_t>();
  } else {
    return std::nullopt;
  }
  // Keeps the low 32 bits, so an exit code reported as unsigned comes out signed: 4294967295
  // becomes -1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(code)));
}

// The content is used only when the summary holds no strings; the two are never mixed. Newlines go
// between the lines, with none at the end.
std::string reasoning_text(const Json& item) {
  auto lines = json_array_strings(json_member(item, "summary"));
  if (lines.empty()) lines = json_array_strings(json_member(item, "content"));
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  return text;
}

Block tool_block(std::string tool, std::optional<std::string> source, std::optional<std::string> status,
                 std::optional<std::string> summary) {
  return Block::Tool{std::move(tool), std::move(source), std::move(status), std::move(summary)};
}

// The status a collaboration call's agents take when they report none.
std::string default_subagent_status(const Json& item, const std::string& tool) {
  // The item's own status is tried first, failure words before completion words. One that matches
  // neither list, such as "inProgress", falls through to the tool's name.
  if (auto status = json_string_member(item, "status")) {
    const std::string lower = ascii_lower(*status);
    if (contains_any(lower, {"fail", "error", "interrupt", "cancel"})) return "error";
    if (contains_any(lower, {"complete", "done", "finish"})) return "completed";
  }
  // A tool named for waiting or closing counts as completed and any other as running, so
  // "spawnAgent" gives "running".
  return contains_any(ascii_lower(tool), {"wait", "close"}) ? "completed" : "running";
}

// Adds one block for each entry of agentsStates or, when that is missing, empty or not an object,
// a single block that stands for the call itself. Either way at least one block is added.
void append_subagents(Blocks& out, const Json& item, const std::string& tool) {
  const auto prompt = json_string_member(item, "prompt");
  const std::string fallback_status = default_subagent_status(item, tool);
  const Json& states = json_member(item, "agentsStates");
  if (states.is_object() && !states.empty()) {
    for (const auto& [key, value] : states.items()) {
      Block::Subagent agent;
      agent.id = key;
      const bool object = value.is_object();
      // An entry that is not an object contributes only its key: the key is the label, the call's
      // prompt (or else the key) is the description, and the status is the fallback.
      agent.label = (object ? agent_entry_label(value) : std::nullopt).value_or(key);
      agent.description =
          (object ? agent_entry_description(value) : std::nullopt).value_or(prompt.value_or(key));
      const auto status = object ? agent_entry_status(value) : std::nullopt;
      // A status the agent reports itself outranks the one derived from the call, so one agent can
      // show an error while its siblings still run.
      agent.status = status ? subagent_status_from_text(ascii_lower(*status)) : fallback_status;
      agent.provider = "codex";
      agent.source_tool = tool;
      out.push_back(std::move(agent));
    }
    return;
  }
  Block::Subagent agent;
  // With no agent key to use, the id is made from the tool and the start of the prompt:
  // "spawnAgent" without a prompt gives "spawnagent:subagent". Calls with the same tool and prompt
  // therefore share an id.
  agent.id = ascii_lower(tool) + ":" + process::truncate_chars(prompt.value_or("subagent"), 32);
  agent.label = tool;
  agent.description = prompt.value_or(tool);
  agent.status = fallback_status;
  agent.provider = "codex";
  agent.source_tool = tool;
  out.push_back(std::move(agent));
}

void append_file_changes(Blocks& out, const Json& item) {
  const Json& changes = json_member(item, "changes");
  if (!changes.is_array()) return;
  // The status belongs to the whole item, so every file changed by it gets the same one.
  const auto status = json_string_member(item, "status");
  for (const auto& change : changes) {
    auto path = json_string_member(change, "path");
    // A change that names no file is skipped on its own; the others in the item are still shown.
    if (!path || blank(*path)) continue;
    const Json& kind = json_member(change, "kind");
    // A missing diff becomes empty text and a missing kind counts as "update", while a missing
    // move path stays unset.
    out.push_back(Block::FileChange{std::move(*path), json_string_member(change, "diff").value_or(""),
                                    json_string_member(kind, "type").value_or("update"),
                                    json_string_member(kind, "move_path"), status});
  }
}

// A path without a slash is returned whole, and one that ends in a slash gives an empty name,
// which image_block replaces.
std::string last_component(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The image of a generation item: saved from its data, or the file the CLI
// already saved (the real CLI writes "savedPath", older ones "saved_path").
Expected<std::optional<Block>> image_block(const CodexExchangeContext& context, const Json& item,
                                           const CodexTurnState& state) {
  const auto revised = first_string_member(item, {"revised_prompt", "revisedPrompt"});
  const auto result = json_string_member(item, "result");
  // Inline data takes precedence over a saved path. If it cannot be parsed or saved, the error is
  // returned and the path is not tried.
  if (result && !blank(*result)) {
    // Counts the images the turn already holds, which gives this one its 1-based index: after two
    // images it is 3. The count is right only because the new block joins the state later, in
    // handle_codex_item_completed.
    const auto images = std::count_if(state.item_blocks.begin(), state.item_blocks.end(),
                                      [](const Block& b) { return b.get_if<Block::Image>() != nullptr; });
    chat::SaveGeneratedImageArtifactRequest request;
    request.terminal_tab_id = context.terminal_tab_id;
    request.message_id = context.message_id;
    const std::string_view lead_trimmed = records::trim_unicode_whitespace_start(*result);
    // A data URL names its own media type; anything else is taken as bare base64 of a PNG. Leading
    // whitespace is trimmed first so that it cannot hide the prefix.
    if (lead_trimmed.rfind("data:", 0) == 0) {
      auto parsed = chat::parse_image_data_url(lead_trimmed);
      if (!parsed) return Error{parsed.error()};
      request.media_type = std::move(parsed->media_type);
      request.base64_data = std::move(parsed->data);
    } else {
      request.media_type = "image/png";
      request.base64_data = records::trim_unicode_whitespace(*result);
    }
    request.index = static_cast<std::uint32_t>(images + 1);
    request.alt = revised;
    request.suggested_name = "codex-generated-image";
    auto saved = chat::save_generated_image_artifact(request);
    if (!saved) return Error{saved.error()};
    return std::optional<Block>(Block::Image{std::move(*saved)});
  }
  const auto saved_path = first_string_member(item, {"saved_path", "savedPath"});
  // Neither data nor a path is not an error: the empty optional makes the item add no block.
  if (!saved_path) return std::optional<Block>{};
  chat::ChatImageArtifact artifact;
  artifact.id = "image-" + new_uuid();
  const std::string name = last_component(*saved_path);
  // The fixed name replaces only the displayed file name when the real one is empty or not valid
  // UTF-8; the path below stays as the CLI gave it.
  artifact.file_name = !name.empty() && process::is_valid_utf8(name) ? name : "generated-image.png";
  artifact.media_type = "image/png";
  artifact.path = *saved_path;
  artifact.alt = revised;
  return std::optional<Block>(Block::Image{std::move(artifact)});
}

// The blocks of one completed item; none for an unknown type or an item
// whose row's condition fails.
Expected<Blocks> item_blocks(const CodexExchangeContext& context, const Json& item, CodexTurnState& state) {
  Blocks out;
  const std::string type = json_string_member(item, "type").value_or("");
  const auto status = json_string_member(item, "status");
  if (type == "agentMessage") {
    const auto text = json_string_member(item, "text");
    if (!text || blank(*text)) return out;
    const std::string id = json_string_member(item, "id").value_or("");
    // The first delta recorded where this item's text starts in the reply; once the item is
    // complete it no longer counts as open.
    state.open_item_starts.erase(id);
    // Streamed messages are in the reply text already.
    if (!state.streamed_item_texts.count(id)) append_text_line(state.text, *text);
    // The block takes the text from the completed item, not from the collected deltas, and bounds
    // it separately from the reply text.
    out.push_back(Block::Text{within_bound(*text), "markdown"});
  } else if (type == "reasoning") {
    std::string text = reasoning_text(item);
    if (!blank(text)) out.push_back(Block::Reasoning{std::move(text)});
  } else if (type == "plan") {
    const auto text = json_string_member(item, "text");
    if (text && !blank(*text)) out.push_back(Block::Plan{records::trim_unicode_whitespace(*text)});
  } else if (type == "commandExecution") {
    const std::string command = json_string_member(item, "command").value_or("");
    // A missing command was read as empty text above, so it also ends here without a block.
    if (blank(command)) return out;
    Block::Command block;
    block.label = command_label(command, json_member(item, "commandActions"));
    block.command = command;
    block.status = status;
    block.cwd = json_string_member(item, "cwd");
    block.exit_code = exit_code_of(json_member(item, "exitCode"));
    block.output = json_string_member(item, "aggregatedOutput");
    out.push_back(std::move(block));
  } else if (type == "fileChange") {
    append_file_changes(out, item);
  } else if (type == "mcpToolCall") {
    // The summary shows the error if there is one, then the result, and the arguments only when
    // neither gives text.
    out.push_back(tool_block(json_string_member(item, "tool").value_or("mcp"),
                             json_string_member(item, "server"), status,
                             first_member_text(item, {"error", "result", "arguments"})));
  } else if (type == "dynamicToolCall") {
    out.push_back(tool_block(json_string_member(item, "tool").value_or("dynamicTool"), "dynamic", status,
                             first_member_text(item, {"contentItems", "arguments"})));
  } else if (type == "collabAgentToolCall") {
    const std::string tool = json_string_member(item, "tool").value_or("collabAgent");
    auto summary = json_string_member(item, "prompt");
    // Without a prompt, the agents' states as text serve as the summary.
    if (!summary) summary = process::json_value_text(json_member(item, "agentsStates"));
    out.push_back(tool_block(tool, "agent-collab", status, std::move(summary)));
    // The call thus appears as a tool row followed by its agents, in that order.
    append_subagents(out, item, tool);
  } else if (type == "webSearch") {
    // The query takes the source field, and the status is fixed because only completed items are
    // converted here.
    out.push_back(tool_block("webSearch", json_string_member(item, "query"), "completed",
                             process::json_value_text(json_member(item, "action"))));
  } else if (type == "imageView") {
    out.push_back(tool_block("imageView", json_string_member(item, "path"), "completed", std::nullopt));
  } else if (type == "imageGeneration") {
    auto image = image_block(context, item, state);
    if (!image) return Error{image.error()};
    // The outer value reports failure and the inner one whether there is an image at all, hence
    // the double dereference.
    if (*image) out.push_back(std::move(**image));
  } else if (type == "enteredReviewMode" || type == "exitedReviewMode") {
    const auto review = json_string_member(item, "review");
    if (review)
      out.push_back(Block::Status{
          "info",
          (type == "enteredReviewMode" ? "Entered review mode: " : "Exited review mode: ") + *review});
  } else if (type == "contextCompaction") {
    out.push_back(Block::Status{"info", compaction_notice_text(records::kCodexCli.name)});
  }
  return out;
}

}  // namespace

void handle_codex_agent_message_delta(const CodexExchangeContext& context, const Json& params,
                                      CodexTurnState& state) {
  const auto delta = json_string_member(params, "delta");
  if (!delta || delta->empty()) return;
  // The blocks go out without the retry notice before the new text is sent, so the page does not
  // show the notice beside a reply that has resumed.
  if (clear_codex_retry_notice(state))
    emit_turn_blocks(context.app, context.terminal_tab_id, context.message_id, state);
  if (auto item_id = json_string_member(params, "itemId")) {
    // Set on the item's first delta only, and before the append below: if the reply holds 120
    // bytes, the item starts at 120, and later deltas leave that offset alone.
    if (!state.streamed_item_texts.count(*item_id)) state.open_item_starts[*item_id] = state.text.size();
    // Only which items streamed matters; their text is in the reply's.
    (void)state.streamed_item_texts[*item_id];
  }
  // Sends what append_within_bound reports as added, not the raw delta, so the page and the stored
  // reply stay the same; when nothing was added, nothing is sent.
  if (const std::string added = append_within_bound(state.text, *delta); !added.empty())
    chat::emit_text_chunk(context.app, context.terminal_tab_id, context.message_id, added);
}

Status handle_codex_item_completed(const CodexExchangeContext& context, const Json& params,
                                   CodexTurnState& state) {
  // The result is kept because an item may add no blocks, and the page must still be told that the
  // notice has gone.
  const bool cleared = clear_codex_retry_notice(state);
  auto blocks = item_blocks(context, json_member(params, "item"), state);
  // Leaving here, before the append below, means a failed item adds none of its blocks to the
  // turn.
  if (!blocks) return Error{blocks.error()};
  if (blocks->empty()) {
    if (cleared) emit_turn_blocks(context.app, context.terminal_tab_id, context.message_id, state);
    return {};
  }
  for (auto& block : *blocks) state.item_blocks.push_back(std::move(block));
  // A command's output, a change's diff and a tool's result are kept as the
  // reply's text is: within a bound, the whole left in the CLI's own log.
  chat::keep_tool_outputs_within_bound(state.item_blocks);
  // Emitting comes after the bounding, so the page receives the shortened outputs.
  emit_turn_blocks(context.app, context.terminal_tab_id, context.message_id, state);
  return {};
}

// When none of these members is present, append_subagents falls back to the agent's key.
std::optional<std::string> agent_entry_label(const Json& entry) {
  return first_string_member(entry, {"label", "name", "agent"});
}

std::optional<std::string> agent_entry_description(const Json& entry) {
  return first_string_member(entry, {"description", "prompt", "summary"});
}

std::optional<std::string> agent_entry_status(const Json& entry) {
  return first_string_member(entry, {"status", "state"});
}

// The text must already be lowercase: "Failed" passed as it stands would give "running". Failure
// words are tested first, so "completed with errors" is an error, and unrecognised text counts as
// running.
std::string subagent_status_from_text(std::string text) {
  if (contains_any(text, {"fail", "error"})) return "error";
  if (contains_any(text, {"complete", "done", "finish"})) return "completed";
  return "running";
}

}  // namespace quarrow::runtimes
