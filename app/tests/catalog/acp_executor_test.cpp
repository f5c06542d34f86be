/*
 * Runs the in-app slash commands against an assembled store and checks the answer text, the side
 * effects and the state left behind. There are two levels of failure: a refused command is still a
 * valid result with success set to false, while an error result means the command could not be
 * carried out, as with a poisoned session. Model, permission, effort, plan and fast settings live
 * in a session held in memory, the conversation memory is also saved to context.json, and
 * compaction reads the terminal tab, task and messages from storage. Most tests are sequences in
 * which later answers depend on earlier commands.
 */
#include "catalog/acp_executor.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "acp_store_fixture.hpp"
#include "catalog/acp_commands.hpp"
#include "catalog/acp_session.hpp"
#include "core/state_files.hpp"
#include "storage/message_store.hpp"
#include "storage/task_kernel.hpp"
#include "storage/terminal_state_store.hpp"
#include "support/programs.hpp"

namespace quarrow::catalog {
namespace {

class Executor : public test::AssembledStore {
 protected:
  // The result as the page receives it, or "error: <text>".
  std::string run(const std::string& cli, const std::string& kind, std::vector<std::string> args = {}) {
    // The raw input is only the slash and the kind, even when arguments are passed, so the answers
    // checked here come from the parsed kind and arguments.
    auto result = execute_acp_command(*store, chat::AcpCommand{kind, std::move(args), "/" + kind}, cli);
    return result ? records::to_json_compact(*result) : "error: " + result.error();
  }
  // Gives just the text of the answer, which keeps multi-line expectations readable. It does not
  // show success or side effects, so use run() where those matter.
  std::string output(const std::string& cli, const std::string& kind, std::vector<std::string> args = {}) {
    auto result = execute_acp_command(*store, chat::AcpCommand{kind, std::move(args), ""}, cli);
    return result ? result->output : "error: " + result.error();
  }
  std::string session() {
    auto s = get_acp_session(*store);
    return s ? records::to_json_compact(*s) : "error: " + s.error();
  }
};

// Builds the expected JSON by pasting, without escaping. A line break in the output must therefore
// be passed as a backslash and an n, as the project memory test does, and effects must already be
// valid JSON.
std::string ok(const std::string& output, const std::string& effects = "") {
  return R"({"success":true,"output":")" + output + R"(","sideEffects":[)" + effects + "]}";
}
// A refusal carries no side effects, so the page has nothing to apply.
std::string refused(const std::string& output) {
  return R"({"success":false,"output":")" + output + R"(","sideEffects":[]})";
}

// The steps share one store and must stay in this order. Plan mode is one switch for all CLIs:
// codex turns it on and the next step, from gemini, turns it off. Models and permission modes are
// kept per CLI, while the effort level set through claude is what codex reads back.
TEST_F(Executor, SessionCommandsInOrder) {
  EXPECT_EQ(session(),
            R"({"model":{},"permissionMode":{},"effortLevel":null,"planMode":false,"fastMode":false})");
  struct Step {
    const char* cli;
    const char* kind;
    // Only the first argument counts for /model, so "extra" is dropped, and " sonnet" keeps its
    // leading space. An empty first argument reads the value just as no argument does. /fast
    // ignores its argument and toggles, so the second "on" turns it off.
    std::vector<std::string> args;
    std::string want;
  } steps[] = {
      {"codex", "plan", {}, ok("Plan mode: ON", R"({"type":"planModeToggled","active":true})")},
      {"gemini", "plan", {}, ok("Plan mode: OFF", R"({"type":"planModeToggled","active":false})")},
      {"claude", "fast", {}, refused("The /fast command is not available for claude CLI")},
      {"codex",
       "fast",
       {"on"},
       ok("Fast mode: ON", R"({"type":"uiNotification","message":"Fast mode enabled"})")},
      {"codex",
       "fast",
       {"on"},
       ok("Fast mode: OFF", R"({"type":"uiNotification","message":"Fast mode disabled"})")},
      {"codex", "model", {}, ok("Current model for codex: default")},
      {"codex",
       "model",
       {"gpt-5", "extra"},
       ok("Model for codex set to: gpt-5", R"({"type":"modelChanged","cli_id":"codex","model":"gpt-5"})")},
      {"claude",
       "model",
       {" sonnet"},
       ok("Model for claude set to:  sonnet",
          R"({"type":"modelChanged","cli_id":"claude","model":" sonnet"})")},
      {"codex",
       "model",
       {"gpt-5.4"},
       ok("Model for codex set to: gpt-5.4",
          R"({"type":"modelChanged","cli_id":"codex","model":"gpt-5.4"})")},
      {"codex", "model", {""}, ok("Current model for codex: gpt-5.4")},
      {"claude", "permissions", {}, ok("Current permission mode for claude: acceptEdits")},
      {"codex", "permissions", {}, ok("Current permission mode for codex: workspace-write")},
      {"gemini", "permissions", {}, ok("Current permission mode for gemini: auto_edit")},
      {"codex",
       "permissions",
       {"danger-full-access"},
       ok("Permission mode for codex set to: danger-full-access",
          R"({"type":"permissionChanged","cli_id":"codex","mode":"danger-full-access"})")},
      {"codex", "permissions", {}, ok("Current permission mode for codex: danger-full-access")},
      {"claude", "effort", {"High"}, refused("Invalid effort level 'High'. Valid: low, medium, high, max")},
      {"gemini", "effort", {"high"}, refused("The /effort command is not available for gemini CLI")},
      {"codex", "effort", {}, ok("Current effort level: default")},
      {"claude",
       "effort",
       {"max"},
       ok("Effort level set to: max", R"({"type":"effortChanged","level":"max"})")},
      {"codex", "effort", {""}, ok("Current effort level: max")},
      {"codex", "goal", {"ship it"}, refused("Use /goal directly in a Codex conversation.")},
      {"claude", "goal", {}, refused("The /goal command is not available for claude CLI")},
      {"custom", "plan", {}, refused("The /plan command is not available for custom CLI")},
      {"codex", "Model", {"x"}, refused("Unknown command: /Model")},
      {"codex", "/plan", {}, refused("Unknown command: //plan")},
      {"custom", "resume", {}, refused("Unknown command: /resume")},
  };
  // A failed step does not stop the loop, so one wrong toggle can also show up as failures in
  // later steps.
  for (const auto& s : steps) EXPECT_EQ(run(s.cli, s.kind, s.args), s.want) << s.cli << " /" << s.kind;
  // The claude and gemini permission modes were only read above. Their defaults are worked out for
  // the answer and not stored, so codex is the single entry here.
  EXPECT_EQ(
      session(),
      R"({"model":{"claude":" sonnet","codex":"gpt-5.4"},"permissionMode":{"codex":"danger-full-access"},)"
      R"("effortLevel":"max","planMode":false,"fastMode":false})");

  // Nothing of it outlives the program.
  start();
  EXPECT_EQ(session(),
            R"({"model":{},"permissionMode":{},"effortLevel":null,"planMode":false,"fastMode":false})");
}

TEST_F(Executor, StatusAndHelp) {
  ASSERT_TRUE(store->state
                  ->with([](records::AppStateDto& s) {
                    // One card gets a detected runtime and the gemini card is removed, which gives
                    // /status both an installed CLI and an id without a card.
                    for (auto& card : s.agents)
                      if (card.id == "codex")
                        card.runtime = {true, "/bin/codex", "codex-cli 0.177.3", {}, {}};
                    std::erase_if(s.agents, [](const records::AgentCard& c) { return c.id == "gemini"; });
                  })
                  .ok());
  run("codex", "plan");
  run("claude", "model", {"opus"});
  EXPECT_EQ(
      output("codex", "status"),
      "CLI: codex\nInstalled: yes\nVersion: codex-cli 0.177.3\nModel: default\nPermission mode: default\n"
      "Plan mode: ON\nFast mode: OFF\nEffort: default");
  // The per-CLI default of /permissions is not used here.
  EXPECT_EQ(output("claude", "status"),
            "CLI: claude\nInstalled: no\nVersion: unknown\nModel: opus\nPermission mode: default\n"
            "Plan mode: ON\nFast mode: OFF\nEffort: default");
  // An id without a card is reported as not installed and is no error. The 45 characters are the
  // first three lines, 12 + 14 + 17 with their line breaks, and two more.
  EXPECT_EQ(output("gemini", "status").substr(0, 45), "CLI: gemini\nInstalled: no\nVersion: unknown\nMo");

  const std::string gemini = output("gemini", "help");
  // Finding the text at position 0 with a search that may start only there is a prefix test; the
  // whole help is printed on failure.
  EXPECT_EQ(
      gemini.rfind(
          "Available commands:\n  /plan  - Toggle planning mode\n  /goal [objective|pause|resume|clear] "
          "- Set or view the current Codex goal workflow (not available)\n",
          0),
      0u)
      << gemini;
  std::vector<std::string> unavailable;
  std::size_t lines = 0;
  // The end of the text counts as a line end, so the last line is included although no line break
  // follows it. After it, at becomes size + 1 and the loop stops.
  for (std::size_t at = 0, nl; at <= gemini.size(); at = nl + 1) {
    nl = std::min(gemini.find('\n', at), gemini.size());
    const std::string line = gemini.substr(at, nl - at);
    ++lines;
    // The suffix is 16 characters long, so a longer line has something in front of it. The name
    // starts after the two-space indent and runs to the next space: "  /goal [objective" gives
    // "/goal".
    if (line.size() > 16 && line.ends_with(" (not available)"))
      unavailable.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  // The heading and 15 command lines. A line break at the end of the text would make it 17.
  EXPECT_EQ(lines, 16u);
  EXPECT_EQ(unavailable, (std::vector<std::string>{"/goal", "/effort", "/fast"}));
  EXPECT_EQ(output("codex", "help").find("(not available)"), std::string::npos);
  EXPECT_NE(output("codex", "help").find("\n  /memory  - View/edit project memory files"), std::string::npos);
  EXPECT_FALSE(output("codex", "help").ends_with("\n"));
}

// Keeps the catalog and the executor in step: a kind added to the catalog without a branch in the
// executor fails here. A refusal passes, as /goal gets for codex, because only the unknown-command
// answer is ruled out.
TEST_F(Executor, EveryCatalogKindIsRecognised) {
  for (const auto& entry : build_acp_command_catalog()) {
    const std::string answer = run("codex", entry.kind);
    EXPECT_EQ(answer.find("Unknown command"), std::string::npos) << entry.kind;
  }
}

TEST_F(Executor, APoisonedSessionFailsEveryUserAndChangesNothing) {
  auto part = acp_session_part(*store);
  run("codex", "plan");
  // The exception leaves with() and reaches the test, and the session stays poisoned from then on.
  // The half-made change to fast_mode must not become visible through a later command.
  EXPECT_THROW((void)part->with([](AcpSession& s) {
    s.fast_mode = true;
    throw std::runtime_error("boom");
  }),
               std::runtime_error);
  for (const char* kind : {"plan", "fast", "model", "status"}) {
    auto result = execute_acp_command(*store, chat::AcpCommand{kind, {"x"}, ""}, "codex");
    // This is an error result, not a refusal with success set to false, so the caller can tell a
    // broken session from a bad command.
    ASSERT_FALSE(result.ok()) << kind;
    EXPECT_EQ(result.error(), "poisoned lock: another task failed inside");
  }
  EXPECT_EQ(session(), "error: poisoned lock: another task failed inside");
  // The status released the application state again; the refusals need no lock.
  EXPECT_TRUE(store->state->lock().ok());
  EXPECT_EQ(run("codex", "effort", {"HIGH"}),
            refused("Invalid effort level 'HIGH'. Valid: low, medium, high, max"));
  EXPECT_EQ(output("codex", "help").substr(0, 19), "Available commands:");
}

// ---- the conversation memory, the task kernel and the project ----

records::ConversationTurn turn(const std::string& id, const std::string& agent, const std::string& prompt,
                               const std::string& output) {
  records::ConversationTurn t;
  t.id = id;
  t.agent_id = agent;
  // The day is the last character of the id, so "c1" is dated 2026-01-01 and "k2" 2026-01-02. Ids
  // must end in a digit from 1 to 9 to give a valid date.
  t.timestamp = "2026-01-0" + id.substr(id.size() - 1) + "T10:00:00Z";
  t.user_prompt = prompt;
  t.raw_output = output;
  return t;
}

class MemoryCommands : public Executor {
 protected:
  // The memory is saved before start() so that the new store loads it from disk; in the other
  // order the store would not hold these turns.
  void SetUp() override {
    records::ContextStore memory = core::default_context_store();
    const auto c1 = turn("c1", "codex", "Fix the bug", "Fixed.");
    const auto k2 = turn("k2", "claude", "Review", "Looks fine.");
    const auto c3 = turn("c3", "codex", "Add a test", "Added.");
    memory.conversation_history = {c1, k2, c3};
    memory.agents["gemini"] = {"gemini", {}, 0};
    // c3 is the newest turn and appears twice in the agent's own list, so a rewind that removed
    // just one copy would leave two turns instead of one.
    memory.agents["codex"] = {"codex", {c1, c3, c3}, 100};
    memory.agents["claude"] = {"claude", {k2}, 40};
    ASSERT_TRUE(core::save_context_store(memory).ok());
    start();
  }
  // Reads the file again and not the store's memory, so what is checked with it has really been
  // saved. A failed load is recorded and gives an empty store, which lets the test run on.
  records::ContextStore saved() {
    auto loaded = core::load_context_store();
    EXPECT_TRUE(loaded.ok());
    return loaded ? *loaded : records::ContextStore{};
  }
};

TEST_F(MemoryCommands, CostExportRewindAndClear) {
  // The agents are listed by id although gemini was added first. The total is 40 + 100 + 0.
  EXPECT_EQ(output("gemini", "cost"),
            "Token usage estimates:\n  claude: ~40 tokens (1 turns)\n  codex: ~100 tokens (3 turns)\n"
            "  gemini: ~0 tokens (0 turns)\n  Total: ~140 tokens");
  EXPECT_EQ(output("claude", "export"),
            "# Conversation Export\n\n"
            "## [codex] 2026-01-01T10:00:00Z - Fix the bug\n\nFixed.\n\n---\n\n"
            "## [claude] 2026-01-02T10:00:00Z - Review\n\nLooks fine.\n\n---\n\n"
            "## [codex] 2026-01-03T10:00:00Z - Add a test\n\nAdded.\n\n---\n");

  // The shared history decides which turn goes, not the CLI that asks: claude's rewind removes c3,
  // a codex turn.
  EXPECT_EQ(run("claude", "rewind"),
            ok("Last conversation turn removed.", R"({"type":"conversationRewound","removed_turns":1})"));
  // Every copy of the turn leaves the agent's own list; its estimate stays.
  EXPECT_EQ(output("codex", "cost"),
            "Token usage estimates:\n  claude: ~40 tokens (1 turns)\n  codex: ~100 tokens (1 turns)\n"
            "  gemini: ~0 tokens (0 turns)\n  Total: ~140 tokens");
  EXPECT_EQ(saved().conversation_history.size(), 2u);
  EXPECT_EQ(saved().agents["codex"].conversation_history.size(), 1u);

  EXPECT_EQ(run("gemini", "clear"),
            ok("Conversation history cleared for all CLIs.", R"({"type":"historyCleared"})"));
  const records::ContextStore cleared = saved();
  EXPECT_TRUE(cleared.conversation_history.empty());
  for (const auto& [id, agent] : cleared.agents) {
    EXPECT_TRUE(agent.conversation_history.empty()) << id;
    EXPECT_EQ(agent.total_token_estimate, 0u) << id;
  }
  EXPECT_EQ(output("codex", "export"), "# Conversation Export\n");

  // With the file gone, a rewind that finds no turn must not write it again: a refused command
  // leaves the disk untouched.
  std::filesystem::remove(data + "/context.json");
  EXPECT_EQ(run("codex", "rewind"), refused("No conversation turns to rewind."));
  EXPECT_FALSE(std::filesystem::exists(data + "/context.json"));
}

TEST_F(MemoryCommands, AMemoryThatCannotBeSavedStaysChangedAndSaysSo) {
  quarrow_test::write_file(tmp.file("a file"), "");
  // The data directory would lie below a regular file, so it cannot be created and saving fails.
  // The store has already loaded its memory by then, and the variable is overridden for this
  // scope.
  quarrow_test::ScopedEnv unwritable{kDataDirOverrideEnv, tmp.file("a file") + "/data"};
  // rewind has to come first, since after clear there would be no turn left to remove.
  for (const auto& [kind, text, effect] :
       {std::tuple{"rewind", "Last conversation turn removed.",
                   R"({"type":"conversationRewound","removed_turns":1})"},
        std::tuple{"clear", "Conversation history cleared for all CLIs.", R"({"type":"historyCleared"})"}}) {
    auto result = execute_acp_command(*store, chat::AcpCommand{kind, {}, ""}, "codex");
    ASSERT_TRUE(result.ok()) << kind;
    EXPECT_FALSE(result->success) << kind;
    EXPECT_EQ(result->output.rfind(std::string(text) + " (context.json was not saved: ", 0), 0u)
        << result->output;
    EXPECT_TRUE(result->output.ends_with(")")) << result->output;
    // The side effect is reported despite the failed save, because the memory did change and the
    // page has to follow it.
    EXPECT_EQ(records::to_json_compact(result->side_effects), std::string("[") + effect + "]");
  }
  EXPECT_EQ(output("codex", "cost"),
            "Token usage estimates:\n  claude: ~0 tokens (0 turns)\n  codex: ~0 tokens (0 turns)\n"
            "  gemini: ~0 tokens (0 turns)\n  Total: ~0 tokens");
}

TEST_F(MemoryCommands, LongExportsAreCutByCharacters) {
  records::ContextStore memory;
  memory.conversation_history = {turn("x1", "codex", "p", "")};
  ASSERT_TRUE(store->context->with([&](records::ContextStore& m) { m = memory; }).ok());
  // The size of an export with an empty output is the part that surrounds the output. The loop
  // fills the rest, so the whole export has exactly the wanted number of characters.
  const std::size_t frame = output("codex", "export").size();  // all ASCII
  for (std::size_t length : {5000u, 5001u}) {
    // Two-byte characters: the limit counts characters, not bytes.
    std::string raw;
    for (std::size_t i = frame; i < length; ++i) raw += "\u00e9";
    ASSERT_TRUE(
        store->context->with([&](records::ContextStore& m) { m.conversation_history[0].raw_output = raw; })
            .ok());
    const std::string text = output("codex", "export");
    if (length == 5000) {
      EXPECT_TRUE(text.ends_with("\u00e9\n\n---\n")) << length;
    } else {
      EXPECT_TRUE(text.ends_with("\u00e9\n\n---\n\n... (5001 total characters)"))
          << text.substr(text.size() - 60);
      // Each filler character takes two bytes. At 5001 the cut drops one character, the final line
      // break, which is the single byte subtracted before the notice is added.
      EXPECT_EQ(text.size(),
                frame + 2 * (length - frame) - 1 + std::string("\n\n... (5001 total characters)").size());
    }
  }
}

TEST_F(Executor, ProjectMemoryFiles) {
  EXPECT_EQ(run("gemini", "memory"), ok("CLAUDE.md: not found\\n\\nAGENTS.md: not found"));
  std::string long_text;
  // 2000 two-byte characters and then 500 plain ones. The heading gives the full 2500 while the
  // text stops at 2000 characters, so no x may appear.
  for (int i = 0; i < 2500; ++i) long_text += i < 2000 ? "\u00e9" : "x";
  put_project("CLAUDE.md", long_text);
  // A directory of that name exists but cannot be read as a file. The placeholder takes the place
  // of the content, and the count of 12 is the length of "(unreadable)".
  std::filesystem::create_directories(project + "/AGENTS.md");
  std::string first_2000;
  for (int i = 0; i < 2000; ++i) first_2000 += "\u00e9";
  EXPECT_EQ(output("codex", "memory"),
            "CLAUDE.md (2500 chars):\n" + first_2000 + "\n\nAGENTS.md (12 chars):\n(unreadable)");
  // The lone byte is not valid UTF-8, so the file counts as unreadable and its length is again 12,
  // not 4.
  put_project("CLAUDE.md", "caf\xe9");  // Latin-1
  std::filesystem::remove(project + "/AGENTS.md");
  put_project("AGENTS.md", "Use tabs.");
  EXPECT_EQ(output("claude", "memory"),
            "CLAUDE.md (12 chars):\n(unreadable)\n\nAGENTS.md (9 chars):\nUse tabs.");
}

TEST_F(Executor, DiffInARealRepository) {
  const std::string none = ok("No uncommitted changes (or not a git repo).");
  // The project is not a repository yet. That gives the same answer as a clean one, also checked
  // after the commit below.
  EXPECT_EQ(run("codex", "diff"), none);
  auto git = [&](std::vector<std::string> args) {
    // The identity is passed on the command line, so the commit works without a git configuration
    // on the machine.
    args.insert(args.begin(),
                {"/usr/bin/git", "-C", project, "-c", "user.name=T", "-c", "user.email=t@example.com"});
    auto ran = quarrow_test::run_child(args, {}, tmp.path());
    // A fatal assertion in a lambda leaves only the lambda; the test goes on with the next step.
    ASSERT_EQ(ran.exit_code, 0) << ran.err;
  };
  git({"init", "-q"});
  put_project("a.txt", "one\n");
  git({"add", "a.txt"});
  git({"commit", "-q", "-m", "first"});
  EXPECT_EQ(run("claude", "diff"), none);
  put_project("a.txt", "two\n");
  // The leading space git puts before the first file name and the final line break are trimmed,
  // while the inner line keeps its space.
  EXPECT_EQ(output("gemini", "diff"), "a.txt | 2 +-\n 1 file changed, 1 insertion(+), 1 deletion(-)");
}

TEST_F(Executor, CompactTheActiveTab) {
  const std::string not_yet =
      refused("Not enough completed turns in the active terminal tab to compact yet.");
  EXPECT_EQ(run("codex", "compact"), not_yet);  // no active tab

  storage::PersistedTerminalState tabs;
  // The same tab id links the active tab, the task and the messages; with a different one in any
  // of them the turns would not belong to the active tab's task.
  tabs.active_terminal_tab_id = "t1";
  ASSERT_TRUE(storage::save_terminal_state(store->storage, tabs).ok());
  storage::TaskSnapshotInput task{"t1", "w1", project, "demo", "codex", "Ship it", "started", {}, {}, 0};
  auto made = storage::record_task_snapshot(store->storage, task);
  ASSERT_TRUE(made.ok()) << made.error();
  // Appends count completed turns, numbered from first, to session s1. A turn is a user message
  // and an assistant reply, and the number keeps the ids distinct between the two calls.
  auto finished_turns = [&](int first, int count) {
    storage::MessageSessionSeed seed;
    seed.terminal_tab_id = "t1";
    seed.session = {"s1", "t1", "w1", project, "demo", {}, {}, {}, "c", "u"};
    for (int i = first; i < first + count; ++i) {
      storage::PersistedChatMessage user;
      user.id = "u" + std::to_string(i);
      user.role = "user";
      user.timestamp = "t" + std::to_string(i);
      user.content = "prompt " + std::to_string(i);
      // The copy takes over the remaining fields, including the timestamp, so both messages of a
      // turn carry the same time.
      storage::PersistedChatMessage reply = user;
      reply.id = "a" + std::to_string(i);
      reply.role = "assistant";
      reply.content = "reply " + std::to_string(i);
      seed.messages.push_back(user);
      seed.messages.push_back(reply);
    }
    ASSERT_TRUE(storage::append_chat_messages(store->storage, {{seed}}).ok());
  };
  finished_turns(1, 4);
  EXPECT_EQ(run("claude", "compact"), not_yet);
  // The latest four turns are kept, so four leave nothing to summarize. The fifth makes 5 - 4 = 1
  // turn for the snapshot.
  finished_turns(5, 1);
  EXPECT_EQ(run("gemini", "compact"),
            ok("Context compacted for task " + made->task_packet.id +
                   ". Summarized 1 turns into a snapshot and kept the latest 4 turns hot.",
               R"({"type":"contextCompacted"})"));
}

}  // namespace
}  // namespace quarrow::catalog
