/*
 * Holds the plain data of a direct provider chat and, for each type, a Record specialisation that
 * ties its members to the camelCase keys the page uses. A request carries a selection and
 * messages; the outcome goes back as a reply with the same kind of selection, and streamed pieces
 * go out as events. The structs and their field lists are separate, so a new member has no key
 * until it is also named in fields().
 */
#pragma once
// The records of the direct chat with a provider: the request the page sends
// (read only), the finished reply and the "api-chat-stream" event (written
// only, an absent optional key left out of the object).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "chat/chat_message_block.hpp"
#include "chat/content_format.hpp"
#include "chat/image_attachments.hpp"
#include "records/model_service_type.hpp"
#include "records/page_event.hpp"
#include "records/record_kit.hpp"
#include "records/word_codec.hpp"

namespace quarrow::providers {

// Names one model by three strings. The request and the reply both hold one, and
// send_api_chat_message_within copies it from the first to the second unchanged.
struct ApiChatSelection {
  std::string service_type;
  std::string provider_id;
  std::string model_id;
  bool operator==(const ApiChatSelection&) const = default;
};

struct ApiChatMessage {
  std::string id;
  std::string role;
  std::string content;
  std::string timestamp;
  // Three states: unset, false and true. The defaulted comparison treats unset and false as
  // different.
  std::optional<bool> error;
  std::optional<std::vector<chat::ApiChatAttachment>> attachments;
  bool operator==(const ApiChatMessage&) const = default;
};

struct ApiChatRequest {
  ApiChatSelection selection;
  std::vector<ApiChatMessage> messages;
  // The id under which a RunningChat lists itself for stopping; when it is unset, no stop command
  // can reach the chat.
  std::optional<std::string> stream_id;
  bool operator==(const ApiChatRequest&) const = default;
};

// Tells which provider and model made a reply. The three ids are always written, while the names
// and times may be unset and then have no key.
struct ApiChatGenerationMeta {
  std::string service_type;
  std::string provider_id;
  std::string model_id;
  std::optional<std::string> provider_name;
  std::optional<std::string> model_label;
  std::optional<std::string> requested_at;
  std::optional<std::string> completed_at;
  bool operator==(const ApiChatGenerationMeta&) const = default;
};

struct ApiChatReplyMessage {
  std::string id;
  std::string role;
  // Required here, while the stream event has a member of the same name that is optional.
  std::string content;
  std::string timestamp;
  std::optional<bool> error;
  std::optional<ApiChatGenerationMeta> generation_meta;
  std::optional<std::string> raw_content;
  std::optional<std::string> content_format;
  std::optional<std::vector<chat::ChatMessageBlock>> blocks;
  std::optional<std::uint64_t> duration_ms;
  // An unset count and a count of 0 differ on the page: the first has no key, the second is
  // written as 0.
  std::optional<std::uint64_t> prompt_tokens;
  std::optional<std::uint64_t> completion_tokens;
  std::optional<std::uint64_t> total_tokens;
  bool operator==(const ApiChatReplyMessage&) const = default;
};

struct ApiChatReply {
  ApiChatSelection selection;
  ApiChatReplyMessage message;
  bool operator==(const ApiChatReply&) const = default;
};

// One "api-chat-stream" event. While the reply streams each event carries only
// what came (`chunk`, reasoning when `reasoning` is set) and the counts so far,
// so the page joins them and the bytes sent grow with the reply, not with its
// square; the last one (`done`) carries the whole reply, split.
struct ApiChatStreamEvent {
  std::string stream_id;
  std::string message_id;
  // Not optional, so its key is written in every event, even when the text is empty. A reply
  // "Hello" may come as "Hel" and then "lo", which the page joins in order.
  std::string chunk;
  // Written in every event too, false included, so the page can test it without first checking
  // that the key is there.
  bool done = false;
  std::optional<bool> reasoning;
  std::optional<std::string> raw_content;
  std::optional<std::string> content;
  std::optional<std::string> content_format;
  std::optional<std::vector<chat::ChatMessageBlock>> blocks;
  std::optional<std::uint64_t> duration_ms;
  std::optional<std::uint64_t> prompt_tokens;
  std::optional<std::uint64_t> completion_tokens;
  std::optional<std::uint64_t> total_tokens;
};

// Ties the event's name to its payload type through the template argument.
inline constexpr records::PageEvent<ApiChatStreamEvent> kApiChatStreamEvent{"api-chat-stream"};

}  // namespace quarrow::providers

namespace quarrow::records {

// Explicit specialisations must be declared before anything instantiates them, so these stay in
// the header with their types, and inner records come before the ones that hold them: selection
// and message before request.
template <>
struct Record<providers::ApiChatSelection> {
  using T = providers::ApiChatSelection;
  static constexpr std::string_view name = "ApiChatSelection";
  static constexpr auto fields() {
    // The service type is a plain string in the struct but goes through the ModelServiceTypes
    // codec, unlike the two ids.
    return FieldList{field_as<WordCodec<ModelServiceTypes>>("serviceType", &T::service_type),
                     field("providerId", &T::provider_id), field("modelId", &T::model_id)};
  }
};

template <>
struct Record<providers::ApiChatMessage> {
  using T = providers::ApiChatMessage;
  static constexpr std::string_view name = "ApiChatMessage";
  static constexpr auto fields() {
    return FieldList{field("id", &T::id),
                     field("role", &T::role),
                     field("content", &T::content),
                     field("timestamp", &T::timestamp),
                     field("error", &T::error, use_default),
                     field("attachments", &T::attachments, use_default)};
  }
};

template <>
struct Record<providers::ApiChatRequest> {
  using T = providers::ApiChatRequest;
  static constexpr std::string_view name = "ApiChatRequest";
  static constexpr auto fields() {
    return FieldList{field("selection", &T::selection), field("messages", &T::messages),
                     field("streamId", &T::stream_id, use_default)};
  }
};

template <>
struct Record<providers::ApiChatGenerationMeta> {
  using T = providers::ApiChatGenerationMeta;
  static constexpr std::string_view name = "ApiChatGenerationMeta";
  static constexpr auto fields() {
    return FieldList{field_as<WordCodec<ModelServiceTypes>>("serviceType", &T::service_type),
                     field("providerId", &T::provider_id),
                     field("modelId", &T::model_id),
                     field("providerName", &T::provider_name).omit_when_absent(),
                     field("modelLabel", &T::model_label).omit_when_absent(),
                     field("requestedAt", &T::requested_at).omit_when_absent(),
                     field("completedAt", &T::completed_at).omit_when_absent()};
  }
};

// The keys the reply message and the stream event both end with.
template <class T>
constexpr auto api_chat_reply_closing_fields() {
  // Works for a type that has six members of exactly these names; renaming one in only one of the
  // two structs stops the build here.
  return FieldList{field_as<OptionalWordCodec<chat::ContentFormats>>("contentFormat", &T::content_format)
                       .omit_when_absent(),
                   field("blocks", &T::blocks).omit_when_absent(),
                   field("durationMs", &T::duration_ms).omit_when_absent(),
                   field("promptTokens", &T::prompt_tokens).omit_when_absent(),
                   field("completionTokens", &T::completion_tokens).omit_when_absent(),
                   field("totalTokens", &T::total_tokens).omit_when_absent()};
}

template <>
struct Record<providers::ApiChatReplyMessage> {
  using T = providers::ApiChatReplyMessage;
  static constexpr std::string_view name = "ApiChatReplyMessage";
  static constexpr auto fields() {
    // The message's own keys come first and the shared ones after them, so a key belongs in one of
    // the two lists, not both.
    return concat_fields(
        FieldList{field("id", &T::id), field("role", &T::role), field("content", &T::content),
                  field("timestamp", &T::timestamp), field("error", &T::error).omit_when_absent(),
                  field("generationMeta", &T::generation_meta).omit_when_absent(),
                  field("rawContent", &T::raw_content).omit_when_absent()},
        api_chat_reply_closing_fields<T>());
  }
};

template <>
struct Record<providers::ApiChatReply> {
  using T = providers::ApiChatReply;
  static constexpr std::string_view name = "ApiChatReply";
  static constexpr auto fields() {
    return FieldList{field("selection", &T::selection), field("message", &T::message)};
  }
};

template <>
struct Record<providers::ApiChatStreamEvent> {
  using T = providers::ApiChatStreamEvent;
  static constexpr std::string_view name = "ApiChatStreamEvent";
  static constexpr auto fields() {
    // The first four fields are written each time and the others vanish when unset, so a plain
    // piece of text costs four keys plus any counts that are set.
    return concat_fields(FieldList{field("streamId", &T::stream_id), field("messageId", &T::message_id),
                                   field("chunk", &T::chunk), field("done", &T::done),
                                   field("reasoning", &T::reasoning).omit_when_absent(),
                                   field("rawContent", &T::raw_content).omit_when_absent(),
                                   field("content", &T::content).omit_when_absent()},
                         api_chat_reply_closing_fields<T>());
  }
};

}  // namespace quarrow::records
