/*
 * Turns collected SSE events into reply text. Each public handler passes its dialect to
 * handle_event, which parses the payload as JSON, returns an error if the provider reports one,
 * takes over the token counts, sorts the text into reasoning and answer, adds both to the stream
 * state and emits each as a delta. The same state must be passed for the whole reply, because
 * later counts replace earlier ones and Gemini chunks are compared with the text so far. After
 * that, estimate_missing_usage can fill the counts that no event brought.
 */
#include "providers/stream_events.hpp"

#include <cmath>
#include <exception>
#include <limits>

#include "providers/provider_http.hpp"
#include "providers/reply_text.hpp"
#include "records/record_helpers.hpp"
#include "records/record_kit.hpp"

namespace quarrow::providers {

namespace {

using records::Json;

enum class Dialect { OpenAi, Anthropic, Gemini };

struct EventText {
  std::string reasoning;
  std::string answer;
};

const Json* member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::string string_member(const Json* value, std::string_view key) {
  const Json* found = value ? member(*value, key) : nullptr;
  return found && found->is_string() ? found->get<std::string>() : std::string();
}

// Counts are replaced, not summed, and a count absent from this event keeps its earlier value. A
// prompt count from one event thus survives a later event that brings only a completion count.
void take_counts(runtimes::TokenUsage& target, const runtimes::TokenUsage& found) {
  if (found.prompt_tokens) target.prompt_tokens = found.prompt_tokens;
  if (found.completion_tokens) target.completion_tokens = found.completion_tokens;
  if (found.total_tokens) target.total_tokens = found.total_tokens;
  if (found.context_window_tokens) target.context_window_tokens = found.context_window_tokens;
}

EventText openai_text(const Json& value) {
  EventText text;
  const Json* choices = member(value, "choices");
  // Only the first choice is read. A chunk without choices, such as one that carries only usage,
  // gives no text and is no error.
  if (!choices || !choices->is_array() || choices->empty()) return text;
  const Json* delta = member(choices->front(), "delta");
  if (!delta) return text;
  // The first key present decides, whatever its value holds.
  if (const Json* r = member(*delta, "reasoning_content")) {
    text.reasoning = extract_json_text(*r);
  } else if (const Json* r2 = member(*delta, "reasoning")) {
    text.reasoning = extract_json_text(*r2);
  }
  if (const Json* c = member(*delta, "content")) {
    text.answer = extract_json_text(*c);
  } else if (const Json* t = member(*delta, "text")) {
    text.answer = extract_json_text(*t);
  }
  return text;
}

// The event name chooses which member holds the part and which type names count. A part of another
// type, or an event without a name, gives no text.
EventText anthropic_text(const std::optional<std::string>& name, const Json& value) {
  EventText text;
  if (!name) return text;
  const Json* part = nullptr;
  std::string_view thinking_type;
  std::string_view text_type;
  if (*name == "content_block_start") {
    part = member(value, "content_block");
    thinking_type = "thinking";
    text_type = "text";
  } else if (*name == "content_block_delta") {
    part = member(value, "delta");
    thinking_type = "thinking_delta";
    text_type = "text_delta";
  } else {
    return text;
  }
  const std::string type = string_member(part, "type");
  if (type.empty()) return text;
  if (type == thinking_type) text.reasoning = string_member(part, "thinking");
  if (type == text_type) text.answer = string_member(part, "text");
  return text;
}

// Gemini parts go through append_stream_delta here, since a chunk may repeat
// the whole text so far.
EventText gemini_text(ProviderStreamState& state, const Json& value) {
  EventText text;
  const Json* candidates = member(value, "candidates");
  if (!candidates || !candidates->is_array() || candidates->empty()) return text;
  const Json* content = member(candidates->front(), "content");
  const Json* parts = content ? member(*content, "parts") : nullptr;
  if (!parts || !parts->is_array()) return text;
  // All parts of the chunk are joined before append_stream_delta sees them, because it compares
  // with the whole text so far; a single part of a repeated text would not match that and would be
  // appended again.
  std::string thought;
  std::string answer;
  for (const Json& part : *parts) {
    const Json* t = member(part, "text");
    if (!t || !t->is_string() || t->get_ref<const std::string&>().empty()) continue;
    const Json* flag = member(part, "thought");
    (flag && flag->is_boolean() && flag->get<bool>() ? thought : answer) += t->get_ref<const std::string&>();
  }
  text.reasoning = append_stream_delta(state.reasoning, thought);
  text.answer = append_stream_delta(state.content, answer);
  return text;
}

const char* decode_text(Dialect dialect) {
  switch (dialect) {
    case Dialect::OpenAi:
      return "Failed to decode OpenAI stream payload: ";
    case Dialect::Anthropic:
      return "Failed to decode Claude stream payload: ";
    case Dialect::Gemini:
      break;
  }
  return "Failed to decode Gemini stream payload: ";
}

// A provider failing in the middle of a successful reply says so in the
// stream; reading on would pass the failure off as a short answer.
std::optional<std::string> stream_error(Dialect dialect, const std::optional<std::string>& name,
                                        const Json& value, std::string_view payload) {
  if (dialect == Dialect::Anthropic) {
    // An event without a name also compares unequal to "error", so this dialect reports failures
    // by the event name alone.
    if (name != "error") return std::nullopt;
  } else {
    const Json* error = member(value, "error");
    if (!error || error->is_null()) return std::nullopt;
  }
  if (auto message = extract_api_error_message(value)) return message;
  return shorten_error_body(payload);
}

void emit_delta(const ProviderStreamState& state, const ChatStreamTarget& target, std::string chunk,
                bool reasoning) {
  // The request is read only once app is known to be set, so a target without a sink needs no
  // request, while one with a sink must have it.
  if (chunk.empty() || !target.app || !streams_events(*target.request)) return;
  ApiChatStreamEvent event;
  event.stream_id = *target.request->stream_id;
  event.message_id = target.message_id;
  event.chunk = std::move(chunk);
  if (reasoning) event.reasoning = true;
  event.prompt_tokens = state.usage.prompt_tokens;
  event.completion_tokens = state.usage.completion_tokens;
  event.total_tokens = state.usage.total_tokens;
  try {
    target.app->emit(kApiChatStreamEvent.name, records::to_json_compact(event));
  } catch (const std::exception&) {
    // The page missing one event does not stop the reply.
  }
}

Status handle_event(Dialect dialect, ProviderStreamState& state, PendingSseEvent& pending,
                    const ChatStreamTarget& target) {
  // An event of no data lines is dropped along with its name, which would otherwise stick to the
  // next event. This also makes repeated empty lines harmless.
  if (pending.data_lines == 0) {
    pending.name.reset();
    return {};
  }
  const std::optional<std::string> name = std::move(pending.name);
  // Moving from an optional leaves it engaged with a moved-from string, so the name has to be
  // reset as well.
  pending.name.reset();
  // Cleared however the event ends; the text is read in place until then.
  struct Clear {
    PendingSseEvent& pending;
    ~Clear() { pending.clear_data(); }
  } clear{pending};
  const std::string_view payload = pending.data;

  const std::string_view trimmed = records::trim_unicode_whitespace_view(payload);
  if (trimmed.empty() || trimmed == "[DONE]") return {};
  auto parsed = records::parse_json_text(trimmed);
  if (!parsed) return Error{decode_text(dialect) + parsed.error()};
  const Json& value = *parsed;
  // Looked for before counts and text are taken, so a failed event leaves the state as it was.
  if (auto error = stream_error(dialect, name, value, trimmed)) return Error{std::move(*error)};

  EventText text;
  switch (dialect) {
    case Dialect::OpenAi:
      take_counts(state.usage, runtimes::parse_openai_usage(value));
      text = openai_text(value);
      break;
    case Dialect::Anthropic:
      take_counts(state.usage, runtimes::parse_anthropic_usage(value));
      text = anthropic_text(name, value);
      break;
    case Dialect::Gemini:
      take_counts(state.usage, runtimes::parse_gemini_usage(value));
      text = gemini_text(state, value);  // appended there, as deltas of the whole text
      break;
  }
  // gemini_text has already appended its text to the state; adding it here again would double it.
  if (dialect != Dialect::Gemini) {
    state.reasoning += text.reasoning;
    state.content += text.answer;
  }
  emit_delta(state, target, std::move(text.reasoning), true);
  emit_delta(state, target, std::move(text.answer), false);
  return {};
}

std::uint64_t quarter_tokens(std::uint64_t characters) {
  // At least one character is assumed, so an empty text still counts as one token: 0.25 rounds up
  // to 1, and five characters give 1.25, which rounds up to 2.
  const double tokens = std::ceil(static_cast<double>(std::max<std::uint64_t>(characters, 1)) * 0.25);
  if (!(tokens > 0)) return 0;
  // As a double the 64-bit maximum rounds up to 2^64, and converting a value that large to the
  // integer is undefined, hence the comparison with >= before the cast.
  if (tokens >= static_cast<double>(std::numeric_limits<std::uint64_t>::max()))
    return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(tokens);
}

std::uint64_t characters(std::string_view text) {
  std::uint64_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a character of three bytes
  // counts once.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

Status handle_openai_stream_event(ProviderStreamState& state, PendingSseEvent& event,
                                  const ChatStreamTarget& target) {
  return handle_event(Dialect::OpenAi, state, event, target);
}

Status handle_anthropic_stream_event(ProviderStreamState& state, PendingSseEvent& event,
                                     const ChatStreamTarget& target) {
  return handle_event(Dialect::Anthropic, state, event, target);
}

Status handle_gemini_stream_event(ProviderStreamState& state, PendingSseEvent& event,
                                  const ChatStreamTarget& target) {
  return handle_event(Dialect::Gemini, state, event, target);
}

std::string extract_json_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    std::string out;
    for (const Json& element : value) out += extract_json_text(element);
    return out;
  }
  if (value.is_object()) {
    // The keys are tried in this order and the first one present decides, even when its value
    // yields no text. The value may nest further, which the recursion follows.
    for (const char* key : {"text", "content", "parts"})
      if (const Json* found = member(value, key)) return extract_json_text(*found);
  }
  return {};
}

std::string append_stream_delta(std::string& accumulated, std::string_view text) {
  if (text.empty()) return {};
  // With "Hel" accumulated, the text "Hello" adds and returns "lo". The same text sent twice
  // leaves nothing to add and returns an empty string.
  if (!accumulated.empty() && text.substr(0, accumulated.size()) == accumulated)
    text.remove_prefix(accumulated.size());
  accumulated.append(text);
  return std::string(text);
}

void estimate_missing_usage(runtimes::TokenUsage& usage, const std::vector<ApiChatMessage>& messages,
                            std::string_view final_text) {
  if (!usage.prompt_tokens) {
    std::uint64_t total = 0;
    for (const auto& m : messages) total += characters(m.content);
    usage.prompt_tokens = quarter_tokens(total);
  }
  if (!usage.completion_tokens) usage.completion_tokens = quarter_tokens(characters(final_text));
  // Comes last because the sum needs both counts, which are set by now whether reported or
  // estimated.
  if (!usage.total_tokens) {
    const std::uint64_t sum = *usage.prompt_tokens + *usage.completion_tokens;
    // An unsigned sum that overflowed is smaller than either of its terms; the total then stays at
    // the maximum instead of wrapping to a small number.
    usage.total_tokens = sum < *usage.prompt_tokens ? std::numeric_limits<std::uint64_t>::max() : sum;
  }
}

bool streams_events(const ApiChatRequest& request) {
  return request.stream_id && !records::trim_unicode_whitespace_view(*request.stream_id).empty();
}

void emit_api_chat_stream_event(const ChatStreamTarget& target, std::string_view chunk, bool done,
                                std::string_view reply_text, std::optional<std::uint64_t> duration_ms,
                                const runtimes::TokenUsage& usage) {
  if (!target.app || !streams_events(*target.request)) return;
  ApiChatStreamEvent event;
  event.stream_id = *target.request->stream_id;
  event.message_id = target.message_id;
  event.chunk = std::string(chunk);
  event.done = done;
  // Unlike emit_delta, this event carries the split of the whole reply text, with its blocks and
  // format, besides the chunk.
  fill_reply_fields(event, reply_text, duration_ms, usage);
  try {
    target.app->emit(kApiChatStreamEvent.name, records::to_json_compact(event));
  } catch (const std::exception&) {
    // The page missing one event does not stop the reply.
  }
}

}  // namespace quarrow::providers
