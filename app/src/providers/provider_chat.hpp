#pragma once
// One conversation sent to a provider's streaming endpoint (OpenAI-compatible
// chat completions, Anthropic messages, Gemini streamGenerateContent), its
// server-sent events read as they arrive, and the finished assistant message.

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "chat/image_attachments.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "providers/api_chat_records.hpp"
#include "records/json_text.hpp"
#include "records/settings_records.hpp"
#include "runtimes/token_usage.hpp"

namespace quarrow::providers {

inline constexpr const char* kEmptyProviderReply = "Provider returned an empty response.";
inline constexpr const char* kChatStopped = "The reply was stopped before any text came.";
inline constexpr int kAnthropicMaxTokens = 4096;

// Checks the provider and the model, then asks the kind the selection names.
// Events go to `app` when the request has a stream id.
Expected<ApiChatReplyMessage> stream_provider_chat(EventSink* app,
                                                   const records::ModelProviderConfig& provider,
                                                   const ApiChatRequest& request);
// The same with the client's wait limit given. Once `stop` is set the reply
// ends within a fraction of a second with the text that came so far, or fails
// with kChatStopped when none came.
Expected<ApiChatReplyMessage> stream_provider_chat_within(EventSink* app,
                                                          const records::ModelProviderConfig& provider,
                                                          const ApiChatRequest& request,
                                                          std::chrono::milliseconds wait,
                                                          const std::atomic<bool>* stop = nullptr);

// The request bodies; an image that cannot be loaded or sent fails them.
Expected<records::Json> build_openai_chat_body(const ApiChatRequest& request);
Expected<records::Json> build_anthropic_chat_body(const ApiChatRequest& request);
Expected<records::Json> build_gemini_chat_body(const ApiChatRequest& request);

// The trimmed, non-empty texts of the "system" messages, and them joined by a blank line.
std::vector<std::string> collect_system_message_texts(const std::vector<ApiChatMessage>& messages);
std::optional<std::string> join_system_messages(const std::vector<ApiChatMessage>& messages);
// The attachments of kind "image", in order.
std::vector<chat::ApiChatAttachment> collect_image_attachments(
    const std::optional<std::vector<chat::ApiChatAttachment>>& attachments);

ApiChatGenerationMeta build_generation_meta(const records::ModelProviderConfig& provider,
                                            const ApiChatSelection& selection, std::string requested_at,
                                            std::string completed_at);
ApiChatReplyMessage build_api_chat_reply_message(std::string message_id, std::string_view final_text,
                                                 ApiChatGenerationMeta meta, std::uint64_t duration_ms,
                                                 const runtimes::TokenUsage& usage);

}  // namespace quarrow::providers
