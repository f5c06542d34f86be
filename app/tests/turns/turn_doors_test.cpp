// Every door of a chat turn goes through one owner, the turn's recorder: it
// alone takes the registry that holds a tab to one turn, taps the stream for a
// page that opens during it and for the store, and sends the turn's end once
// it stored it. A new door that bypasses it fails here.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/build_paths.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The native sources (below app/src) whose text holds `needle`, as paths below app/src.
std::set<std::string> sources_naming(const std::string& needle) {
  const fs::path src = fs::path(quarrow_test::source_dir()) / "app/src";
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
    if (read_all(entry.path()).find(needle) != std::string::npos)
      found.insert(fs::relative(entry.path(), src).generic_string());
  }
  return found;
}

TEST(TurnDoors, StreamEventsLeaveOnlyThroughTheEmitterAndTheTap) {
  EXPECT_EQ(sources_naming("kStreamChunkEvent.name"),
            (std::set<std::string>{"chat/stream_chunk_event.cpp", "process/turn_stream_tap.cpp"}));
}

TEST(TurnDoors, OnlyTheRecorderHoldsATabAndEndsATurn) {
  const std::set<std::string> recorder{"turns/turn_recorder.cpp"};
  for (const char* needle :
       {"::register_active_turn(", "::unregister_active_turn(", "tap_turn_stream(", "stream_done_event("}) {
    auto naming = sources_naming(needle);
    for (const char* own :
         {"process/active_turns.hpp", "process/active_turns.cpp", "process/turn_stream_tap.hpp",
          "process/turn_stream_tap.cpp", "chat/stream_chunk_event.hpp", "chat/stream_chunk_event.cpp"})
      naming.erase(own);
    EXPECT_EQ(naming, recorder) << needle << ": a turn held or ended outside its recorder is not stored";
  }
}

// The user's Stop goes through request_turn_stop, which refuses once the
// turn's CLI has ended; the flag is set by hand only where the program stops
// its own runs (its quit, an unattended run's limit or cancel, an answer
// that ends the turn, a hand-over's cancel).
TEST(TurnDoors, OnlyTheProgramsOwnStopsSetTheStopFlagByHand) {
  EXPECT_EQ(sources_naming("interrupt_requested.store(true)"),
            (std::set<std::string>{"automation/round_cli.cpp", "automation/round_turns.cpp",
                                   "orchestration/orchestration_run.cpp", "process/active_turns.cpp",
                                   "runtimes/approval_registries.cpp", "turns/chat_turn_worker.cpp",
                                   "turns/handoff_preparations.cpp"}));
}

TEST(TurnDoors, OnlyTheRegistryItselfLocksTheRegistry) {
  for (const char* needle : {"active_turns->lock()", "active_turns)->lock()"})
    EXPECT_EQ(sources_naming(needle), std::set<std::string>{}) << needle;
}

}  // namespace
