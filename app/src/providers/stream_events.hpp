#pragma once
// The three event dialects of a provider's streamed reply (OpenAI-compatible
// chat completion chunks, Anthropic message events, Gemini generate-content
// chunks): each event's text goes to the answer or the reasoning, its token
// counts to the state, and the text an event brought goes to the page as
// "api-chat-stream" events of that text alone (its reasoning, then its answer).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "providers/api_chat_records.hpp"
#include "providers/reply_text.hpp"
#include "records/json_text.hpp"
#include "runtimes/token_usage.hpp"

namespace quarrow::providers {

// The reply so far, kept here only.
struct ProviderStreamState {
  std::string content;
  std::string reasoning;
  runtimes::TokenUsage usage;
};

// Where one reply's events go.
struct ChatStreamTarget {
  EventSink* app = nullptr;
  const ApiChatRequest* request = nullptr;  // its streamId
  std::string message_id;
};

// The SSE event being collected; the handlers clear it. Its data lines are
// kept joined by "\n", as the handlers read them.
struct PendingSseEvent {
  std::optional<std::string> name;
  std::string data;
  std::size_t data_lines = 0;

  void add_data_line(std::string_view line) {
    if (data_lines++ > 0) data += '\n';
    data.append(line);
  }
  void clear_data() {
    data.clear();
    data_lines = 0;
  }
};

Status handle_openai_stream_event(ProviderStreamState& state, PendingSseEvent& event,
                                  const ChatStreamTarget& target);
Status handle_anthropic_stream_event(ProviderStreamState& state, PendingSseEvent& event,
                                     const ChatStreamTarget& target);
Status handle_gemini_stream_event(ProviderStreamState& state, PendingSseEvent& event,
                                  const ChatStreamTarget& target);

// The text of an OpenAI-compatible delta part: a string, the texts of an
// array's elements, an object's "text", "content" or "parts"; else empty.
std::string extract_json_text(const records::Json& value);

// Appends what the text adds to the accumulator and returns it: the rest when
// the text repeats the whole accumulator first (a provider sending the whole
// text so far), else the whole text.
std::string append_stream_delta(std::string& accumulated, std::string_view text);

// Fills the counts the provider did not report: a quarter token per character
// of the conversation and of the final text, rounded up, and their sum.
void estimate_missing_usage(runtimes::TokenUsage& usage, const std::vector<ApiChatMessage>& messages,
                            std::string_view final_text);

// Whether the request's events go out: a stream id that is not blank.
bool streams_events(const ApiChatRequest& request);

// The split of a reply text and the counts, as the events and the reply
// message carry them.
template <class Record>
void fill_reply_fields(Record& record, std::string_view reply_text, std::optional<std::uint64_t> duration_ms,
                       const runtimes::TokenUsage& usage) {
  ThinkSplit split = split_think_content(reply_text);
  record.raw_content = std::move(split.raw_content);
  record.content = std::move(split.content);
  record.content_format = std::move(split.content_format);
  if (!split.blocks.empty()) record.blocks = std::move(split.blocks);
  record.duration_ms = duration_ms;
  record.prompt_tokens = usage.prompt_tokens;
  record.completion_tokens = usage.completion_tokens;
  record.total_tokens = usage.total_tokens;
}

// One "api-chat-stream" event with the split of `reply_text`; nothing without
// a stream id, and a failed delivery is ignored.
void emit_api_chat_stream_event(const ChatStreamTarget& target, std::string_view chunk, bool done,
                                std::string_view reply_text, std::optional<std::uint64_t> duration_ms,
                                const runtimes::TokenUsage& usage);

}  // namespace quarrow::providers
