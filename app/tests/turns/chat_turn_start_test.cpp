// What send_chat_message refuses before it starts anything: a CLI without a
// driver is refused before git is asked about the workspace, an attachment
// that cannot be read before any CLI starts.

#include "turns/chat_turn_start.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>

#include "chat/image_attachments.hpp"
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
  // The two refusals differ, so each case also shows how far the lookup came: a card with that id
  // exists but no driver fits it, or there is no card at all.
  for (const auto& c :
       {Case{"with a card", true, "Unknown agent"}, Case{"without a card", false, "custom CLI not found"}}) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, so a mark left by the first cannot be blamed on the second. Removing
    // a file that does not exist is no error.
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
    // The folder exists, so the refusal cannot be the one for a missing workspace.
    request.project_root = tmp.file("work");
    request.project_name = "work";
    const auto sent = send_chat_message(std::make_shared<RecordingEventSink>(), store, request);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), c.refusal);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "git ran before the refusal";
  }
}

// The same refusal for all three CLIs, and their program never starts.
TEST(ChatTurnStart, AnAttachmentThatCannotBeReadFailsTheTurnForEveryCli) {
  quarrow_test::TempDir tmp;
  std::filesystem::create_directories(tmp.file("work"));
  const std::string marker = tmp.file("cli-ran");
  const std::string program = tmp.file("cli");
  quarrow_test::write_file(program, "#!/bin/sh\ntouch '" + marker + "'\n");
  ::chmod(program.c_str(), 0755);
  // The name promises a PNG but the bytes are text, so this one has to fail on its content.
  // notes.txt fails earlier, on an extension that gives no image type, and gone.png is never
  // written.
  quarrow_test::write_file(tmp.file("notes.png"), "plain text, not a picture");
  quarrow_test::write_file(tmp.file("notes.txt"), "plain text");
  const std::string gone = tmp.file("gone.png");

  struct Case {
    std::string attachment;
    std::string refusal_starts;
  };
  // Only the start of each refusal is compared, since the one for the missing file goes on with
  // the reason the read failed.
  const Case cases[] = {
      {gone, "Failed to read image attachment `" + gone + "`: "},
      {tmp.file("notes.png"), "Image attachment `" + tmp.file("notes.png") + "` is not a image/png image."},
      {tmp.file("notes.txt"), "Could not determine media type for `notes.txt`."},
  };
  // Three CLIs times three attachments give nine turns, each on a new store. The marker is never
  // cleared in between, because no turn may leave one.
  for (const std::string cli : {"codex", "claude", "gemini"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(cli + " " + c.attachment);
      core::AppStore store;
      records::AppStateDto state;
      records::AgentCard card;
      card.id = cli;
      // The card points at a program that exists and can run, so the turn is not refused for a
      // missing CLI before the attachment is looked at.
      card.runtime.command_path = program;
      state.agents.push_back(card);
      store.state = make_part<records::AppStateDto>(state);
      store.settings = make_part<records::AppSettings>();
      store.active_turns = make_part<core::ActiveTurnMap>();
      chat::ChatPromptRequest request;
      request.cli_id = cli;
      request.terminal_tab_id = "tab";
      request.assistant_message_id = "message";
      request.prompt = "what is in the picture?";
      request.project_root = tmp.file("work");
      request.project_name = "work";
      request.image_attachments = std::vector<std::string>{c.attachment};
      const auto sent = send_chat_message(std::make_shared<RecordingEventSink>(), store, request);
      ASSERT_FALSE(sent.ok());
      EXPECT_TRUE(sent.error().starts_with(c.refusal_starts)) << sent.error();
      EXPECT_FALSE(std::filesystem::exists(marker)) << "the CLI started";
    }
  }
}

TEST(ChatTurnStart, AnImageOrAnAddressPassesTheAttachmentCheck) {
  quarrow_test::TempDir tmp;
  // The length is passed because the bytes contain zeros: built from the bare literal, the string
  // would end after the 8 signature bytes. With it, all 16 are written: the signature, four length
  // bytes and IHDR.
  quarrow_test::write_file(tmp.file("dot.png"), std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  EXPECT_TRUE(chat::check_image_attachment(tmp.file("dot.png")).ok());
  // An address passes although no such file exists on disk. A data URL is judged by its media
  // type, so image/png passes and text/plain does not.
  EXPECT_TRUE(chat::check_image_attachment("https://example.com/a.png").ok());
  EXPECT_TRUE(chat::check_image_attachment("data:image/png;base64,iVBORw0KGgo=").ok());
  EXPECT_FALSE(chat::check_image_attachment("data:text/plain;base64,aGk=").ok());
}

}  // namespace
}  // namespace quarrow::turns
