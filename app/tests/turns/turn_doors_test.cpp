// Every door of a chat turn goes through the same primitives: the registry
// that holds a tab to one turn, the tap that keeps its stream for a page that
// opens during it, and the one emitter of stream events. A new door that
// bypasses them fails here.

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

TEST(TurnDoors, EveryRegisteredTurnStreamsThroughTheTap) {
  auto registering = sources_naming("::register_active_turn(");
  registering.erase("process/active_turns.hpp");
  registering.erase("process/active_turns.cpp");
  ASSERT_FALSE(registering.empty());
  for (const auto& file : registering)
    EXPECT_TRUE(sources_naming("tap_turn_stream(").contains(file))
        << file << " registers a turn whose stream no page that opens during it can join";
}

TEST(TurnDoors, OnlyTheRegistryItselfLocksTheRegistry) {
  for (const char* needle : {"active_turns->lock()", "active_turns)->lock()"})
    EXPECT_EQ(sources_naming(needle), std::set<std::string>{}) << needle;
}

}  // namespace
