/*
 * Models one block of an assistant message as a variant over plain structs and ties each struct to
 * its JSON keys. The struct held in the variant is the block's kind; no separate tag field is kept
 * in memory, so kind and data can't disagree. The Codec specialization near the end sends text
 * reading to read_chat_message_block, and the Record specializations under it give the record kit
 * the key and member of each field. The variant, the kind names and the records describe the same
 * set of kinds and have to be changed together.
 */
#pragma once
// The typed blocks of an assistant message, tagged by "kind". Every block is
// written as an object with "kind" first and every key of its kind (absent
// values as null); it is read from an object (the tag anywhere) or from an
// array whose first element is the kind.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chat/chat_image_artifact.hpp"
#include "chat/content_format.hpp"
#include "platform/expected.hpp"
#include "records/record_kit.hpp"
#include "records/word_codec.hpp"

namespace quarrow::chat {

// A plain value type with no shared state. Adding a kind means a nested struct, a place in Value,
// a name at the same place in kChatMessageBlockKinds and a QUARROW_BLOCK_RECORD line; the readers
// and writers declared below also have to cope with it.
struct ChatMessageBlock {
  struct Text {
    std::string text;
    // An ordinary string in memory, so any text can be assigned here. The word list ContentFormats
    // comes in only through the field's codec in the Text record below, and a default-made Text
    // has an empty format.
    std::string format;
    bool operator==(const Text&) const = default;
  };
  struct Reasoning {
    std::string text;
    bool operator==(const Reasoning&) const = default;
  };
  struct Command {
    std::string label;
    std::string command;
    // An absent value and an empty string are different states for the optional fields of these
    // structs: the defaulted comparison treats nullopt and "" as unequal.
    std::optional<std::string> status;
    std::optional<std::string> cwd;
    // Zero is a real exit code, so test whether the optional is set, not whether its number is
    // nonzero; nullopt stands for no code at all.
    std::optional<std::int32_t> exit_code;
    std::optional<std::string> output;
    bool operator==(const Command&) const = default;
  };
  struct FileChange {
    std::string path;
    std::string diff;
    std::string change_type;
    // Optional, while path, diff and change_type are plain strings: those three can be empty but
    // never absent.
    std::optional<std::string> move_path;
    std::optional<std::string> status;
    bool operator==(const FileChange&) const = default;
  };
  struct Tool {
    std::string tool;
    std::optional<std::string> source;
    std::optional<std::string> status;
    std::optional<std::string> summary;
    bool operator==(const Tool&) const = default;
  };
  struct Subagent {
    std::string id;
    std::string label;
    std::string description;
    // A plain string here, unlike the optional status of Command, FileChange and Tool, so code
    // that handles status across kinds can't treat them alike.
    std::string status;
    std::optional<std::string> provider;
    std::optional<std::string> source_tool;
    bool operator==(const Subagent&) const = default;
  };
  struct ApprovalRequest {
    std::string request_id;
    std::string tool_name;
    std::optional<std::string> provider;
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<std::string> summary;
    std::optional<std::string> persistent_label;
    // Optional like the descriptive fields above it; only request_id and tool_name exist in every
    // approval block, so a reader has to cope with a request that carries no state.
    std::optional<std::string> state;
    bool operator==(const ApprovalRequest&) const = default;
  };
  struct OrchestrationPlan {
    std::string title;
    std::string goal;
    std::optional<std::string> summary;
    std::optional<std::string> status;
    bool operator==(const OrchestrationPlan&) const = default;
  };
  struct OrchestrationStep {
    std::string step_id;
    std::string owner;
    std::string title;
    std::optional<std::string> summary;
    std::optional<std::string> result;
    std::optional<std::string> status;
    bool operator==(const OrchestrationStep&) const = default;
  };
  struct AutoRoute {
    std::string target_cli;
    std::string title;
    std::string reason;
    std::optional<std::string> mode_hint;
    std::optional<std::string> state;
    bool operator==(const AutoRoute&) const = default;
  };
  struct CodexGoal {
    std::string status;
    std::optional<std::string> objective;
    std::optional<std::string> message;
    // The three counters are 64 bits wide and optional one by one: elapsed time can be known while
    // token_budget is absent, and an absent budget is not a budget of 0.
    std::optional<std::int64_t> elapsed_seconds;
    std::optional<std::int64_t> tokens_used;
    std::optional<std::int64_t> token_budget;
    bool operator==(const CodexGoal&) const = default;
  };
  struct Plan {
    std::string text;
    bool operator==(const Plan&) const = default;
  };
  struct Status {
    std::string level;
    std::string text;
    bool operator==(const Status&) const = default;
  };
  struct Image {
    // The artifact is nested rather than flattened, so in JSON its own keys sit one level down,
    // under "artifact".
    ChatImageArtifact artifact;
    bool operator==(const Image&) const = default;
  };

  // Alternatives in the order of the kind names below.
  using Value = std::variant<Text, Reasoning, Command, FileChange, Tool, Subagent, ApprovalRequest,
                             OrchestrationPlan, OrchestrationStep, AutoRoute, CodexGoal, Plan, Status, Image>;
  // The index of the active alternative pairs with kChatMessageBlockKinds: a FileChange has index
  // 3, and entry 3 there is "fileChange". Reordering one list alone would give blocks the wrong
  // kind.
  Value value;

  // Yields a Text block with empty strings, because a variant starts with its first alternative.
  // Moving Text from the front of Value would change what a fresh block is.
  ChatMessageBlock() = default;
  // Not explicit, so a Command or Status can be passed where a block is expected. The condition
  // leaves ChatMessageBlock itself out; otherwise copying a non-const block would prefer this
  // template to the copy constructor and try to build the variant from a whole block.
  template <class V, class = std::enable_if_t<!std::is_same_v<std::decay_t<V>, ChatMessageBlock>>>
  ChatMessageBlock(V&& v) : value(std::forward<V>(v)) {}

  // Gives nullptr when the block holds another kind, so the result has to be tested before use.
  // The pointer leads into this block and is no longer valid once value takes another alternative
  // or the block is destroyed.
  template <class V>
  const V* get_if() const {
    return std::get_if<V>(&value);
  }
  // The mutable form allows fields to be edited in place; it can't change the kind, which takes an
  // assignment to value.
  template <class V>
  V* get_if() {
    return std::get_if<V>(&value);
  }
  // Compares the kind first and then the fields, so Reasoning{"a"} and Plan{"a"} differ although
  // both hold nothing but the same text.
  bool operator==(const ChatMessageBlock&) const = default;
};

// The length is written out and not derived from Value. With fewer than 14 names the array would
// still compile and end in empty strings, so compare it with the variant after each change.
inline constexpr std::array<std::string_view, 14> kChatMessageBlockKinds = {"text",
                                                                            "reasoning",
                                                                            "command",
                                                                            "fileChange",
                                                                            "tool",
                                                                            "subagent",
                                                                            "approvalRequest",
                                                                            "orchestrationPlan",
                                                                            "orchestrationStep",
                                                                            "autoRoute",
                                                                            "codexGoal",
                                                                            "plan",
                                                                            "status",
                                                                            "image"};

// The value of "kind" for the block.
std::string_view chat_message_block_kind(const ChatMessageBlock& block);

// Appends the block as compact JSON (object form).
void write_chat_message_block(std::string& out, const ChatMessageBlock& block);
// One block from the text reader's current position (object or array form).
void read_chat_message_block(records::TextReader& reader, ChatMessageBlock& out);
// One block from an already parsed value (object or array form).
Expected<ChatMessageBlock> chat_message_block_from_content(const records::Json& value);

// Block lists: "[" blocks "," ... "]" without white space.
std::string serialize_chat_message_block_list(const std::vector<ChatMessageBlock>& blocks);
// Starts from a value that is already parsed, while the function after it starts from JSON text;
// both hand a failure back inside Expected, so check the result before using the vector.
Expected<std::vector<ChatMessageBlock>> deserialize_chat_message_block_list_seq(const records::Json& value);
Expected<std::vector<ChatMessageBlock>> deserialize_chat_message_block_list_from_json_text(
    std::string_view text);

// The paragraph a block of the orchestration, route, goal, status and image
// kinds becomes when a turn is flattened to text; none for the other kinds
// and for a status block whose text is blank.
std::optional<std::string> chat_message_block_plain_text(const ChatMessageBlock& block);

// The label under which a goal status word is shown ("Budget limited", ...;
// "Unknown" for a word outside the list).
std::string_view codex_goal_status_label(std::string_view status);

// A goal block from the CLI's goal record (a JSON object).
ChatMessageBlock::CodexGoal codex_goal_block_from_record(const records::Json& goal);
// A goal block from a progress or outcome message of the /goal command.
ChatMessageBlock::CodexGoal codex_goal_block_from_message(std::string message);

}  // namespace quarrow::chat

namespace quarrow::records {

// Lets the kit handle a block wherever a record has one as a field, as RunningTurn does with its
// list. A block needs its own codec because its set of keys depends on the kind and no single
// field list fits it.
template <>
struct Codec<chat::ChatMessageBlock> {
  static void read_text(TextReader& r, chat::ChatMessageBlock& out) { chat::read_chat_message_block(r, out); }
  static void read_value(const Json& v, chat::ChatMessageBlock& out);
  static void write(JsonWriter& w, const chat::ChatMessageBlock& b);
  static Json shape(ShapeBook& book);
};

// The field arguments are pasted into fields(), where T already names the struct, which is why the
// uses below can write &T::text. The list is variadic because it contains commas, and #Variant
// turns the name into text: Plan gives "variant ChatMessageBlock::Plan".
#define QUARROW_BLOCK_RECORD(Variant, ...)                                          \
  template <>                                                                       \
  struct Record<chat::ChatMessageBlock::Variant> {                                  \
    using T = chat::ChatMessageBlock::Variant;                                      \
    static constexpr std::string_view name = "variant ChatMessageBlock::" #Variant; \
    static constexpr auto fields() { return FieldList{__VA_ARGS__}; }               \
  };

// The quoted strings are the JSON keys and are independent of the C++ names: exit_code travels as
// "exitCode". Renaming a member is harmless to stored or sent data, while changing a quoted key
// alters the format.
QUARROW_BLOCK_RECORD(Text, field("text", &T::text),
                     field_as<WordCodec<chat::ContentFormats>>("format", &T::format))
QUARROW_BLOCK_RECORD(Reasoning, field("text", &T::text))
QUARROW_BLOCK_RECORD(Command, field("label", &T::label), field("command", &T::command),
                     field("status", &T::status), field("cwd", &T::cwd), field("exitCode", &T::exit_code),
                     field("output", &T::output))
QUARROW_BLOCK_RECORD(FileChange, field("path", &T::path), field("diff", &T::diff),
                     field("changeType", &T::change_type), field("movePath", &T::move_path),
                     field("status", &T::status))
QUARROW_BLOCK_RECORD(Tool, field("tool", &T::tool), field("source", &T::source), field("status", &T::status),
                     field("summary", &T::summary))
QUARROW_BLOCK_RECORD(Subagent, field("id", &T::id), field("label", &T::label),
                     field("description", &T::description), field("status", &T::status),
                     field("provider", &T::provider), field("sourceTool", &T::source_tool))
QUARROW_BLOCK_RECORD(ApprovalRequest, field("requestId", &T::request_id), field("toolName", &T::tool_name),
                     field("provider", &T::provider), field("title", &T::title),
                     field("description", &T::description), field("summary", &T::summary),
                     field("persistentLabel", &T::persistent_label), field("state", &T::state))
QUARROW_BLOCK_RECORD(OrchestrationPlan, field("title", &T::title), field("goal", &T::goal),
                     field("summary", &T::summary), field("status", &T::status))
QUARROW_BLOCK_RECORD(OrchestrationStep, field("stepId", &T::step_id), field("owner", &T::owner),
                     field("title", &T::title), field("summary", &T::summary), field("result", &T::result),
                     field("status", &T::status))
QUARROW_BLOCK_RECORD(AutoRoute, field("targetCli", &T::target_cli), field("title", &T::title),
                     field("reason", &T::reason), field("modeHint", &T::mode_hint), field("state", &T::state))
QUARROW_BLOCK_RECORD(CodexGoal, field("status", &T::status), field("objective", &T::objective),
                     field("message", &T::message), field("elapsedSeconds", &T::elapsed_seconds),
                     field("tokensUsed", &T::tokens_used), field("tokenBudget", &T::token_budget))
QUARROW_BLOCK_RECORD(Plan, field("text", &T::text))
QUARROW_BLOCK_RECORD(Status, field("level", &T::level), field("text", &T::text))
QUARROW_BLOCK_RECORD(Image, field("artifact", &T::artifact))

#undef QUARROW_BLOCK_RECORD

}  // namespace quarrow::records
