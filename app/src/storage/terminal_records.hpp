/*
 * Plain structs hold the terminal, workspace and chat state together with the requests that change
 * messages, and a Record specialisation for most of them lists the JSON key of each member. The
 * same lists serve the JSON columns, the event log and the text sent to the page, so a changed key
 * affects all the places where that record is used. Fields limited to a few words are ordinary
 * strings in the structs and meet their word lists only in the codecs. Two logging helpers shorten
 * a message or request before it goes to the event log, by cutting tool outputs or by dropping the
 * texts altogether.
 */
#pragma once
// The stored terminal and chat records exchanged with the page, the message
// request records, and the lenient decoders/encoders of their JSON columns.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/content_format.hpp"
#include "chat/tool_output_bound.hpp"
#include "records/record_helpers.hpp"
#include "records/record_kit.hpp"
#include "records/word_codec.hpp"
#include "storage/chat_records.hpp"

namespace quarrow::storage {

using BlockList = std::vector<ChatMessageBlock>;

// The words of the stored records' fields that only ever hold one of a few.
struct HandoffStatuses {
  static constexpr std::string_view name = "HandoffStatus";
  static constexpr std::array<std::string_view, 4> words{"preparing", "ready", "failed", "consumed"};
  // The fallback is itself one of the four words above; a renamed word has to be changed in both
  // places.
  static constexpr std::string_view fallback = "failed";
};
// Unlike HandoffStatuses, this list names no fallback word.
struct TabStatuses {
  static constexpr std::string_view name = "TabStatus";
  static constexpr std::array<std::string_view, 2> words{"idle", "streaming"};
};
// There is no fallback here either; the workspace record hands its codec a default function
// instead.
struct LocationKinds {
  static constexpr std::string_view name = "LocationKind";
  static constexpr std::array<std::string_view, 2> words{"local", "ssh"};
};

// The struct accepts any text as status. The word list is applied by the Record specialisation
// further down, so code that fills this by hand has to pick one of HandoffStatuses' words itself.
struct PersistedCliHandoffState {
  std::string id;
  std::string status;
  std::string from_cli;
  std::string to_cli;
  std::optional<std::string> summary;
  std::optional<std::string> error;
  std::string created_at;
};

// Only the two mode flags have initialisers, so a freshly built tab has an empty status, which is
// not one of TabStatuses' words. Set it before the tab is written. The tab's position is not a
// member: the store reads tabs in tab_order, and the order of the list carries it from there.
struct PersistedTerminalTab {
  std::string id;
  std::string title;
  std::string workspace_id;
  std::string selected_cli;
  std::optional<SelectedCustomAgent> selected_agent;
  bool plan_mode = false;
  bool fast_mode = false;
  std::optional<std::string> effort_level;
  std::map<std::string, std::string> model_overrides;
  std::map<std::string, std::string> permission_overrides;
  std::map<std::string, AgentTransportSession> transport_sessions;
  std::map<std::string, PersistedCliContextBoundary> context_boundaries_by_cli;
  // Decoding a damaged handoff column also gives no handoff, so an empty value here does not prove
  // that none was ever stored.
  std::optional<PersistedCliHandoffState> handoff;
  std::string draft_prompt;
  std::vector<PersistedChatAttachment> draft_attachments;
  std::string status;
  std::string last_active_at;
};

// As with tabs, the position is not kept here but comes from the order in which the store reads
// the rows. location_kind is free text in the struct and is held to "local" or "ssh" by its codec.
struct PersistedWorkspaceRef {
  std::string id;
  std::string name;
  std::string root_path;
  std::string location_kind;
  std::optional<std::string> connection_id;
  std::optional<std::string> remote_path;
  std::optional<std::string> location_label;
  std::string branch;
  std::string current_writer;
  std::string active_agent;
  // Keep none apart from 0: zero says that a status answered and found nothing dirty.
  std::optional<std::uint64_t> dirty_files;  // none: no status has answered yet
  std::uint64_t failing_checks = 0;
  std::optional<std::string> last_snapshot;
};

// What is kept of a workspace the user removed: its row as it was, so a
// command that still names the id is refused instead of running elsewhere.
struct RemovedWorkspace : PersistedWorkspaceRef {
  // The rest is inherited, so a field added to PersistedWorkspaceRef becomes a member of this type
  // too. The store looks both types up by id through the same template.
  std::string removed_at;
};

// One tab's conversation. The store reads it in two steps: first the session row, then the
// messages with a query of their own, so a session from load_conversation_head_by_tab has not had
// its messages loaded. An empty list there says nothing about what is stored.
struct PersistedConversationSession {
  std::string id;
  std::string terminal_tab_id;
  std::string workspace_id;
  std::string project_root;
  std::string project_name;
  // When loaded by the store these run from oldest to newest, and may be only the newest part of
  // the conversation if the whole would not fit one answer.
  std::vector<PersistedChatMessage> messages;
  std::vector<CompactedSummary> compacted_summaries;
  std::optional<std::string> last_compacted_at;
  std::string created_at;
  std::string updated_at;
};

// The whole state as the page receives it. The store's writer never fills the three collections;
// it takes only the active tab id from a value of this type and streams the others straight from
// their rows, using this type for its field list.
struct PersistedTerminalState {
  std::vector<PersistedWorkspaceRef> workspaces;
  std::vector<PersistedTerminalTab> terminal_tabs;
  std::optional<std::string> active_terminal_tab_id;
  // Keyed by the session's terminal_tab_id, not by the session's own id. The map's ascending key
  // order is the order in which the store writes the sessions.
  std::map<std::string, PersistedConversationSession> chat_sessions;
};

// The session has a messages member of its own, separate from the list beside it, and both are
// part of the JSON. Fill or read the one that is meant.
struct MessageSessionSeed {
  std::string terminal_tab_id;
  PersistedConversationSession session;
  std::vector<PersistedChatMessage> messages;
};

struct MessageEventsAppendRequest {
  std::vector<MessageSessionSeed> seeds;
};

// Carries both texts in full, so its size grows with the reply; MessageStreamAppendRequest is the
// form that sends just the new part. The token counts are optional, and none means unknown rather
// than zero.
struct MessageStreamUpdateRequest {
  std::string terminal_tab_id;
  std::string message_id;
  std::string raw_content;
  std::string content;
  std::optional<std::string> content_format;
  std::optional<BlockList> blocks;
  std::optional<std::uint64_t> prompt_tokens;
  std::optional<std::uint64_t> completion_tokens;
  std::optional<std::uint64_t> total_tokens;
  std::string updated_at;
};

// A stream update that carries only what changed since the text the store
// holds: each text keeps its first `*_from` UTF-16 units and takes the
// appended rest, so an update costs the same late in a long reply as early.
struct MessageStreamAppendRequest {
  std::string terminal_tab_id;
  std::string message_id;
  // With "hello" stored, raw_from 3 and raw_append "p!" give "help!". Units are neither bytes nor
  // characters: "a" followed by an emoji outside the Basic Multilingual Plane is three units but
  // five bytes of UTF-8, so keeping both takes a raw_from of 3.
  std::uint64_t raw_from = 0;
  std::string raw_append;
  // Counted in the stored content, independently of raw_from, because the two texts can differ in
  // length. The default of 0 keeps nothing, so the appended text then becomes the whole text.
  std::uint64_t content_from = 0;
  std::string content_append;
  std::optional<std::string> content_format;
  // When set the stored blocks stay and `blocks` is not read.
  bool keep_blocks = false;
  // Without keep_blocks an absent value could not be told from "leave the stored blocks alone";
  // the flag carries that difference.
  std::optional<BlockList> blocks;
  std::optional<std::uint64_t> prompt_tokens;
  std::optional<std::uint64_t> completion_tokens;
  std::optional<std::uint64_t> total_tokens;
  std::string updated_at;
};

// The message is named by its id alone; unlike the other message requests, this one has no tab id.
struct MessageBlocksUpdateRequest {
  std::string message_id;
  std::optional<BlockList> blocks;
};

struct MessageDeleteRequest {
  std::string terminal_tab_id;
  std::string message_id;
};

// Carries the complete texts again rather than a last piece, and adds how the run ended: its
// transport, exit code and duration. It does not depend on offsets into what earlier stream
// updates stored.
struct MessageFinalizeRequest {
  std::string terminal_tab_id;
  std::string message_id;
  std::string raw_content;
  std::string content;
  std::optional<std::string> content_format;
  std::optional<BlockList> blocks;
  std::optional<std::string> transport_kind;
  std::optional<AgentTransportSession> transport_session;
  // Signed, so negative codes survive. None is different from 0, which is an exit code in its own
  // right.
  std::optional<std::int32_t> exit_code;
  std::optional<std::uint64_t> duration_ms;
  std::optional<std::uint64_t> prompt_tokens;
  std::optional<std::uint64_t> completion_tokens;
  std::optional<std::uint64_t> total_tokens;
  std::string updated_at;
};

// An absent limit stays absent after decoding; the choice of a default is left to the code that
// runs the search.
struct SemanticRecallRequest {
  std::string query;
  std::optional<std::string> terminal_tab_id;
  std::optional<std::uint64_t> limit;
};

// One found chunk, with the tab, CLI and message it came from. A single message may be split into
// chunks, so message_id alone need not tell two hits apart.
struct SemanticRecallHit {
  std::string terminal_tab_id;
  std::string cli_id;
  std::string message_id;
  std::string chunk_type;
  std::string content;
  std::string created_at;
  double rank = 0;
};

// ---- JSON column codecs (lenient in, compact out) ----
// A message's blocks are kept with their tools' outputs within their bound
// (chat/tool_output_bound.hpp), as they are written and as they are read, so
// rows written before the bound load cut too.
std::optional<std::string> encode_json_optional_blocks(const std::optional<BlockList>& blocks);
// No agent gives no text at all, not the JSON word null, which lets the caller leave the column
// NULL.
std::optional<std::string> encode_json_optional_agent(const std::optional<SelectedCustomAgent>& agent);
// There is always text to store: an empty list is written as an empty JSON array.
std::string encode_json_attachment_list(const std::vector<PersistedChatAttachment>& list);

// None of these decoders reports a parse failure. Unparsable text comes back as an empty value, so
// a caller that decodes, changes and writes back a damaged column replaces its old content.
std::optional<SelectedCustomAgent> decode_json_selected_agent(std::string_view text);
// The only decoder that changes what it has parsed: oversized tool outputs are cut, so encoding
// the result again may give shorter text than was passed in.
std::optional<BlockList> decode_json_block_list(std::string_view text);
std::vector<CompactedSummary> decode_json_compacted_summary_list(std::string_view text);
std::vector<PersistedChatAttachment> decode_json_attachment_list(std::string_view text);
// Unparsable text gives an empty map; entries are not rescued one by one.
std::map<std::string, PersistedCliContextBoundary> decode_json_context_boundary_map(std::string_view text);
std::map<std::string, AgentTransportSession> decode_json_transport_session_map(std::string_view text);
std::optional<PersistedCliHandoffState> decode_json_handoff(std::string_view text);

// A message or request as compact JSON for the event log: its blocks' tool
// outputs within their bound, like the stored column.
template <class R>
std::string logged_json(const R& value) {
  // Decided at compile time from the record's own blocks member. Types without one, such as
  // MessageDeleteRequest, have no cutting code at all and go straight to the plain write.
  if constexpr (requires { value.blocks; }) {
    if (value.blocks && !chat::tool_outputs_within_bound(*value.blocks)) {
      // The copy is made only when something must be cut, since it duplicates the texts as well as
      // the blocks. The caller's value stays whole because it may still have to be stored.
      R cut = value;
      chat::keep_tool_outputs_within_bound(*cut.blocks);
      return records::to_json_compact(cut);
    }
  }
  return records::to_json_compact(value);
}

// A message's change as the log keeps it once the row holds its texts and
// blocks: the rest of what was said, without them.
template <class R>
std::string logged_json_without_texts(R value) {
  // An append request is recognised by its raw_append member; other types must have raw_content
  // and content, or this does not compile. The value is taken by copy, so clearing it leaves the
  // caller's request alone. In an append request raw_from and content_from remain, so the log
  // still shows where the change began.
  if constexpr (requires { value.raw_append; }) {
    value.raw_append.clear();
    value.content_append.clear();
  } else {
    value.raw_content.clear();
    value.content.clear();
  }
  // The log entry then has no blocks whether or not the request had any; the row is the place to
  // look for them.
  value.blocks.reset();
  return records::to_json_compact(value);
}

}  // namespace quarrow::storage

namespace quarrow::records {

// The quoted names are the keys inside the stored handoff column as well. Renaming one makes
// existing columns differ from what decode_json_handoff expects, and a column that no longer
// parses is read as no handoff.
template <>
struct Record<storage::PersistedCliHandoffState> {
  using T = storage::PersistedCliHandoffState;
  static constexpr std::string_view name = "PersistedCliHandoffState";
  static constexpr auto fields() {
    return FieldList{field("id", &T::id),
                     field_as<WordCodec<storage::HandoffStatuses>>("status", &T::status),
                     field("fromCli", &T::from_cli),
                     field("toCli", &T::to_cli),
                     field("summary", &T::summary),
                     field("error", &T::error),
                     field("createdAt", &T::created_at)};
  }
};

// A member added to the struct does not reach the JSON until it is listed here. Four fields carry
// the use_default mark: selectedAgent, contextBoundariesByCli, handoff and draftAttachments.
template <>
struct Record<storage::PersistedTerminalTab> {
  using T = storage::PersistedTerminalTab;
  static constexpr std::string_view name = "PersistedTerminalTab";
  static constexpr auto fields() {
    return FieldList{field("id", &T::id),
                     field("title", &T::title),
                     field("workspaceId", &T::workspace_id),
                     field("selectedCli", &T::selected_cli),
                     field("selectedAgent", &T::selected_agent, use_default),
                     field("planMode", &T::plan_mode),
                     field("fastMode", &T::fast_mode),
                     field("effortLevel", &T::effort_level),
                     field("modelOverrides", &T::model_overrides),
                     field("permissionOverrides", &T::permission_overrides),
                     field("transportSessions", &T::transport_sessions),
                     field("contextBoundariesByCli", &T::context_boundaries_by_cli, use_default),
                     field("handoff", &T::handoff, use_default),
                     field("draftPrompt", &T::draft_prompt),
                     field("draftAttachments", &T::draft_attachments, use_default),
                     field_as<WordCodec<storage::TabStatuses>>("status", &T::status),
                     field("lastActiveAt", &T::last_active_at)};
  }
};

// locationKind passes default_location_kind to its codec besides the word list, as LocationKinds
// has no fallback of its own. RemovedWorkspace does not pick up this specialisation by
// inheritance, because template specialisations match the exact type.
template <>
struct Record<storage::PersistedWorkspaceRef> {
  using T = storage::PersistedWorkspaceRef;
  static constexpr std::string_view name = "PersistedWorkspaceRef";
  static constexpr auto fields() {
    return FieldList{field("id", &T::id),
                     field("name", &T::name),
                     field("rootPath", &T::root_path),
                     field_as<WordCodec<storage::LocationKinds>>("locationKind", &T::location_kind,
                                                                 &default_location_kind),
                     field("connectionId", &T::connection_id, use_default),
                     field("remotePath", &T::remote_path, use_default),
                     field("locationLabel", &T::location_label, use_default),
                     field("branch", &T::branch),
                     field("currentWriter", &T::current_writer),
                     field("activeAgent", &T::active_agent),
                     field("dirtyFiles", &T::dirty_files),
                     field("failingChecks", &T::failing_checks),
                     field("lastSnapshot", &T::last_snapshot)};
  }
};

// The messages entry must stay in this list even though the store streams that field: the
// streaming writer walks these fields and swaps in its own output where the member pointer
// matches. Without the entry no messages would be written.
template <>
struct Record<storage::PersistedConversationSession> {
  using T = storage::PersistedConversationSession;
  static constexpr std::string_view name = "PersistedConversationSession";
  static constexpr auto fields() {
    return FieldList{field("id", &T::id),
                     field("terminalTabId", &T::terminal_tab_id),
                     field("workspaceId", &T::workspace_id),
                     field("projectRoot", &T::project_root),
                     field("projectName", &T::project_name),
                     field("messages", &T::messages),
                     field("compactedSummaries", &T::compacted_summaries, use_default),
                     field("lastCompactedAt", &T::last_compacted_at),
                     field("createdAt", &T::created_at),
                     field("updatedAt", &T::updated_at)};
  }
};

// The store's writer follows this list too, replacing workspaces, terminalTabs and chatSessions by
// streamed rows and writing activeTerminalTabId from the value.
template <>
struct Record<storage::PersistedTerminalState> {
  using T = storage::PersistedTerminalState;
  static constexpr std::string_view name = "PersistedTerminalState";
  static constexpr auto fields() {
    return FieldList{field("workspaces", &T::workspaces), field("terminalTabs", &T::terminal_tabs),
                     field("activeTerminalTabId", &T::active_terminal_tab_id),
                     field("chatSessions", &T::chat_sessions)};
  }
};

// Both message lists appear in the JSON, one inside session and one beside it under messages.
template <>
struct Record<storage::MessageSessionSeed> {
  using T = storage::MessageSessionSeed;
  static constexpr std::string_view name = "MessageSessionSeed";
  static constexpr auto fields() {
    return FieldList{field("terminalTabId", &T::terminal_tab_id), field("session", &T::session),
                     field("messages", &T::messages)};
  }
};

template <>
struct Record<storage::MessageEventsAppendRequest> {
  using T = storage::MessageEventsAppendRequest;
  static constexpr std::string_view name = "MessageEventsAppendRequest";
  static constexpr auto fields() { return FieldList{field("seeds", &T::seeds)}; }
};

// contentFormat goes through the optional form of the word codec, since the member may be absent,
// with the words taken from the chat module's ContentFormats.
template <>
struct Record<storage::MessageStreamUpdateRequest> {
  using T = storage::MessageStreamUpdateRequest;
  static constexpr std::string_view name = "MessageStreamUpdateRequest";
  static constexpr auto fields() {
    return FieldList{field("terminalTabId", &T::terminal_tab_id),
                     field("messageId", &T::message_id),
                     field("rawContent", &T::raw_content),
                     field("content", &T::content),
                     field_as<OptionalWordCodec<chat::ContentFormats>>("contentFormat", &T::content_format),
                     field("blocks", &T::blocks),
                     field("promptTokens", &T::prompt_tokens),
                     field("completionTokens", &T::completion_tokens),
                     field("totalTokens", &T::total_tokens),
                     field("updatedAt", &T::updated_at)};
  }
};

// The offsets and their texts are separate keys and belong together in pairs: rawFrom with
// rawAppend, contentFrom with contentAppend.
template <>
struct Record<storage::MessageStreamAppendRequest> {
  using T = storage::MessageStreamAppendRequest;
  static constexpr std::string_view name = "MessageStreamAppendRequest";
  static constexpr auto fields() {
    return FieldList{field("terminalTabId", &T::terminal_tab_id),
                     field("messageId", &T::message_id),
                     field("rawFrom", &T::raw_from),
                     field("rawAppend", &T::raw_append),
                     field("contentFrom", &T::content_from),
                     field("contentAppend", &T::content_append),
                     field_as<OptionalWordCodec<chat::ContentFormats>>("contentFormat", &T::content_format),
                     field("keepBlocks", &T::keep_blocks),
                     field("blocks", &T::blocks),
                     field("promptTokens", &T::prompt_tokens),
                     field("completionTokens", &T::completion_tokens),
                     field("totalTokens", &T::total_tokens),
                     field("updatedAt", &T::updated_at)};
  }
};

template <>
struct Record<storage::MessageBlocksUpdateRequest> {
  using T = storage::MessageBlocksUpdateRequest;
  static constexpr std::string_view name = "MessageBlocksUpdateRequest";
  static constexpr auto fields() {
    return FieldList{field("messageId", &T::message_id), field("blocks", &T::blocks)};
  }
};

template <>
struct Record<storage::MessageDeleteRequest> {
  using T = storage::MessageDeleteRequest;
  static constexpr std::string_view name = "MessageDeleteRequest";
  static constexpr auto fields() {
    return FieldList{field("terminalTabId", &T::terminal_tab_id), field("messageId", &T::message_id)};
  }
};

// Shares its first six keys with the full stream update, so both describe a message's content in
// the same way.
template <>
struct Record<storage::MessageFinalizeRequest> {
  using T = storage::MessageFinalizeRequest;
  static constexpr std::string_view name = "MessageFinalizeRequest";
  static constexpr auto fields() {
    return FieldList{field("terminalTabId", &T::terminal_tab_id),
                     field("messageId", &T::message_id),
                     field("rawContent", &T::raw_content),
                     field("content", &T::content),
                     field_as<OptionalWordCodec<chat::ContentFormats>>("contentFormat", &T::content_format),
                     field("blocks", &T::blocks),
                     field("transportKind", &T::transport_kind),
                     field("transportSession", &T::transport_session),
                     field("exitCode", &T::exit_code),
                     field("durationMs", &T::duration_ms),
                     field("promptTokens", &T::prompt_tokens),
                     field("completionTokens", &T::completion_tokens),
                     field("totalTokens", &T::total_tokens),
                     field("updatedAt", &T::updated_at)};
  }
};

// limit has a codec of its own for an optional size, unlike the optional token counts of the
// message requests.
template <>
struct Record<storage::SemanticRecallRequest> {
  using T = storage::SemanticRecallRequest;
  static constexpr std::string_view name = "SemanticRecallRequest";
  static constexpr auto fields() {
    return FieldList{field("query", &T::query), field("terminalTabId", &T::terminal_tab_id),
                     field_as<OptionalUsizeCodec>("limit", &T::limit)};
  }
};

// The rank of a hit; a value that is not finite has no JSON number and is written as null.
struct RankCodec {
  // Both ways of reading are passed to the ordinary double codec; only writing and the declared
  // shape differ from it.
  static void read_text(TextReader& r, double& out) { Codec<double>::read_text(r, out); }
  static void read_value(const Json& v, double& out) { Codec<double>::read_value(v, out); }
  static void write(JsonWriter& w, double v);
  // Declares the number as nullable to agree with write, which may put null in its place. Change
  // the two together.
  static Json shape(ShapeBook&) { return Json{{"nullable", "f64"}}; }
};

// rank is the one field here with a special codec; the others use the codec of their member type.
template <>
struct Record<storage::SemanticRecallHit> {
  using T = storage::SemanticRecallHit;
  static constexpr std::string_view name = "SemanticRecallHit";
  static constexpr auto fields() {
    return FieldList{field("terminalTabId", &T::terminal_tab_id),
                     field("cliId", &T::cli_id),
                     field("messageId", &T::message_id),
                     field("chunkType", &T::chunk_type),
                     field("content", &T::content),
                     field("createdAt", &T::created_at),
                     field_as<RankCodec>("rank", &T::rank)};
  }
};

}  // namespace quarrow::records
