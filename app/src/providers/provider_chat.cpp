/*
 * Turns a conversation into one streaming request and the events that come back into one finished
 * assistant message. The entry point checks the settings, picks one of three kinds from the
 * service type and hands over to a procedure the kinds share. That procedure builds and sends the
 * body, then feeds the pieces it reads to an SSE reader, whose callback passes events to the
 * kind's handler. What the handlers learn gathers in a single stream state. The reply text is
 * composed from that state once reading is over, whether the body ended or a stop cut it short.
 */
#include "providers/provider_chat.hpp"

#include "platform/ids.hpp"
#include "platform/time_text.hpp"
#include "providers/http_client.hpp"
#include "providers/provider_http.hpp"
#include "providers/provider_lookup.hpp"
#include "providers/provider_urls.hpp"
#include "providers/reply_text.hpp"
#include "providers/sse_reader.hpp"
#include "providers/stream_events.hpp"
#include "records/record_helpers.hpp"
#include "records/record_kit.hpp"

namespace quarrow::providers {

namespace {

using records::Json;
using records::trim_unicode_whitespace;
using records::trim_unicode_whitespace_view;

enum class ChatKind { OpenAi, Anthropic, Gemini };

// The file name is kept beside the loaded data so that a refused image can be named in the error.
struct TurnImage {
  std::string file_name;
  chat::LoadedImage loaded;
};

// A message as every kind sends it: its role, trimmed text and loaded images.
struct Turn {
  std::string role;
  std::string text;
  std::vector<TurnImage> images;
};

// Messages of other roles are left out here; the system texts reach the body through
// join_system_messages instead. One image that fails to load fails the whole list, so no request
// goes out with an image silently missing.
Expected<std::vector<Turn>> build_turns(const std::vector<ApiChatMessage>& messages) {
  std::vector<Turn> turns;
  for (const auto& m : messages) {
    if (m.role != "user" && m.role != "assistant") continue;
    Turn turn{m.role, trim_unicode_whitespace(m.content), {}};
    for (const auto& attachment : collect_image_attachments(m.attachments)) {
      auto loaded = chat::load_image_attachment(attachment);
      if (!loaded) return std::move(loaded).take_error();
      turn.images.push_back({attachment.file_name, std::move(loaded).value()});
    }
    // Tested after the images are loaded, because a message without text still counts when it
    // carries an image. Attachments of other kinds don't keep it.
    if (turn.text.empty() && turn.images.empty()) continue;
    turns.push_back(std::move(turn));
  }
  return turns;
}

// The match is on the lower-case scheme at the very start of the address.
bool remote_url(std::string_view url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

std::string in_backquotes(std::string_view lead, std::string_view file_name) {
  return std::string(lead) + "`" + std::string(file_name) + "`.";
}

// Content is a plain string for a text-only turn and an array of parts once there are images, with
// the text first. The image address is passed on unchanged, whatever its scheme.
Json openai_message(const Turn& turn) {
  if (turn.images.empty()) return Json{{"content", turn.text}, {"role", turn.role}};
  Json parts = Json::array();
  if (!turn.text.empty()) parts.push_back({{"text", turn.text}, {"type", "text"}});
  for (const auto& image : turn.images)
    parts.push_back({{"image_url", {{"url", image.loaded.url}}}, {"type", "image_url"}});
  return Json{{"content", std::move(parts)}, {"role", turn.role}};
}

// Images come before the text here, unlike in the other two kinds. A remote image is sent by its
// address alone; any other must have both a media type and data, or the turn fails.
Expected<Json> anthropic_message(const Turn& turn) {
  if (turn.images.empty()) return Json{{"content", turn.text}, {"role", turn.role}};
  Json parts = Json::array();
  for (const auto& image : turn.images) {
    const chat::LoadedImage& loaded = image.loaded;
    if (remote_url(loaded.url)) {
      parts.push_back({{"source", {{"type", "url"}, {"url", loaded.url}}}, {"type", "image"}});
    } else if (loaded.media_type.empty() || loaded.data.empty()) {
      return Error{in_backquotes("Claude Messages API requires valid image data for ", image.file_name)};
    } else {
      parts.push_back(
          {{"source", {{"data", loaded.data}, {"media_type", loaded.media_type}, {"type", "base64"}}},
           {"type", "image"}});
    }
  }
  if (!turn.text.empty()) parts.push_back({{"text", turn.text}, {"type", "text"}});
  return Json{{"content", std::move(parts)}, {"role", turn.role}};
}

// Content is an array of parts even for plain text. The assistant's role is called "model" in this
// API, so "assistant" is translated and the rest becomes "user".
Expected<Json> gemini_content(const Turn& turn) {
  Json parts = Json::array();
  if (!turn.text.empty()) parts.push_back({{"text", turn.text}});
  for (const auto& image : turn.images) {
    const chat::LoadedImage& loaded = image.loaded;
    // An image whose address begins with "http" is refused even if its data is filled in, since
    // only inline data is sent.
    if (loaded.media_type.empty() || loaded.data.empty() || loaded.url.rfind("http", 0) == 0)
      return Error{
          in_backquotes("Gemini generateContent requires local/base64 image data for ", image.file_name)};
    parts.push_back({{"inline_data", {{"data", loaded.data}, {"mime_type", loaded.media_type}}}});
  }
  return Json{{"parts", std::move(parts)}, {"role", turn.role == "assistant" ? "model" : "user"}};
}

// The kind's array of turns; the first turn it cannot send fails it.
Expected<Json> turn_list(const std::vector<ApiChatMessage>& messages, Expected<Json> (*build)(const Turn&)) {
  auto turns = build_turns(messages);
  if (!turns) return std::move(turns).take_error();
  Json list = Json::array();
  for (const auto& turn : *turns) {
    auto built = build(turn);
    if (!built) return built;
    list.push_back(std::move(built).value());
  }
  return list;
}

Expected<Json> build_body(ChatKind kind, const ApiChatRequest& request) {
  switch (kind) {
    case ChatKind::OpenAi:
      return build_openai_chat_body(request);
    case ChatKind::Anthropic:
      return build_anthropic_chat_body(request);
    case ChatKind::Gemini:
      break;
  }
  return build_gemini_chat_body(request);
}

// Fills in the method, address and headers but not the body, which the caller adds. The key is
// trimmed again because the earlier check only looks at a trimmed view, and blanks around a pasted
// key would otherwise end up in the header.
HttpRequest provider_request(ChatKind kind, const records::ModelProviderConfig& provider,
                             const ApiChatRequest& request) {
  const std::string key = trim_unicode_whitespace(provider.api_key);
  HttpRequest http;
  http.method = "POST";
  http.headers = {{"Content-Type", "application/json"}};
  switch (kind) {
    case ChatKind::OpenAi:
      http.url = build_provider_api_url(provider.base_url, "chat/completions");
      http.headers.push_back({"Authorization", "Bearer " + key});
      break;
    case ChatKind::Anthropic:
      http.url = build_provider_api_url(provider.base_url, "messages");
      http.headers.push_back({"x-api-key", key});
      // The Messages API expects a version header along with the key.
      http.headers.push_back({"anthropic-version", "2023-06-01"});
      break;
    // The query alt=sse asks for server-sent events; without it the endpoint streams a JSON array,
    // which the SSE reader could not split into events.
    case ChatKind::Gemini:
      // The model id is one path segment; the key goes in a header, never in the address.
      http.url = build_gemini_api_url(provider.base_url,
                                      "models/" + percent_encode_path_segment(request.selection.model_id) +
                                          ":streamGenerateContent") +
                 "?alt=sse";
      http.headers.push_back({"x-goog-api-key", key});
      break;
  }
  return http;
}

Status handle(ChatKind kind, ProviderStreamState& state, PendingSseEvent& event,
              const ChatStreamTarget& target) {
  switch (kind) {
    case ChatKind::OpenAi:
      return handle_openai_stream_event(state, event, target);
    case ChatKind::Anthropic:
      return handle_anthropic_stream_event(state, event, target);
    case ChatKind::Gemini:
      break;
  }
  return handle_gemini_stream_event(state, event, target);
}

// Runs one exchange from body to finished message. `stop` may be null, meaning the caller cannot
// interrupt it; otherwise it must outlive the call, since the client keeps its address.
Expected<ApiChatReplyMessage> provider_chat(ChatKind kind, EventSink* app,
                                            const records::ModelProviderConfig& provider,
                                            const ApiChatRequest& request, const std::string& message_id,
                                            std::chrono::milliseconds wait, const std::atomic<bool>* stop) {
  // The steady clock measures the duration, so a change of the system time cannot distort it; the
  // wall-clock text is kept separately for the record.
  const auto started = std::chrono::steady_clock::now();
  std::string requested_at = now_rfc3339_local_nanos();
  auto client = build_http_client(wait);
  if (!client) return std::move(client).take_error();
  // Set before sending so that the wait for the response head can be interrupted too, not just the
  // reading of the body.
  if (stop) client->stop_when(*stop);
  // Loads the flag anew at each call, so the answer can change from false to true between two
  // steps.
  auto stopped = [stop] { return stop && stop->load(); };
  auto body = build_body(kind, request);
  if (!body) return std::move(body).take_error();
  HttpRequest http = provider_request(kind, provider, request);
  http.body = records::to_json_compact(*body);
  auto response = send_provider_request(*client, std::move(http));
  // Once a stop has been asked, a failure to send is reported as the stop, whatever its own text
  // says.
  if (!response) return stopped() ? Error{kChatStopped} : std::move(response).take_error();

  // The reader's callback holds references to `state` and `target`, so both are declared before
  // the reader and outlive it.
  ProviderStreamState state;
  const ChatStreamTarget target{app, &request, message_id};
  SseReader reader([&](PendingSseEvent& event) { return handle(kind, state, event, target); });
  std::string piece;
  for (;;) {
    // read_some appends to its argument; without this clearing, earlier bytes would be fed to the
    // reader again.
    piece.clear();
    auto more = response->read_some(piece);
    if (!more) {
      // A stop leaves the loop and keeps what has arrived, while any other read failure discards
      // the partial reply and returns the error.
      if (stopped()) break;
      return std::move(more).take_error();
    }
    if (!*more) break;
    if (auto read = reader.feed(piece); !read) return std::move(read).take_error();
  }
  // A stopped reply is what came whole; the event cut off by the stop is left out.
  if (!stopped())
    if (auto read = reader.finish(); !read) return std::move(read).take_error();

  const std::string final_text = compose_reply_text(state.content, state.reasoning);
  // Text made only of whitespace counts as no reply. The same emptiness gives a different error
  // depending on whether a stop was asked.
  if (trim_unicode_whitespace_view(final_text).empty())
    return Error{stopped() ? kChatStopped : kEmptyProviderReply};
  // Done before the closing event and the message are built, so that both carry the same usage
  // figures.
  estimate_missing_usage(state.usage, request.messages, final_text);
  const auto duration_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
          .count());
  ApiChatGenerationMeta meta =
      build_generation_meta(provider, request.selection, std::move(requested_at), now_rfc3339_local_nanos());
  // Reached only on success: the earlier error returns skip it, so a caller learns of a failure
  // from the returned Error and not from this event. It carries the full text and the same
  // duration as the message.
  emit_api_chat_stream_event(target, "", true, final_text, duration_ms, state.usage);
  return build_api_chat_reply_message(message_id, final_text, std::move(meta), duration_ms, state.usage);
}

}  // namespace

// The system texts become one leading message, even if they stood between other turns in the
// conversation. With no system text, that message is left out.
Expected<Json> build_openai_chat_body(const ApiChatRequest& request) {
  auto turns = build_turns(request.messages);
  if (!turns) return std::move(turns).take_error();
  Json messages = Json::array();
  if (auto system = join_system_messages(request.messages))
    messages.push_back({{"content", *system}, {"role", "system"}});
  for (const auto& turn : *turns) messages.push_back(openai_message(turn));
  return Json{{"messages", std::move(messages)}, {"model", request.selection.model_id}, {"stream", true}};
}

// The system text is a top-level field here, not a message, and is added only when there is some.
Expected<Json> build_anthropic_chat_body(const ApiChatRequest& request) {
  auto messages = turn_list(request.messages, &anthropic_message);
  if (!messages) return messages;
  Json body{{"max_tokens", kAnthropicMaxTokens},
            {"messages", std::move(messages).value()},
            {"model", request.selection.model_id},
            {"stream", true}};
  if (auto system = join_system_messages(request.messages)) body["system"] = *system;
  return body;
}

// The body has neither the model nor a stream flag, because both are expressed in the address that
// provider_request builds.
Expected<Json> build_gemini_chat_body(const ApiChatRequest& request) {
  auto contents = turn_list(request.messages, &gemini_content);
  if (!contents) return contents;
  Json body{{"contents", std::move(contents).value()}};
  if (auto system = join_system_messages(request.messages))
    body["systemInstruction"] = {{"parts", Json::array({{{"text", *system}}})}};
  return body;
}

std::vector<std::string> collect_system_message_texts(const std::vector<ApiChatMessage>& messages) {
  std::vector<std::string> texts;
  for (const auto& m : messages)
    if (m.role == "system") texts.push_back(m.content);
  return records::trimmed_non_empty_texts(std::move(texts));
}

// Texts "A" and "B" give "A", a blank line, then "B". With nothing to join the result is nullopt
// rather than an empty string, which lets the body builders omit the system part.
std::optional<std::string> join_system_messages(const std::vector<ApiChatMessage>& messages) {
  const auto texts = collect_system_message_texts(messages);
  if (texts.empty()) return std::nullopt;
  std::string joined;
  for (const auto& t : texts) {
    if (!joined.empty()) joined += "\n\n";
    joined += t;
  }
  return joined;
}

// Missing attachments are treated like an empty list, so callers need no check of their own.
std::vector<chat::ApiChatAttachment> collect_image_attachments(
    const std::optional<std::vector<chat::ApiChatAttachment>>& attachments) {
  std::vector<chat::ApiChatAttachment> images;
  if (!attachments) return images;
  for (const auto& a : *attachments)
    if (a.kind == "image") images.push_back(a);
  return images;
}

ApiChatGenerationMeta build_generation_meta(const records::ModelProviderConfig& provider,
                                            const ApiChatSelection& selection, std::string requested_at,
                                            std::string completed_at) {
  // The fields are filled by position. The model id appears twice on purpose: once as the id and
  // once as the starting value of the label, which stays if no better name is found below.
  ApiChatGenerationMeta meta{selection.service_type, selection.provider_id, selection.model_id,
                             provider.name,          selection.model_id,    std::move(requested_at),
                             std::move(completed_at)};
  // The label is preferred, then the name, then the id. A label of "  " and a name of "Fast" give
  // "Fast". Blankness is judged on the trimmed text, but the chosen text is stored untrimmed.
  for (const auto& model : provider.models) {
    if (model.id != selection.model_id) continue;
    if (model.label && !trim_unicode_whitespace_view(*model.label).empty()) {
      meta.model_label = *model.label;
    } else if (!trim_unicode_whitespace_view(model.name).empty()) {
      meta.model_label = model.name;
    }
    // The first entry with the id decides, even if its label and name are both blank.
    break;
  }
  return meta;
}

// The timestamp is taken when the message is built, so it is separate from the completion time
// already stored in `meta`.
ApiChatReplyMessage build_api_chat_reply_message(std::string message_id, std::string_view final_text,
                                                 ApiChatGenerationMeta meta, std::uint64_t duration_ms,
                                                 const runtimes::TokenUsage& usage) {
  ApiChatReplyMessage message;
  message.id = std::move(message_id);
  message.role = "assistant";
  message.timestamp = now_rfc3339_local_nanos();
  message.generation_meta = std::move(meta);
  fill_reply_fields(message, final_text, duration_ms, usage);
  return message;
}

// Uses the default wait limit and passes no stop flag, so this form cannot be interrupted by the
// caller.
Expected<ApiChatReplyMessage> stream_provider_chat(EventSink* app,
                                                   const records::ModelProviderConfig& provider,
                                                   const ApiChatRequest& request) {
  return stream_provider_chat_within(app, provider, request, kChatWait);
}

// The settings are checked before the service type, so an unknown type with an empty key reports
// the key first. These checks come before any client is built or image loaded.
Expected<ApiChatReplyMessage> stream_provider_chat_within(EventSink* app,
                                                          const records::ModelProviderConfig& provider,
                                                          const ApiChatRequest& request,
                                                          std::chrono::milliseconds wait,
                                                          const std::atomic<bool>* stop) {
  if (trim_unicode_whitespace_view(provider.base_url).empty()) return Error{"Provider base URL is required."};
  if (trim_unicode_whitespace_view(provider.api_key).empty()) return Error{"Provider API key is required."};
  if (trim_unicode_whitespace_view(request.selection.model_id).empty()) return Error{"Model is required."};
  // Made once and passed down, so the stream events and the finished message refer to the same id.
  const std::string message_id = "api-msg-" + new_uuid();
  const std::string& type = request.selection.service_type;
  // One procedure for the three kinds; they differ in body, address and key only.
  if (type == kClaude)
    return provider_chat(ChatKind::Anthropic, app, provider, request, message_id, wait, stop);
  if (type == kGemini) return provider_chat(ChatKind::Gemini, app, provider, request, message_id, wait, stop);
  if (type == kOpenAiCompatible)
    return provider_chat(ChatKind::OpenAi, app, provider, request, message_id, wait, stop);
  return unsupported_service_type(type);
}

}  // namespace quarrow::providers
