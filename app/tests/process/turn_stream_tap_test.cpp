// A running turn's stream as the tap keeps it: what a page that opens during
// the turn starts from, and the numbers that tell it which events come after.

#include "process/turn_stream_tap.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <thread>
#include <vector>

#include "platform/recording_event_sink.hpp"

using namespace quarrow;
using namespace quarrow::process;
using nlohmann::json;

namespace {

// Keeps the order of the recorded events and leaves out those with other names, so an "app-state"
// event never counts among the payloads.
std::vector<json> stream_payloads(const RecordingEventSink& sink) {
  std::vector<json> out;
  for (const auto& e : sink.events_named(chat::kStreamChunkEvent.name))
    out.push_back(json::parse(e.payload_json));
  return out;
}

// The copy is made before the lock's temporary guard goes at the end of the statement, so a test
// can read the result with nothing locked while the turn goes on.
TurnStream kept(ActiveTurn& turn) { return *turn.stream.lock().value(); }

TEST(TurnStreamTap, KeepsTheTurnsTextAndBlocksAndNumbersOnlyItsOwnEvents) {
  auto pages = std::make_shared<RecordingEventSink>();
  ActiveTurnRegistry registry;
  auto turn = *register_active_turn(registry, "tab", "m1", "claude");
  auto tap = tap_turn_stream(pages, turn);
  const std::vector<chat::ChatMessageBlock> first{chat::ChatMessageBlock::Status{"info", "thinking"}};
  const std::vector<chat::ChatMessageBlock> second{chat::ChatMessageBlock::Status{"info", "writing"}};

  // Two chunks of one sentence, with another message's chunk and a blocks chunk between them. The
  // kept text must join the two pieces and take nothing from "other".
  chat::emit_text_chunk(tap.get(), "tab", "m1", "第03行：数");
  chat::emit_text_chunk(tap.get(), "tab", "other", "not this turn's");
  chat::emit_blocks_chunk(tap.get(), "tab", "m1", {}, first);
  chat::emit_text_chunk(tap.get(), "tab", "m1", "据流 28");
  EXPECT_EQ(kept(*turn).text, "第03行：数据流 28");
  // A restart replaces what was kept and appends nothing: the sentence gives way to "over", and
  // the first blocks to the second.
  chat::emit_restarted_chunk(tap.get(), "tab", "m1", "over", {}, second);
  tap->emit("app-state", "{}");  // other events pass unchanged
  // The done event takes a number of its own, 5, but its content "over again" does not replace the
  // kept text.
  chat::emit_stream_chunk(tap.get(),
                          chat::stream_done_event("tab", "m1", chat::StreamDone{0, 5, "over again"}));

  const TurnStream now = kept(*turn);
  EXPECT_EQ(now.text, "over") << "the end's content is not streamed text";
  ASSERT_TRUE(now.blocks.has_value());
  EXPECT_EQ(*now.blocks, second);
  EXPECT_EQ(now.seq, 5u);

  const auto payloads = stream_payloads(*pages);
  ASSERT_EQ(payloads.size(), 6u);
  // In order of sending: text 1, the other message none, blocks 2, text 3, restart 4, done 5. A
  // payload without "seq" reads as null here, which is what the chunk of "other" must give.
  const std::vector<json> seqs{1, nullptr, 2, 3, 4, 5};
  for (std::size_t i = 0; i < payloads.size(); ++i)
    EXPECT_EQ(payloads[i].value("seq", json()), seqs[i]) << payloads[i].dump();
  EXPECT_EQ(pages->events_named("app-state").size(), 1u);
}

// While a turn streams from one thread, snapshots taken from another join the
// events numbered above them exactly: nothing is lost and nothing doubled.
TEST(TurnStreamTap, ASnapshotAndTheEventsAboveItMakeTheWholeText) {
  auto pages = std::make_shared<RecordingEventSink>();
  ActiveTurnRegistry registry;
  auto turn = *register_active_turn(registry, "tab", "m1");
  auto tap = tap_turn_stream(pages, turn);
  std::string whole;
  // Each piece carries its own index, so a lost, doubled or misplaced piece changes the joined
  // string.
  for (int i = 0; i < 400; ++i) whole += "行" + std::to_string(i) + ";";

  std::vector<TurnStream> snapshots;
  std::jthread writer([&] {
    for (int i = 0; i < 400; ++i)
      chat::emit_text_chunk(tap.get(), "tab", "m1", "行" + std::to_string(i) + ";");
  });
  while (snapshots.size() < 50) snapshots.push_back(kept(*turn));
  // The events are read only after the writer has ended, so that all 400 are there to join to even
  // the earliest snapshot.
  writer.join();

  const auto payloads = stream_payloads(*pages);
  for (const auto& snapshot : snapshots) {
    std::string joined = snapshot.text;
    // A snapshot at 3 holds the pieces 0 to 2, and the events 4 to 400 add the rest. Taking the
    // event at the snapshot's own number as well would double a piece.
    for (const auto& p : payloads)
      if (p["seq"].get<std::uint64_t>() > snapshot.seq) joined += p["chunk"].get<std::string>();
    ASSERT_EQ(joined, whole) << "snapshot at " << snapshot.seq;
  }
}

}  // namespace
