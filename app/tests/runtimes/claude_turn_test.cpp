// The Claude turn driver against stand-in CLIs (small shell scripts printing
// what a case needs) for its judging, and its pure pieces: the command line,
// the user message, the exit-status text and the resume fallback's rule. The
// real CLI runs in the chat-turn tests of the turns area.

#include "runtimes/claude_turn.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

#include "peers/claude_stream_lines.hpp"
#include "platform/recording_event_sink.hpp"
#include "process/run_targets.hpp"
#include "process/utf8_text.hpp"
#include "support/temp_dir.hpp"
#include "support/time_bound.hpp"

namespace quarrow::runtimes {
namespace {

using records::Json;
using Block = chat::ChatMessageBlock;
using quarrow_test::read_file;
using quarrow_test::TempDir;
using quarrow_test::write_file;

TEST(ClaudeTurnLines, ArgumentsInTheirOrder) {
  ClaudeTurnRequest r{{.target = quarrow_test::run_target("/")}};
  r.write_mode = true;
  r.session_options.model["claude"] = " ";  // a blank model is still passed
  r.session_options.effort_level = "high";
  auto args = claude_turn_args(r, std::string("s-1"));
  ASSERT_EQ(args.size(), 17u);
  EXPECT_EQ((std::vector<std::string>(args.begin(), args.begin() + 11)),
            (std::vector<std::string>{"-p", "--input-format", "stream-json", "--output-format", "stream-json",
                                      "--verbose", "--include-partial-messages", "--permission-prompt-tool",
                                      "stdio", "--permission-mode", "acceptEdits"}));
  EXPECT_EQ((std::vector<std::string>(args.begin() + 11, args.end())),
            (std::vector<std::string>{"--model", " ", "--effort", "high", "--resume", "s-1"}));

  ClaudeTurnRequest blank{{.target = quarrow_test::run_target("/")}};
  blank.session_options.effort_level = "  ";
  blank.previous_session =
      records::AgentTransportSession{"claude", "claude-cli", "old", {}, "opus", {}, {}, {}};
  args = claude_turn_args(blank, std::string(" "));
  EXPECT_EQ((std::vector<std::string>(args.begin() + 10, args.end())),
            (std::vector<std::string>{"plan", "--model", "opus"}));

  // The model picker's "default" is the CLI's own, not the last session's
  // model, which a resumed session would keep: the CLI's own word for it.
  blank.session_options.model["claude"] = "Default";
  args = claude_turn_args(blank, std::string(" "));
  EXPECT_EQ((std::vector<std::string>(args.begin() + 10, args.end())),
            (std::vector<std::string>{"plan", "--model", "default"}));
  // A new session starts on the default of itself.
  blank.previous_session.reset();
  args = claude_turn_args(blank, std::nullopt);
  EXPECT_EQ((std::vector<std::string>(args.begin() + 10, args.end())), (std::vector<std::string>{"plan"}));
}

TEST(ClaudeTurnLines, TheUserMessage) {
  EXPECT_EQ(
      claude_user_message(" hi\n", {})->dump(),
      R"({"message":{"content":" hi\n","role":"user"},"parent_tool_use_id":null,"session_id":"","type":"user"})");

  TempDir dir("claude-images");
  const std::string png = dir.file("dot.png");
  write_file(png, std::string("\x89PNG\r\n\x1a\n", 8));
  auto images = claude_user_message("  ", {"https://example.invalid/a.png", png});
  ASSERT_TRUE(images.ok()) << images.error();
  const Json& content = (*images)["message"]["content"];
  ASSERT_EQ(content.size(), 2u);  // a blank prompt adds no text block
  EXPECT_EQ(content[0], (Json{{"source", {{"type", "url"}, {"url", "https://example.invalid/a.png"}}},
                              {"type", "image"}}));
  EXPECT_EQ(content[1]["source"]["type"], "base64");
  EXPECT_EQ(content[1]["source"]["media_type"], "image/png");
  EXPECT_EQ(content[1]["source"]["data"], "iVBORw0KGgo=");

  auto with_text = claude_user_message("look", {png});
  EXPECT_EQ((*with_text)["message"]["content"][1], (Json{{"text", "look"}, {"type", "text"}}));
  EXPECT_FALSE(claude_user_message("x", {dir.file("missing.png")}).ok());
}

TEST(ClaudeTurnLines, ExitTextsAndTheResumeRule) {
  EXPECT_EQ(claude_exit_status_text(2), "exit code: 2");
  EXPECT_EQ(claude_exit_status_text(-1073741510), "exit code: 0xc000013a");
  const std::pair<const char*, bool> cases[] = {
      {"No conversation found with session ID: abc", true},
      {"Session Not Found", true},
      {"invalid SESSION id", true},
      {"could not resume session", true},
      {"Claude CLI exited with exit code: 2", false},
      {"resume failed", false},  // no "session"
  };
  for (const auto& [error, rejected] : cases) EXPECT_EQ(claude_session_rejected(error), rejected) << error;
}

// A stand-in CLI: reads the user message, prints `out`, writes `err` to
// standard error and exits with `code`. Each run's arguments are logged.
class ScriptedClaude : public testing::Test {
 protected:
  TempDir dir{"claude-script"};
  RecordingEventSink sink;

  std::string script(const std::string& body) {
    const std::string path = dir.file("claude");
    write_file(path, "#!/bin/sh\necho \"$*\" >> " + dir.file("args.log") + "\nIFS= read -r message\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::string printing(const std::string& out, const std::string& err = "", int code = 0) {
    write_file(dir.file("out.txt"), out);
    write_file(dir.file("err.txt"), err);
    return script("cat " + dir.file("out.txt") + "\ncat " + dir.file("err.txt") + " >&2\nexit " +
                  std::to_string(code) + "\n");
  }

  ClaudeTurnRequest request(std::string program) {
    ClaudeTurnRequest r{{.target = quarrow_test::run_target(dir.path())}};
    r.app = &sink;
    r.program = std::move(program);
    r.prompt = "hi";
    r.terminal_tab_id = "tab";
    r.message_id = "msg";
    r.idle_limit_ms = 60000;
    r.approval_rules = make_part<core::ClaudeApprovalRules>();
    r.pending_approvals = make_part<PendingApprovals>();
    return r;
  }
  std::vector<std::string> runs() {
    std::vector<std::string> lines;
    std::istringstream in(read_file(dir.file("args.log")));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

std::string result_line(const Json& extra = Json::object()) {
  Json line = {{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"session_id", "s-1"}};
  line.update(extra);
  return line.dump() + "\n";
}

const Block::Status* status_block(const std::vector<Block>& blocks, const std::string& level) {
  for (const auto& b : blocks)
    if (const auto* s = std::get_if<Block::Status>(&b.value); s && s->level == level) return s;
  return nullptr;
}

TEST_F(ScriptedClaude, TheOutcomeIsJudgedFromResultExitAndStderr) {
  struct Case {
    const char* name;
    std::string out;
    std::string err;
    int code;
    std::optional<std::string> error;  // the attempt fails with this
    std::int32_t exit_code = 0;
    std::string content;
    std::optional<std::string> error_block = {};  // the status block of level "error"
  };
  const std::string delta_interrupted =
      Json{{"type", "stream_event"},
           {"event", {{"type", "message_delta"}, {"delta", {{"stop_reason", "interrupted"}}}}}}
          .dump() +
      "\n";
  const std::string streamed = Json{{"type", "stream_event"},
                                    {"event",
                                     {{"type", "content_block_start"},
                                      {"index", 0},
                                      {"content_block", {{"type", "text"}, {"text", "Half"}}}}}}
                                   .dump() +
                               "\n";
  const Case cases[] = {
      {"result text", "\n  \n" + result_line({{"result", "Hi there"}}), "", 0, {}, 0, "Hi there"},
      {"error result with text",
       result_line({{"is_error", true}, {"result", "Boom"}}),
       "",
       0,
       {},
       1,
       "Boom",
       "Boom"},
      {"error result after streamed text",
       streamed + result_line({{"is_error", true}, {"result", "API Error"}}),
       "",
       1,
       {},
       1,
       "Half",
       "API Error"},
      {"error result, stderr only",
       result_line({{"is_error", true}}),
       " broke \n",
       0,
       {},
       1,
       "broke",
       "broke"},
      {"error result, nothing", result_line({{"is_error", true}}), "", 0,
       "Claude CLI failed before returning a usable result."},
      {"exit 2, nothing", "", "", 2, "Claude CLI exited with exit code: 2"},
      // The CLI's own words end a failed turn; the prompt it echoed and keys do not.
      {"exit 3, stderr", "", "hi\nfatal: no key sk-ant-0123456789abcdefghij\n", 3,
       "Claude CLI exited with exit code: 3\n\nstderr:\nfatal: no key [redacted]"},
      {"exit 0, nothing parsed", "<html>\n{\"type\":\n", "", 0,
       "Claude CLI ended without any stream-json output"},
      {"interrupted", delta_interrupted + result_line(), "", 0, {}, 130, ""},
  };
  for (const auto& c : cases) {
    auto outcome = run_claude_turn(request(printing(c.out, c.err, c.code)), std::nullopt);
    if (c.error) {
      ASSERT_FALSE(outcome.ok()) << c.name;
      EXPECT_EQ(outcome.error(), *c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(outcome.ok()) << c.name << ": " << outcome.error();
    EXPECT_EQ(outcome.result().exit_code, c.exit_code) << c.name;
    EXPECT_EQ(outcome.result().content, c.content) << c.name;
    EXPECT_EQ(outcome.result().content_format, "markdown") << c.name;
    const auto* error_block = status_block(outcome.result().blocks, "error");
    EXPECT_EQ(error_block ? std::optional(error_block->text) : std::nullopt, c.error_block) << c.name;
    if (!c.err.empty()) {
      EXPECT_NE(outcome.result().raw_output.find("stderr:"), std::string::npos) << c.name;
    }
  }
}

TEST_F(ScriptedClaude, UnparsedLinesAndTheMaxTokenStopAddWarnings) {
  const std::string max_tokens =
      Json{{"type", "stream_event"},
           {"event", {{"type", "message_delta"}, {"delta", {{"stop_reason", "max_tokens"}}}}}}
          .dump();
  auto outcome = run_claude_turn(
      request(printing("not json\n" + max_tokens + "\n" + result_line({{"result", "Cut"}}))), std::nullopt);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  const auto& blocks = outcome.result().blocks;
  ASSERT_EQ(blocks.size(), 3u);
  const auto* unparsed = std::get_if<Block::Status>(&blocks[0].value);
  ASSERT_TRUE(unparsed);
  EXPECT_EQ(unparsed->level, "warning");
  EXPECT_TRUE(unparsed->text.starts_with("Claude stream-json emitted 1 unparsed line(s).\n"))
      << unparsed->text;
  EXPECT_TRUE(unparsed->text.ends_with(" | not json")) << unparsed->text;
  EXPECT_EQ(std::get<Block::Text>(blocks[1].value).text, "Cut");
  EXPECT_EQ(std::get<Block::Status>(blocks[2].value).text,
            "Claude stopped because it hit the max token limit.");
}

// The parser's message quotes the bytes it stopped at; the warning is text all the same.
TEST_F(ScriptedClaude, AnUnparsedLineThatIsNotUtf8IsQuotedAsText) {
  auto outcome = run_claude_turn(request(printing("{\"a\":\"\xFF\"}\n" + result_line({{"result", "Ok"}}))),
                                 std::nullopt);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  const auto* warning = status_block(outcome.result().blocks, "warning");
  ASSERT_TRUE(warning);
  EXPECT_TRUE(process::is_valid_utf8(warning->text)) << warning->text;
  EXPECT_TRUE(warning->text.ends_with(" | {\"a\":\"\xEF\xBF\xBD\"}")) << warning->text;
}

TEST_F(ScriptedClaude, OutputAfterTheResultIsNotReadAndTheInputIsClosed) {
  write_file(dir.file("out.txt"), result_line({{"result", "First"}}));
  // Waits for the end of its input, then prints a second result.
  auto program = script(
      "cat " + dir.file("out.txt") + "\ncat > /dev/null\n" + "echo '" +
      result_line({{"result", "Second"}}).substr(0, result_line({{"result", "Second"}}).size() - 1) + "'\n");
  auto outcome = run_claude_turn(request(program), std::nullopt);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(outcome.result().content, "First");
  EXPECT_EQ(outcome.result().transport_session.thread_id, "s-1");
}

// A CLI that gave its result and then neither ends nor reads is ended a while
// after its input closed; its result stands.
TEST_F(ScriptedClaude, ACliThatLingersAfterItsResultIsEnded) {
  write_file(dir.file("out.txt"), result_line({{"result", "Done"}}));
  constexpr auto kLinger = std::chrono::seconds(300);
  auto program =
      script("cat " + dir.file("out.txt") + "\nexec sleep " + std::to_string(kLinger.count()) + "\n");
  const auto started = std::chrono::steady_clock::now();
  auto outcome = run_claude_turn(request(program), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, quarrow_test::half_of(kLinger));
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(outcome.result().content, "Done");
  EXPECT_EQ(outcome.result().exit_code, 0);
}

TEST_F(ScriptedClaude, AGoneSessionIsRunAgainWithoutResumeOnce) {
  const std::string gone = Json{{"type", "result"},
                                {"subtype", "error_during_execution"},
                                {"is_error", true},
                                {"errors", {"No conversation found with session ID: old"}},
                                {"startup_failure_reason", "resume_target_not_found"}}
                               .dump();
  write_file(dir.file("gone.txt"), gone + "\n");
  write_file(dir.file("fresh.txt"), result_line({{"result", "Fresh"}, {"session_id", "s-2"}}));
  auto program = script("case \"$*\" in *--resume*) cat " + dir.file("gone.txt") + "; exit 1;; esac\ncat " +
                        dir.file("fresh.txt") + "\n");
  auto r = request(program);
  r.previous_session = records::AgentTransportSession{"claude", "claude-cli", "old", {}, {}, {}, {}, {}};
  auto outcome = run_claude_turn_with_fallback(r);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(outcome.result().content, "Fresh");
  EXPECT_EQ(outcome.result().transport_session.thread_id, "s-2");
  const auto args = runs();
  ASSERT_EQ(args.size(), 2u);
  EXPECT_NE(args[0].find("--resume old"), std::string::npos);
  EXPECT_EQ(args[1].find("--resume"), std::string::npos);

  // An exit-code failure of a resumed attempt is not repeated.
  std::filesystem::remove(dir.file("args.log"));
  auto failing = request(printing("", "", 2));
  failing.previous_session = r.previous_session;
  auto failed = run_claude_turn_with_fallback(failing);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Claude CLI exited with exit code: 2");
  EXPECT_EQ(runs().size(), 1u);
}

TEST_F(ScriptedClaude, AFailureKeepsWhatStreamed) {
  auto outcome = run_claude_turn(request(printing(quarrow_test::peers::claude_text_then_bad_request("Half"))),
                                 std::nullopt);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "Claude permission request missing request_id");
  EXPECT_EQ(outcome.failure().partial_content, "Half");
}

// A CLI that ends before it reads its prompt (as ssh does when its host is
// unreachable) is reported in its own words, not as the broken pipe the prompt
// met: a prompt larger than the pipe always meets it.
TEST_F(ScriptedClaude, ACliThatEndsBeforeItsPromptIsReadSaysWhy) {
  const std::string path = dir.file("claude");
  write_file(
      path,
      "#!/bin/sh\nexec 0<&-\necho 'ssh: connect to host h port 22: Connection refused' >&2\nexit 255\n");
  ::chmod(path.c_str(), 0755);
  ClaudeTurnRequest r = request(path);
  r.prompt = std::string(1 << 20, 'x');
  auto outcome = run_claude_turn(r, std::nullopt);
  ASSERT_FALSE(outcome.ok());
  EXPECT_NE(outcome.error().find("Connection refused"), std::string::npos) << outcome.error();
  EXPECT_EQ(outcome.error().find("Broken pipe"), std::string::npos) << outcome.error();
}

}  // namespace
}  // namespace quarrow::runtimes
