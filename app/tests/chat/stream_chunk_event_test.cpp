/*
 * Pins the exact JSON text of a stream chunk event and what the emitters hand to a sink. Events
 * are built field by field or from a finished turn through stream_done_event, then serialized and
 * compared as whole strings, so key order, nulls and left-out keys all count. The emitters are
 * checked through a recording sink that keeps each event's name and payload.
 */
#include <gtest/gtest.h>

#include "chat/stream_chunk_event.hpp"
#include "platform/recording_event_sink.hpp"

namespace qc = quarrow::chat;

namespace {

qc::StreamChunkEvent base() {
  qc::StreamChunkEvent e;
  e.terminal_tab_id = "tab-1";
  e.message_id = "msg-1";
  return e;
}

// Ends in a comma after the two ids, so each expected text continues straight with the "chunk"
// key.
const std::string kHead = R"({"terminalTabId":"tab-1","messageId":"msg-1",)";

TEST(StreamChunkEvent, KeySubsetsKeepTheirOrder) {
  quarrow::records::AgentTransportSession session;
  session.cli_id = "codex";
  session.kind = "codex-app-server";
  session.thread_id = "th";

  struct Case {
    const char* name;
    qc::StreamChunkEvent event;
    std::string json;
  };
  std::vector<Case> cases;
  {
    auto e = base();
    // The quote and the line feed must come out escaped. Exit code and duration are unset here yet
    // still written as null, while the other unset fields leave no key at all.
    e.chunk = "hel\"lo\n";
    cases.push_back(
        {"text", e, kHead + R"("chunk":"hel\"lo\n","done":false,"exitCode":null,"durationMs":null})"});
  }
  {
    auto e = base();
    e.blocks = std::vector<qc::ChatMessageBlock>{qc::ChatMessageBlock::Plan{"p"}};
    cases.push_back(
        {"blocks", e,
         kHead +
             R"("chunk":"","done":false,"exitCode":null,"durationMs":null,"blocks":[{"kind":"plan","text":"p"}]})"});
  }
  {
    auto e = base();
    // A list that is set but empty is written as [], unlike an unset one, whose key is missing in
    // the "text" case.
    e.blocks = std::vector<qc::ChatMessageBlock>{};
    cases.push_back({"empty block list", e,
                     kHead + R"("chunk":"","done":false,"exitCode":null,"durationMs":null,"blocks":[]})"});
  }
  {
    // Set in reverse order of the keys: the writer still follows the table.
    auto e = base();
    // Being set is what counts, not being true: false still gets its key at the end of the object.
    e.interrupted_by_user = false;
    e.total_tokens = 30;
    e.completion_tokens = 20;
    e.prompt_tokens = 10;
    e.blocks = std::vector<qc::ChatMessageBlock>{};
    // Inside the session the rule differs from the event's own optional fields: its unset members,
    // from turnId to lastSyncAt, are written as null.
    e.transport_session = session;
    e.transport_kind = "codex-app-server";
    e.content_format = "markdown";
    e.final_content = "done";
    e.duration_ms = 1500;
    e.exit_code = 0;
    e.done = true;
    cases.push_back(
        {"every key", e,
         kHead +
             R"("chunk":"","done":true,"exitCode":0,"durationMs":1500,"finalContent":"done","contentFormat":"markdown",)"
             R"("transportKind":"codex-app-server","transportSession":{"cliId":"codex","kind":"codex-app-server",)"
             R"("threadId":"th","turnId":null,"model":null,"permissionMode":null,"contextWindowTokens":null,)"
             R"("lastSyncAt":null},"blocks":[],"promptTokens":10,"completionTokens":20,"totalTokens":30,)"
             R"("interruptedByUser":false})"});
  }
  {
    qc::StreamDone f;
    f.exit_code = 130;
    f.duration_ms = 42;
    f.final_content = "partial";
    f.content_format = "log";
    f.transport_kind = "claude-cli";
    // Only the middle count is set, so completionTokens appears alone, with no null or computed
    // total beside it.
    f.usage = qc::TurnUsage{std::nullopt, 5, std::nullopt};
    f.interrupted_by_user = true;
    cases.push_back({"interrupted final", qc::stream_done_event("tab-1", "msg-1", f),
                     kHead +
                         R"("chunk":"","done":true,"exitCode":130,"durationMs":42,"finalContent":"partial",)"
                         R"("contentFormat":"log","transportKind":"claude-cli","completionTokens":5,)"
                         R"("interruptedByUser":true})"});
  }
  cases.push_back({"final with nothing but its duration",
                   qc::stream_done_event("tab-1", "msg-1", qc::StreamDone{std::nullopt, 7}),
                   kHead + R"("chunk":"","done":true,"exitCode":null,"durationMs":7})"});
  {
    auto e = base();
    e.exit_code = -2;
    // Zero is a real count and keeps its key; only an unset count is left out.
    e.total_tokens = 0;
    cases.push_back({"negative exit, zero tokens", e,
                     kHead + R"("chunk":"","done":false,"exitCode":-2,"durationMs":null,"totalTokens":0})"});
  }
  for (const auto& c : cases) {
    EXPECT_EQ(qc::serialize_stream_chunk_event(c.event), c.json) << c.name;
  }
}

TEST(StreamChunkEvent, EmittersSendTheWholeCurrentList) {
  quarrow::RecordingEventSink sink;
  std::vector<qc::ChatMessageBlock> earlier{qc::ChatMessageBlock::Reasoning{"r"}};
  std::vector<qc::ChatMessageBlock> added{qc::ChatMessageBlock::Plan{"p"}};
  qc::emit_text_chunk(&sink, "t", "m", "x");
  // The payload must carry both lists joined, the earlier blocks first and the added ones after
  // them.
  qc::emit_blocks_chunk(&sink, "t", "m", earlier, added);
  // A null sink is accepted and the event dropped, which is why two events are expected after
  // three calls.
  qc::emit_text_chunk(nullptr, "t", "m", "dropped");
  auto events = sink.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "stream-chunk");
  EXPECT_EQ(
      events[1].payload_json,
      R"({"terminalTabId":"t","messageId":"m","chunk":"","done":false,"exitCode":null,"durationMs":null,)"
      R"("blocks":[{"kind":"reasoning","text":"r"},{"kind":"plan","text":"p"}]})");
}

}  // namespace
