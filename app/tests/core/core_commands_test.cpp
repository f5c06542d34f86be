/*
 * Tests the commands that report storage paths, load the state, read the context and settings, and
 * update the settings. The state, context and settings are separate parts of the store, each with
 * its own lock, and a command may touch several of them plus their files and events. The tests
 * therefore compare what a call returned with what memory holds, what was saved and what was
 * emitted. Failure cases also check how far a command got before it stopped.
 */
#include "core/core_commands.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/app_state_ops.hpp"
#include "core/state_files.hpp"
#include "platform/data_dir.hpp"
#include "platform/recording_event_sink.hpp"
#include "records/record_kit.hpp"
#include "records/settings_records.hpp"

#include "platform/startup_notices.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace quarrow::core {
namespace {

using quarrow_test::read_file;
using quarrow_test::ScopedEnv;
using quarrow_test::TempDir;
using quarrow_test::write_file;

TEST(StorageInfoCommand, OverrideSetAndUnset) {
  TempDir tmp;
  ScopedEnv xdg("XDG_DATA_HOME", tmp.file("xdg"));
  {
    // The override wins although XDG_DATA_HOME is set as well. The inner scope ends it before the
    // second half of the test.
    ScopedEnv data(kDataDirOverrideEnv, tmp.file("over"));
    auto info = get_storage_info();
    ASSERT_TRUE(info.ok()) << info.error();
    const std::string d = tmp.file("over");
    // Comparing the complete JSON text fixes the field names and their order along with the paths.
    EXPECT_EQ(
        records::to_json_compact(*info),
        "{\"dataDir\":\"" + d + "\",\"terminalDbPath\":\"" + d + "/terminal-state.db\",\"sessionPath\":\"" +
            d + "/session.json\",\"contextPath\":\"" + d + "/context.json\",\"settingsPath\":\"" + d +
            "/settings.json\",\"dataDirOverrideEnv\":\"QUARROW_DATA_DIR\",\"dataDirOverrideActive\":true}");
  }
  // Passing nullopt removes the variable, so a value set on the machine running the tests cannot
  // leak in. The folder then falls back to "quarrow" beneath XDG_DATA_HOME.
  ScopedEnv data(kDataDirOverrideEnv, std::nullopt);
  auto info = get_storage_info();
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_FALSE(info->data_dir_override_active);
  EXPECT_EQ(info->data_dir, tmp.file("xdg/quarrow"));
  EXPECT_EQ(info->settings_path, tmp.file("xdg/quarrow/settings.json"));
  // The test never made this folder, so asking for the storage paths must have created it.
  EXPECT_TRUE(std::filesystem::is_directory(tmp.file("xdg/quarrow")));
}

// The order of the members matters: dir is derived from tmp, data exports dir, and sink refers to
// the object sink_ptr owns. Both forms of the sink are kept because load_app_state takes the
// shared pointer while update_settings takes a plain one.
class CoreCommands : public testing::Test {
 protected:
  TempDir tmp;
  std::string dir = tmp.file("data");
  ScopedEnv data{kDataDirOverrideEnv, dir};
  AppStore store;
  std::shared_ptr<RecordingEventSink> sink_ptr = std::make_shared<RecordingEventSink>();
  RecordingEventSink& sink = *sink_ptr;

  // All three parts start out for "/old", so a load for another root shows up as a change in the
  // state and in the settings.
  void SetUp() override {
    store.state = make_part<records::AppStateDto>(seed_app_state("/old"));
    store.context = make_part<records::ContextStore>(default_context_store());
    store.settings = make_part<records::AppSettings>(default_app_settings("/old"));
  }
  // An exception that leaves the callback of with() poisons the lock. It is caught here so that
  // the test can go on with the part in that condition.
  template <class T>
  static void poison(SharedPart<T>& part) {
    try {
      (void)part->with([](T&) { throw std::runtime_error("worker failed"); });
    } catch (const std::runtime_error&) {
    }
  }
  // Takes the state lock itself and lets it go on return, so call it without holding that lock.
  std::string held_state() {
    auto g = store.state->lock();
    return records::to_json_compact(**g);
  }
};

TEST_F(CoreCommands, LoadAppStateReplacesThePartsAndEmitsOnce) {
  const std::string root = tmp.file("project");
  ASSERT_TRUE(create_dir_all(root).ok());
  auto state = load_app_state(sink_ptr, store, root, false);
  ASSERT_TRUE(state.ok()) << state.error();
  EXPECT_EQ(state->workspace.project_root, root);
  EXPECT_EQ(state->workspace.project_name, "project");
  EXPECT_EQ(state->environment.backend, "quarrow");
  EXPECT_TRUE(state->environment.shell_ready);

  auto events = sink.events_named("app-state");
  // One load emits the state once, and the returned copy, the event and the held state must all be
  // the same.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload_json, records::to_json_compact(*state));
  EXPECT_EQ(held_state(), events[0].payload_json);
  // The settings read for the root changed, so every page is told them.
  auto settings = sink.events_named("settings-changed");
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_NE(settings[0].payload_json.find("\"projectRoot\":\"" + root + "\""), std::string::npos);
  // Saved, and the settings were read for that root.
  auto saved = records::deserialize_app_state_dto_from_json_text(read_file(dir + "/session.json"));
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(*saved, *state);
  auto g = store.settings->lock();
  EXPECT_EQ((*g)->project_root, root);
}

// What stands where session.json should be and cannot be read (here a
// folder) is moved aside and named; the state starts again in its place.
TEST_F(CoreCommands, AnUnreadableStateFileIsMovedAsideAndTheLoadGoesOn) {
  // The folder gets a child so that the test can later see that it was moved with its contents,
  // not emptied or made anew.
  ASSERT_TRUE(create_dir_all(dir + "/session.json/inside").ok());
  (void)take_startup_notices();
  testing::internal::CaptureStderr();
  auto state = load_app_state(sink_ptr, store, std::nullopt, std::nullopt);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(state.ok()) << state.error();
  std::string kept;
  // The end of the new name is not known in advance, so the moved folder is found by its prefix.
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename().string().starts_with("session.json.unreadable-"))
      kept = entry.path().string();
  ASSERT_FALSE(kept.empty());
  EXPECT_TRUE(std::filesystem::exists(kept + "/inside"));
  // Notices were drained just before the load, so the single one found here comes from this load
  // and not from an earlier test in the process.
  const auto notices = take_startup_notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].starts_with("session.json 无法读取，已原样另存为 session.json.unreadable-"))
      << notices[0];
}

TEST_F(CoreCommands, ConversationHistoryOfAnUnknownAgentIsEmpty) {
  records::ConversationTurn turn;
  turn.id = "turn-1";
  turn.agent_id = "claude";
  {
    // The inner scope releases the context lock before the commands below need it.
    auto g = store.context->lock();
    (*g)->agents.at("claude").conversation_history.push_back(turn);
  }
  auto known = get_conversation_history(store, "claude");
  ASSERT_TRUE(known.ok());
  ASSERT_EQ(known->size(), 1u);
  EXPECT_EQ(known->at(0).id, "turn-1");
  // The lookup is case-sensitive: "Claude" is not "claude". An unknown agent gives an empty
  // history and not an error.
  auto unknown = get_conversation_history(store, "Claude");
  ASSERT_TRUE(unknown.ok());
  EXPECT_TRUE(unknown->empty());
  auto whole = get_context_store(store);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole->agents.at("claude").conversation_history.size(), 1u);
}

TEST_F(CoreCommands, UpdateSettingsStoresNormalisedSettingsAndMemoryLimits) {
  auto next = default_app_settings("/old");
  // A browser of blanks only is normalised to "default", in the returned settings, in memory and
  // in the file alike.
  next.external_link_browser = "   ";
  next.max_turns_per_agent = 7;
  next.max_output_chars_per_turn = 1234;
  auto updated = update_settings(&sink, store, next, std::nullopt);
  ASSERT_TRUE(updated.ok()) << updated.error();
  EXPECT_EQ(updated->settings.external_link_browser, "default");
  EXPECT_EQ(get_settings(store)->external_link_browser, "default");
  auto context = get_context_store(store);
  // The two memory limits live in the settings and in the context store, so one update has to
  // change both parts and both files.
  EXPECT_EQ(context->max_turns_per_agent, 7u);
  EXPECT_EQ(context->max_output_chars_per_turn, 1234u);
  // The comma after the 7 makes the match exact: 70 would not pass.
  EXPECT_NE(read_file(dir + "/context.json").find("\"maxTurnsPerAgent\": 7,"), std::string::npos);
  EXPECT_NE(read_file(dir + "/settings.json").find("\"externalLinkBrowser\": \"default\""),
            std::string::npos);
}

TEST_F(CoreCommands, ConcurrentUpdatesLeaveBothFilesEqualToMemory) {
  // Each round races four updates and then compares files with memory. Had the file writes been
  // ordered differently from the memory changes, a file could end up holding the settings of an
  // update that memory has already replaced.
  for (int round = 0; round < 30; ++round) {
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
      writers.emplace_back([this, round, w] {
        auto next = default_app_settings("/old");
        // Every value carries its writer, so a mix of two updates is visible. In round 2, writer 3
        // sets 4 turns, 3003 characters and "browser-3".
        next.max_turns_per_agent = static_cast<std::uint32_t>(1 + w);
        next.max_output_chars_per_turn = static_cast<std::uint32_t>(1000 * (round + 1) + w);
        next.external_link_browser = "browser-" + std::to_string(w);
        ASSERT_TRUE(update_settings(&sink, store, next, std::nullopt).ok());
      });
    }
    // All writers must be finished before anything is read, or a late update could fall between
    // reading memory and reading the file.
    for (auto& t : writers) t.join();
    auto memory = get_settings(store);
    ASSERT_TRUE(memory.ok());
    // Any of the four may win, so the file is compared with whatever memory holds instead of a
    // fixed value.
    EXPECT_EQ(read_file(dir + "/settings.json"), records::settings_file_text(*memory)) << "round " << round;
    auto context = get_context_store(store);
    // The context must hold the limits of the same update that won in the settings.
    EXPECT_EQ(context->max_turns_per_agent, memory->max_turns_per_agent);
    EXPECT_EQ(read_file(dir + "/context.json"), records::to_json_pretty(*context)) << "round " << round;
    // A restart reads what memory held.
    auto reloaded = load_app_settings("/old");
    ASSERT_TRUE(reloaded.ok());
    EXPECT_EQ(reloaded->external_link_browser, memory->external_link_browser) << "round " << round;
  }
}

TEST_F(CoreCommands, InvalidNotificationSettingsAreRefusedUntouched) {
  auto next = default_app_settings("/old");
  // This change is valid by itself. It is there to show that a refused update applies none of its
  // fields: both parts must still hold the default of 50.
  next.max_turns_per_agent = 9;
  next.notification_config.smtp_enabled = true;
  // Mail switched on without a host is what makes these settings invalid.
  next.notification_config.smtp_host = "";
  auto updated = update_settings(&sink, store, next, std::nullopt);
  ASSERT_FALSE(updated.ok());
  EXPECT_FALSE(updated.error().empty());
  EXPECT_EQ(get_settings(store)->max_turns_per_agent, 50u);
  EXPECT_EQ(get_context_store(store)->max_turns_per_agent, 50u);
  // The fixture writes neither file, so finding one here would mean that the refused update had
  // saved something.
  EXPECT_FALSE(std::filesystem::exists(dir + "/settings.json"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/context.json"));
}

TEST_F(CoreCommands, PoisonedLocksFailEveryCall) {
  poison(store.settings);
  poison(store.context);
  // The second pass shows that a failed call does not clear the poison: the same error comes back.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(get_settings(store).error(), "poisoned lock: another task failed inside");
    EXPECT_EQ(update_settings(&sink, store, default_app_settings("/old"), std::nullopt).error(),
              "poisoned lock: another task failed inside");
    EXPECT_EQ(get_context_store(store).error(), "poisoned lock: another task failed inside");
    EXPECT_EQ(get_conversation_history(store, "codex").error(), "poisoned lock: another task failed inside");
  }
  // The state lock is fine: load_app_state replaces the state, then stops at the memory.
  auto state = load_app_state(sink_ptr, store, tmp.path(), false);
  ASSERT_FALSE(state.ok());
  EXPECT_EQ(state.error(), "poisoned lock: another task failed inside");
  // The new root is already in memory although the load failed, because the state is replaced
  // before the context is reached. No event was sent, so the page has not been told of it.
  EXPECT_NE(held_state().find("\"projectRoot\":\"" + tmp.path() + "\""), std::string::npos);
  EXPECT_TRUE(sink.events().empty());
}

}  // namespace
}  // namespace quarrow::core
