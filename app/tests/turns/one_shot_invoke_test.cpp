// The one-shot commands through quarrow-invoke, with the real CLIs on PATH
// and the loopback fake model server behind them: a Claude prompt job, a
// hand-over summary written by Codex, a Claude job ended by its time limit,
// and two saves of one name into the download folder.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "peers/handoff_request.hpp"
#include "peers/invoke_session.hpp"
#include "peers/offline_invoke.hpp"
#include "peers/peer_support.hpp"
#include "support/programs.hpp"

namespace {

using namespace quarrow_test::peers;
using quarrow_test::QuarrowInvoke;
using quarrow_test::read_file;

// The reference points into `state`, so the caller must keep that object alive while it uses the
// card.
const Json& card(const Json& state, const std::string& id) {
  for (const auto& c : state["agents"])
    if (c["id"] == id) return c;
  // Static, so the reference stays valid after the return. It is null, and a lookup by key in a
  // const null throws, so a missing card fails the test at the caller.
  static const Json none;
  return none;
}

// Submits the prompt job and waits, under a limit a loaded machine meets, for
// the app state the job's end sends; the core has quit when it returns, so its
// files are written. The last app state it sent.
Json state_after_job(QuarrowInvoke& invoke, const OfflineHome& home, const std::string& prompt) {
  InvokeSession session(invoke.env(), home.workspace());
  const Json answer =
      session.call("submit_prompt", {{"request", {{"agentId", "claude"}, {"prompt", prompt}}}});
  // ASSERT macros need a void function, so a refused call is only recorded here and the wait below
  // still runs.
  EXPECT_FALSE(answer.contains("error")) << answer.dump() << session.errors();
  const bool ended = session
                         .wait_event(
                             "app-state", [](const Json&) { return true; }, Millis(120000))
                         .has_value();
  // Closing comes before the scan of the lines, so an app state sent while the core quits is
  // counted too.
  session.close();
  Json last;
  // Each match overwrites the one before, which leaves the newest. The object check comes first
  // because `value` throws on any other JSON type.
  for (const auto& line : session.lines())
    if (line.is_object() && line.value("event", "") == "app-state") last = line["payload"];
  // Null when the wait ran out, even if closing brought a late app state; callers test `is_object`
  // to tell the two apart.
  return ended ? last : Json();
}

TEST(OneShotInvoke, ClaudePromptJobRecordsTheReply) {
  REQUIRE_CLI(Cli::claude);
  const std::string reply = "The fake has looked at the project.";
  START_FAKE(fake, (Json{{"anthropic", {{{"text", reply}}}}}));
  OfflineHome home(fake);
  QuarrowInvoke invoke;
  use_offline_home(invoke, home);

  const Json state = state_after_job(invoke, home, "Look");
  ASSERT_TRUE(state.is_object()) << "the job never ended";
  EXPECT_EQ(state["artifacts"][0]["summary"], reply);
  EXPECT_EQ(state["artifacts"][0]["title"], "Claude output");
  EXPECT_EQ(card(state, "claude")["status"], "ready");

  // With exceptions off, a file that does not parse gives a discarded value instead of throwing
  // here.
  const Json context = Json::parse(read_file(invoke.data_dir() + "/context.json"), nullptr, false);
  const Json& turns = context["agents"]["claude"]["conversationHistory"];
  ASSERT_EQ(turns.size(), 1u) << context.dump();
  // The history keeps the output's closing newline, while the artifact summary above equals the
  // bare reply.
  EXPECT_EQ(turns[0]["rawOutput"], reply + "\n");
  EXPECT_EQ(turns[0]["userPrompt"], "Look");
  EXPECT_EQ(turns[0]["exitCode"], 0);
  // The prompt reached the model as one argument, the job frame included.
  const auto requests = fake.model_requests("anthropic");
  ASSERT_EQ(requests.size(), 1u);
  // `dump` writes a line break as a backslash and an n, so the text searched for holds those two
  // characters rather than a real newline.
  EXPECT_NE(requests[0]["body"].dump().find("--- User request ---\\nLook"), std::string::npos);
}

TEST(OneShotInvoke, CodexWritesTheHandoffForClaude) {
  REQUIRE_CLI(Cli::codex);
  // The reply has a lead-in sentence and bold lower-case headings. The checks below expect the
  // sentence gone and the headings plain and capitalised: "### **current goal**" comes back as
  // "### Current Goal".
  const std::string reply =
      "Here is the handoff you asked for.\n\n## **previous session handoff**\n\n### **current goal**\nFinish "
      "the "
      "parser.\n\n### **important findings**\nThe lexer is fine.\n\n### **changes made**\nNone yet.\n\n"
      "### **validation**\nNot run.\n\n### **remaining work**\nThe parser.\n\n### **user constraints**\nNo "
      "new "
      "dependencies.";
  START_FAKE(fake, (Json{{"openai", {{{"text", reply}}}}}));
  OfflineHome home(fake);
  QuarrowInvoke invoke;
  use_offline_home(invoke, home);

  Json handoff = handoff_request(home, "codex", "claude");
  handoff.update({{"reason", "manual-switch"}, {"latestUserPrompt", "Write the parser"}});
  const Json request = {{"request", handoff}};
  auto run = invoke.call("prepare_cli_handoff", request.dump());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const Json result = Json::parse(run.out, nullptr, false);
  const std::string summary = result.value("summary", "");
  // `rfind` from position 0 can match only at the very start, so any text left before the heading
  // gives npos and fails.
  EXPECT_EQ(summary.rfind("## Previous Session Handoff\n\n### Current Goal\nFinish the parser.", 0), 0u)
      << run.out;
  EXPECT_NE(summary.find("### User Constraints\nNo new dependencies."), std::string::npos);
  EXPECT_EQ(summary.find("Here is the handoff"), std::string::npos);
  EXPECT_TRUE(result["createdAt"].is_string());

  const auto requests = fake.model_requests("openai");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0]["body"].dump().find("compact cross-CLI handoff from codex to claude"),
            std::string::npos);
  EXPECT_NE(requests[0]["body"].dump().find("Latest user goal: Write the parser"), std::string::npos);
  EXPECT_TRUE(home_processes_gone(home.home()));
}

TEST(OneShotInvoke, StalledClaudeJobEndsAtTheSettingsLimit) {
  REQUIRE_CLI(Cli::claude);
  START_FAKE(fake, (Json{{"anthropic", {{{"stall", "after_start"}}}}}));
  OfflineHome home(fake);
  QuarrowInvoke invoke;
  use_offline_home(invoke, home);
  auto settings = invoke.call("get_settings", "{}");
  ASSERT_EQ(settings.exit_code, 0) << settings.err;
  // The whole settings object is read, one field changed and all of it written back, so the other
  // settings keep their values. This happens before the session starts.
  Json changed = Json::parse(settings.out);
  // Long enough for a loaded machine's Claude to send its request before the limit.
  changed["processTimeoutMs"] = 15000;
  quarrow_test::write_file(invoke.data_dir() + "/settings.json", changed.dump());

  // The helper waits up to 120 s, which leaves about 105 s after the 15 s limit for the job to be
  // ended and reported.
  const Json state = state_after_job(invoke, home, "Wait");
  ASSERT_TRUE(state.is_object()) << "the job never ended";
  EXPECT_EQ(state["activity"][0]["title"], "claude failed");
  EXPECT_EQ(state["activity"][0]["detail"], "Process timed out after 15000ms");
  EXPECT_EQ(card(state, "claude")["summary"], "The last job failed before a usable output was captured.");
  const Json context = Json::parse(read_file(invoke.data_dir() + "/context.json"), nullptr, false);
  EXPECT_EQ(context["agents"]["claude"]["conversationHistory"][0]["exitCode"], 1);
  // One request shows that the limit struck after Claude had reached the model, and that the
  // stalled call was not sent again.
  EXPECT_EQ(fake.model_requests("anthropic").size(), 1u);
  EXPECT_TRUE(home_processes_gone(home.home())) << processes_of_home(home.home()).size() << " left";
}

TEST(OneShotInvoke, SavesIntoTheXdgDownloadFolder) {
  QuarrowInvoke invoke;
  const std::string home = invoke.root() + "/home";
  // Set before the first call, so the command finds the user-dirs.dirs written below.
  invoke.env()["XDG_CONFIG_HOME"] = home + "/.config";
  std::filesystem::create_directories(home + "/.config");
  // `$HOME` must be expanded by the command, as the saved paths below start with `home`. The test
  // itself does not create Incoming.
  quarrow_test::write_file(home + "/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n");

  const std::string args = R"({"fileName":"report: 3/4?.md","content":"# Report\n"})";
  auto first = invoke.call("save_text_to_downloads", args);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  // The colon, slash and question mark each become a dash, and the space stays: "report: 3/4?.md"
  // gives "report- 3-4-.md".
  EXPECT_EQ(Json::parse(first.out), home + "/Incoming/report- 3-4-.md");
  auto second = invoke.call("save_text_to_downloads", args);
  ASSERT_EQ(second.exit_code, 0) << second.err;
  // The name is taken now, so "-2" goes between stem and extension. The stem already ends in a
  // dash, hence the two in a row.
  EXPECT_EQ(Json::parse(second.out), home + "/Incoming/report- 3-4--2.md");
  EXPECT_EQ(read_file(home + "/Incoming/report- 3-4-.md"), "# Report\n");

  // A null name is refused with exit code 1 and an error that names the field, not replaced by a
  // default name.
  auto missing = invoke.call("save_text_to_downloads", R"({"fileName":null,"content":"x"})");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("fileName"), std::string::npos) << missing.err;
}

}  // namespace
