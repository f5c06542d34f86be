// What send_chat_message refuses before it starts anything: a CLI without a
// driver is refused before git is asked about the workspace.

#include "turns/chat_turn_start.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>

#include "platform/recording_event_sink.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace quarrow::turns {
namespace {

TEST(ChatTurnStart, AnUnknownCliIsRefusedBeforeGitRuns) {
  quarrow_test::TempDir tmp;
  // A git on the search path that only leaves a mark.
  const std::string bin = tmp.file("bin");
  std::filesystem::create_directories(bin);
  const std::string marker = tmp.file("git-ran");
  quarrow_test::write_file(bin + "/git", "#!/bin/sh\ntouch '" + marker + "'\n");
  ::chmod((bin + "/git").c_str(), 0755);
  quarrow_test::ScopedEnv path("PATH", bin + ":/usr/bin:/bin");
  std::filesystem::create_directories(tmp.file("work"));

  struct Case {
    const char* what;
    bool has_card;  // a card of that id with a program, as a custom agent has
    const char* refusal;
  };
  for (const auto& c :
       {Case{"with a card", true, "Unknown agent"}, Case{"without a card", false, "custom CLI not found"}}) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(marker);
    core::AppStore store;
    records::AppStateDto state;
    if (c.has_card) {
      records::AgentCard card;
      card.id = "custom";
      card.runtime.command_path = "/bin/true";
      state.agents.push_back(card);
    }
    store.state = make_part<records::AppStateDto>(state);
    store.settings = make_part<records::AppSettings>();
    store.active_turns = make_part<core::ActiveTurnMap>();
    chat::ChatPromptRequest request;
    request.cli_id = "custom";
    request.terminal_tab_id = "tab";
    request.assistant_message_id = "message";
    request.prompt = "hello";
    request.project_root = tmp.file("work");
    request.project_name = "work";
    const auto sent = send_chat_message(std::make_shared<RecordingEventSink>(), store, request);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), c.refusal);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "git ran before the refusal";
  }
}

}  // namespace
}  // namespace quarrow::turns
