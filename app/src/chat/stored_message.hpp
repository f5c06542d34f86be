/*
 * Defines the stored shape of a chat message, its attachments and a context boundary with its
 * working memory snapshot, as plain structs without behaviour. Each struct has a Record
 * specialization further down that pairs its members with JSON keys, and the word lists at the top
 * are attached there to the fields they restrict. The same records travel inside RecordedTurnEnd
 * on a turn's final stream event, so a changed key alters both the stored form and what a page
 * receives.
 */
#pragma once
// A chat message as the store keeps it and the page shows it, with its
// attachments, and the context boundary a tab keeps per CLI: declared here so
// that a turn's recorded end can travel in its stream event.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_message_block.hpp"
#include "chat/content_format.hpp"
#include "records/record_kit.hpp"
#include "records/settings_records.hpp"
#include "records/word_codec.hpp"

namespace quarrow::chat {

using records::SelectedCustomAgent;

// The words of the stored records' fields that only ever hold one of a few.
struct ChatRoles {
  // The member that holds a role is a plain string, so the compiler does not check it against this
  // list. A new role has to be added here as well as where it is assigned.
  static constexpr std::string_view name = "ChatRole";
  static constexpr std::array<std::string_view, 3> words{"user", "assistant", "system"};
  // What a stored message whose role was lost most likely was.
  static constexpr std::string_view fallback = "assistant";
};

// Unlike ChatRoles, this list names no fallback word, and neither does BuildStatuses.
struct AttachmentKinds {
  static constexpr std::string_view name = "AttachmentKind";
  static constexpr std::array<std::string_view, 2> words{"image", "fileReference"};
};

struct BuildStatuses {
  static constexpr std::string_view name = "BuildStatus";
  static constexpr std::array<std::string_view, 3> words{"unknown", "passing", "failing"};
};

// Has the same six fields and keys as ApiChatAttachment, but here `kind` is tied to the
// AttachmentKinds words while there it is free text. A field added to one is not carried to the
// other by itself.
struct PersistedChatAttachment {
  std::string id;
  std::string kind;
  std::string file_name;
  std::optional<std::string> media_type;
  std::string source;
  std::optional<std::string> display_path;
};

// None of these members is optional: a missing snapshot is expressed by the optional in
// PersistedCliContextBoundary, not by a half-filled one. A default-constructed snapshot has an
// empty build status, which is not among the BuildStatuses words, so whoever makes one has to set
// it.
struct PersistedWorkingMemorySnapshot {
  std::vector<std::string> modified_files;
  std::vector<std::string> active_errors;
  std::vector<std::string> recent_commands;
  std::string build_status;
  std::vector<std::string> key_decisions;
  std::vector<std::string> contributing_clis;
  std::string updated_at;
};

// Every part can be absent on its own, so test each before use; having a last seen message does
// not imply a summary version or a snapshot.
struct PersistedCliContextBoundary {
  std::optional<std::string> last_seen_message_id;
  std::optional<std::string> last_seen_at;
  std::optional<std::int64_t> last_compacted_summary_version;
  std::optional<PersistedWorkingMemorySnapshot> working_memory_snapshot;
};

struct PersistedChatMessage {
  std::string id;
  std::string role;
  std::optional<std::string> cli_id;
  std::optional<SelectedCustomAgent> selected_agent;
  std::optional<std::string> automation_run_id;
  std::optional<std::string> workflow_run_id;
  std::optional<std::string> workflow_node_id;
  std::string timestamp;
  std::string content;
  std::optional<std::string> raw_content;
  std::optional<std::string> content_format;
  std::optional<std::string> transport_kind;
  // An absent list and an empty one are different values here, whereas `attachments` below has no
  // absent state and is simply empty when there are none.
  std::optional<std::vector<ChatMessageBlock>> blocks;
  std::vector<PersistedChatAttachment> attachments;
  bool is_streaming = false;
  std::optional<std::uint64_t> duration_ms;
  // Optional so that a missing exit code cannot be mistaken for 0.
  std::optional<std::int32_t> exit_code;
  std::optional<std::uint64_t> prompt_tokens;
  std::optional<std::uint64_t> completion_tokens;
  std::optional<std::uint64_t> total_tokens;
};

}  // namespace quarrow::chat

namespace quarrow::records {

// The specializations stand in the namespace of the primary template and must be seen before
// anything uses Record for these types, so they belong in this header beside the structs.
template <>
struct Record<chat::PersistedChatAttachment> {
  using T = chat::PersistedChatAttachment;
  static constexpr std::string_view name = "PersistedChatAttachment";
  static constexpr auto fields() {
    return FieldList{field("id", &T::id),
                     field_as<WordCodec<chat::AttachmentKinds>>("kind", &T::kind),
                     field("fileName", &T::file_name),
                     field("mediaType", &T::media_type, use_default),
                     field("source", &T::source),
                     field("displayPath", &T::display_path, use_default)};
  }
};

template <>
struct Record<chat::PersistedWorkingMemorySnapshot> {
  using T = chat::PersistedWorkingMemorySnapshot;
  static constexpr std::string_view name = "PersistedWorkingMemorySnapshot";
  static constexpr auto fields() {
    return FieldList{field("modifiedFiles", &T::modified_files),
                     field("activeErrors", &T::active_errors),
                     field("recentCommands", &T::recent_commands),
                     field_as<WordCodec<chat::BuildStatuses>>("buildStatus", &T::build_status),
                     field("keyDecisions", &T::key_decisions),
                     field("contributingClis", &T::contributing_clis),
                     field("updatedAt", &T::updated_at)};
  }
};

template <>
struct Record<chat::PersistedCliContextBoundary> {
  using T = chat::PersistedCliContextBoundary;
  static constexpr std::string_view name = "PersistedCliContextBoundary";
  static constexpr auto fields() {
    // The snapshot is the one field marked use_default, although all four members are optional.
    return FieldList{field("lastSeenMessageId", &T::last_seen_message_id),
                     field("lastSeenAt", &T::last_seen_at),
                     field("lastCompactedSummaryVersion", &T::last_compacted_summary_version),
                     field("workingMemorySnapshot", &T::working_memory_snapshot, use_default)};
  }
};

template <>
struct Record<chat::PersistedChatMessage> {
  using T = chat::PersistedChatMessage;
  static constexpr std::string_view name = "PersistedChatMessage";
  static constexpr auto fields() {
    // The keys are string literals, so renaming a member leaves stored data alone while editing a
    // key does not. The use_default mark is chosen separately from std::optional: `cliId` and
    // `blocks` are optional without it, and `attachments` is a plain vector with it.
    return FieldList{field("id", &T::id),
                     field_as<WordCodec<chat::ChatRoles>>("role", &T::role),
                     field("cliId", &T::cli_id),
                     field("selectedAgent", &T::selected_agent, use_default),
                     field("automationRunId", &T::automation_run_id, use_default),
                     field("workflowRunId", &T::workflow_run_id, use_default),
                     field("workflowNodeId", &T::workflow_node_id, use_default),
                     field("timestamp", &T::timestamp),
                     field("content", &T::content),
                     field("rawContent", &T::raw_content),
                     field_as<OptionalWordCodec<chat::ContentFormats>>("contentFormat", &T::content_format),
                     field("transportKind", &T::transport_kind),
                     field("blocks", &T::blocks),
                     field("attachments", &T::attachments, use_default),
                     field("isStreaming", &T::is_streaming),
                     field("durationMs", &T::duration_ms),
                     field("exitCode", &T::exit_code),
                     field("promptTokens", &T::prompt_tokens, use_default),
                     field("completionTokens", &T::completion_tokens, use_default),
                     field("totalTokens", &T::total_tokens, use_default)};
  }
};

}  // namespace quarrow::records
