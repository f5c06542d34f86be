#pragma once
// The "stream-chunk" payload: one piece of a running turn (text, the current
// block list, or the end with its results) for one tab and message. The first
// six keys are always written (exitCode and durationMs as null); the others
// only when they have a value.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chat/chat_message_block.hpp"
#include "chat/content_format.hpp"
#include "chat/stored_message.hpp"
#include "platform/event_sink.hpp"
#include "records/page_event.hpp"
#include "records/record_kit.hpp"
#include "records/transport_session.hpp"
#include "records/word_codec.hpp"

namespace quarrow::chat {

// What the native side stored when a turn ended, as it stored it: the reply,
// the interruption note that followed it, the conversation's time, and the
// tab's context boundary for the CLI. A page takes these as they are.
struct RecordedTurnEnd {
  PersistedChatMessage message;
  std::optional<PersistedChatMessage> note;
  std::string session_updated_at;
  std::optional<std::string> boundary_cli;
  std::optional<PersistedCliContextBoundary> boundary;
};

struct StreamChunkEvent {
  std::string terminal_tab_id;
  std::string message_id;
  std::string chunk;
  bool done = false;
  std::optional<std::int32_t> exit_code;
  std::optional<std::uint64_t> duration_ms;
  std::optional<std::string> final_content;
  std::optional<std::string> content_format;
  std::optional<std::string> transport_kind;
  std::optional<records::AgentTransportSession> transport_session;
  std::optional<std::vector<ChatMessageBlock>> blocks;
  std::optional<std::uint64_t> prompt_tokens;
  std::optional<std::uint64_t> completion_tokens;
  std::optional<std::uint64_t> total_tokens;
  std::optional<bool> interrupted_by_user;
  // True when the chunk is the message's whole text so far, replacing what
  // streamed before (the CLI started its reply over).
  std::optional<bool> replaces_text;
  // The event's number within its turn, counted from 1, when the turn's
  // stream is kept for pages that open during it.
  std::optional<std::uint64_t> seq;
  // On the final event of a turn the native side recorded.
  std::optional<RecordedTurnEnd> recorded;
};

inline constexpr records::PageEvent<StreamChunkEvent> kStreamChunkEvent{"stream-chunk"};

// The token counts of a turn as the CLI reported them.
struct TurnUsage {
  std::optional<std::uint64_t> prompt_tokens;
  std::optional<std::uint64_t> completion_tokens;
  std::optional<std::uint64_t> total_tokens;
};

std::string serialize_stream_chunk_event(const StreamChunkEvent& event);

// A sink that takes each stream event whole before it is written, so it can
// keep what streamed and number the events.
class StreamChunkSink : public EventSink {
 public:
  virtual void emit_stream_chunk(StreamChunkEvent event) = 0;
};

// Emitters; a failed delivery never stops the turn, so they report nothing.
void emit_stream_chunk(EventSink* sink, const StreamChunkEvent& event);
void emit_text_chunk(EventSink* sink, const std::string& terminal_tab_id, const std::string& message_id,
                     const std::string& chunk);
// A block event whose list is the earlier blocks followed by the new ones.
void emit_blocks_chunk(EventSink* sink, const std::string& terminal_tab_id, const std::string& message_id,
                       const std::vector<ChatMessageBlock>& earlier,
                       const std::vector<ChatMessageBlock>& added);
// A CLI started its reply over: `text` replaces the message's streamed text,
// and the block list (earlier then added) replaces its blocks.
void emit_restarted_chunk(EventSink* sink, const std::string& terminal_tab_id, const std::string& message_id,
                          const std::string& text, const std::vector<ChatMessageBlock>& earlier,
                          const std::vector<ChatMessageBlock>& added);

// The closing event as the runtimes give it: every field but the duration may
// be absent, and an absent one is left out of the payload.
struct StreamDone {
  std::optional<std::int32_t> exit_code;
  std::uint64_t duration_ms = 0;
  std::optional<std::string> final_content;
  std::optional<std::string> content_format;
  std::optional<std::string> transport_kind;
  std::optional<records::AgentTransportSession> transport_session;
  std::optional<std::vector<ChatMessageBlock>> blocks;
  std::optional<TurnUsage> usage;
  std::optional<bool> interrupted_by_user;
};
// The final event of a turn (a turn's recorder sends it, once it stored the end).
StreamChunkEvent stream_done_event(const std::string& terminal_tab_id, const std::string& message_id,
                                   StreamDone done);

}  // namespace quarrow::chat

template <>
struct quarrow::records::Record<quarrow::chat::RecordedTurnEnd> {
  using T = quarrow::chat::RecordedTurnEnd;
  static constexpr std::string_view name = "RecordedTurnEnd";
  static constexpr auto fields() {
    return FieldList{field("message", &T::message), field("note", &T::note),
                     field("sessionUpdatedAt", &T::session_updated_at),
                     field("boundaryCli", &T::boundary_cli), field("boundary", &T::boundary)};
  }
};

template <>
struct quarrow::records::Record<quarrow::chat::StreamChunkEvent> {
  using T = quarrow::chat::StreamChunkEvent;
  static constexpr std::string_view name = "StreamChunkEvent";
  static constexpr auto fields() {
    return FieldList{field("terminalTabId", &T::terminal_tab_id),
                     field("messageId", &T::message_id),
                     field("chunk", &T::chunk),
                     field("done", &T::done),
                     field("exitCode", &T::exit_code),
                     field("durationMs", &T::duration_ms),
                     field("finalContent", &T::final_content).omit_when_absent(),
                     field_as<OptionalWordCodec<chat::ContentFormats>>("contentFormat", &T::content_format)
                         .omit_when_absent(),
                     field("transportKind", &T::transport_kind).omit_when_absent(),
                     field("transportSession", &T::transport_session).omit_when_absent(),
                     field("blocks", &T::blocks).omit_when_absent(),
                     field("promptTokens", &T::prompt_tokens).omit_when_absent(),
                     field("completionTokens", &T::completion_tokens).omit_when_absent(),
                     field("totalTokens", &T::total_tokens).omit_when_absent(),
                     field("interruptedByUser", &T::interrupted_by_user).omit_when_absent(),
                     field("replacesText", &T::replaces_text).omit_when_absent(),
                     field("seq", &T::seq).omit_when_absent(),
                     field("recorded", &T::recorded).omit_when_absent()};
  }
};
