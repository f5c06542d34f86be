#pragma once
// The records with which the page starts and steers chat turns, and the two
// results written back (interrupt, approval answer), with the words their
// commands accept.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_message_block.hpp"
#include "platform/expected.hpp"
#include "records/record_kit.hpp"
#include "records/transport_session.hpp"
#include "records/word_codec.hpp"

namespace quarrow::chat {

struct ChatContextTurn {
  std::string cli_id;
  std::string user_prompt;
  std::string assistant_reply;
  std::string timestamp;
  bool operator==(const ChatContextTurn&) const = default;
};

struct ChatPromptRequest {
  std::string cli_id;
  std::string terminal_tab_id;
  std::string workspace_id;
  std::string assistant_message_id;
  std::string prompt;
  std::string project_root;
  std::string project_name;
  std::vector<ChatContextTurn> recent_turns;
  bool write_mode = false;
  bool plan_mode = false;
  bool fast_mode = false;
  std::optional<std::string> effort_level;
  std::optional<std::string> model_override;
  std::optional<std::string> permission_override;
  std::optional<std::vector<std::string>> image_attachments;
  std::optional<records::AgentTransportSession> transport_session;
};

struct AgentPromptRequest {
  std::string agent_id;
  std::string prompt;
};

struct ToolApprovalModes {
  static constexpr std::string_view name = "ToolApprovalMode";
  static constexpr std::array<std::string_view, 2> words{"manual", "auto"};
};

struct TabToolApprovalModeRequest {
  std::string terminal_tab_id;
  std::string mode;  // refused by parse_tool_approval_mode unless one of ToolApprovalModes
};

// Read from "request_id" or, as the page sends it, "requestId"; both at once
// is a repeated field.
struct ClaudeApprovalResponseRequest {
  std::string request_id;
  std::string decision;
};

struct AcpCommand {
  std::string kind;
  std::vector<std::string> args;
  std::string raw_input;
};

struct InterruptStatuses {
  static constexpr std::string_view name = "InterruptStatus";
  static constexpr std::array<std::string_view, 3> words{"accepted", "notRunning", "failed"};
};

struct InterruptChatTurnResult {
  std::string status;  // one of InterruptStatuses
  bool accepted = false;
  bool pending = false;
  std::optional<std::string> message;  // left out when absent

  static InterruptChatTurnResult not_running() { return {"notRunning", false, false, std::nullopt}; }
  static InterruptChatTurnResult accepted_now(bool pending) {
    return {"accepted", true, pending, std::nullopt};
  }
  static InterruptChatTurnResult failed(std::string message) {
    return {"failed", false, false, std::move(message)};
  }
};

struct AssistantApprovalResult {
  bool applied = false;
};

// A turn the native side still runs, as far as it has streamed: a page that
// opens during it shows `text` and `blocks` and takes the stream events
// numbered above `seq`.
struct RunningTurn {
  std::string terminal_tab_id;
  std::string message_id;
  std::string cli_id;
  std::string text;
  std::optional<std::vector<ChatMessageBlock>> blocks;
  std::uint64_t seq = 0;
};

// ---- vocabularies ----

enum class ApprovalDecision { AllowOnce, AllowAlways, Deny };
// Exact words; anything else fails with "Unknown approval decision.".
Expected<ApprovalDecision> parse_approval_decision(std::string_view decision);

enum class ToolApprovalMode { Auto, Manual };
// Exact words; anything else fails with "Unknown tool approval mode.".
Expected<ToolApprovalMode> parse_tool_approval_mode(std::string_view mode);

// The turn may change files only with write mode on and plan mode off.
inline bool turn_may_write(const ChatPromptRequest& request) {
  return request.write_mode && !request.plan_mode;
}

// The sandbox, permission or approval mode word the CLI runs the turn with.
std::string cli_mode_for_turn(std::string_view cli_id, bool may_write,
                              const std::optional<std::string>& permission_override,
                              const std::optional<records::AgentTransportSession>& session);

}  // namespace quarrow::chat

namespace quarrow::chat::detail {
// The field layout of the approval answer, read by the kit; the public record
// adds the second key name on top.
struct ClaudeApprovalResponseFields : ClaudeApprovalResponseRequest {};
}  // namespace quarrow::chat::detail

namespace quarrow::records {

template <>
struct Record<chat::ChatContextTurn> {
  using T = chat::ChatContextTurn;
  static constexpr std::string_view name = "ChatContextTurn";
  static constexpr auto fields() {
    return FieldList{field("cliId", &T::cli_id), field("userPrompt", &T::user_prompt),
                     field("assistantReply", &T::assistant_reply), field("timestamp", &T::timestamp)};
  }
};

template <>
struct Record<chat::ChatPromptRequest> {
  using T = chat::ChatPromptRequest;
  static constexpr std::string_view name = "ChatPromptRequest";
  static constexpr auto fields() {
    return FieldList{field("cliId", &T::cli_id),
                     field("terminalTabId", &T::terminal_tab_id),
                     field("workspaceId", &T::workspace_id),
                     field("assistantMessageId", &T::assistant_message_id),
                     field("prompt", &T::prompt),
                     field("projectRoot", &T::project_root),
                     field("projectName", &T::project_name),
                     field("recentTurns", &T::recent_turns, use_default),
                     field("writeMode", &T::write_mode),
                     field("planMode", &T::plan_mode),
                     field("fastMode", &T::fast_mode),
                     field("effortLevel", &T::effort_level),
                     field("modelOverride", &T::model_override),
                     field("permissionOverride", &T::permission_override),
                     field("imageAttachments", &T::image_attachments, use_default),
                     field("transportSession", &T::transport_session)};
  }
};

template <>
struct Record<chat::AgentPromptRequest> {
  using T = chat::AgentPromptRequest;
  static constexpr std::string_view name = "AgentPromptRequest";
  static constexpr auto fields() {
    return FieldList{field("agentId", &T::agent_id), field("prompt", &T::prompt)};
  }
};

template <>
struct Record<chat::TabToolApprovalModeRequest> {
  using T = chat::TabToolApprovalModeRequest;
  static constexpr std::string_view name = "TabToolApprovalModeRequest";
  static constexpr auto fields() {
    return FieldList{field("terminalTabId", &T::terminal_tab_id),
                     field_as<WordCodec<chat::ToolApprovalModes>>("mode", &T::mode)};
  }
};

template <>
struct Record<chat::detail::ClaudeApprovalResponseFields> {
  using T = chat::ClaudeApprovalResponseRequest;
  static constexpr std::string_view name = "ClaudeApprovalResponseRequest";
  static constexpr auto fields() {
    return FieldList{field("request_id", &T::request_id), field("decision", &T::decision)};
  }
};

template <>
struct Codec<chat::ClaudeApprovalResponseRequest> {
  static constexpr std::string_view record_name = Record<chat::detail::ClaudeApprovalResponseFields>::name;
  static void read_text(TextReader& r, chat::ClaudeApprovalResponseRequest& out);
  static void read_value(const Json& v, chat::ClaudeApprovalResponseRequest& out);
  static void write(JsonWriter& w, const chat::ClaudeApprovalResponseRequest& v);
  // The page's form: the id under "requestId".
  static Json shape(ShapeBook& book);
};

template <>
struct Record<chat::AcpCommand> {
  using T = chat::AcpCommand;
  static constexpr std::string_view name = "AcpCommand";
  static constexpr auto fields() {
    return FieldList{field("kind", &T::kind), field("args", &T::args), field("rawInput", &T::raw_input)};
  }
};

template <>
struct Record<chat::InterruptChatTurnResult> {
  using T = chat::InterruptChatTurnResult;
  static constexpr std::string_view name = "InterruptChatTurnResult";
  static constexpr auto fields() {
    return FieldList{field_as<WordCodec<chat::InterruptStatuses>>("status", &T::status),
                     field("accepted", &T::accepted), field("pending", &T::pending),
                     field("message", &T::message).omit_when_absent()};
  }
};

template <>
struct Record<chat::RunningTurn> {
  using T = chat::RunningTurn;
  static constexpr std::string_view name = "RunningTurn";
  static constexpr auto fields() {
    return FieldList{field("terminalTabId", &T::terminal_tab_id),
                     field("messageId", &T::message_id),
                     field("cliId", &T::cli_id),
                     field("text", &T::text),
                     field("blocks", &T::blocks),
                     field("seq", &T::seq)};
  }
};

template <>
struct Record<chat::AssistantApprovalResult> {
  using T = chat::AssistantApprovalResult;
  static constexpr std::string_view name = "AssistantApprovalResult";
  static constexpr auto fields() { return FieldList{field("applied", &T::applied)}; }
};

}  // namespace quarrow::records
