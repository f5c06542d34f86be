// A CLI's failure as a headline: its own lines, no stack frames, the last
// twenty at most.

#include "process/failure_headline.hpp"

#include <gtest/gtest.h>

#include <string>

using quarrow::process::cli_failure_headline;

// Each text is compared whole with its expected headline, so line breaks and indentation count as
// much as the words. Blank lines around the text go, CRLF becomes LF, and text of nothing but
// blanks gives an empty headline. From the Python trace only the "File" line is dropped, while the
// source line "    run()" stays. A line that merely starts with an indented "at", as in "  at
// least one prompt", is not a frame and must survive with its indentation.
TEST(FailureHeadline, KeepsTheCliWordsWithoutStackFramesAndOnlyTheLastLines) {
  const struct {
    // Shown only when a case fails, to tell which row it was.
    const char* name;
    std::string text;
    std::string headline;
  } cases[] = {
      {"one line", "codex CLI not found", "codex CLI not found"},
      {"a V8 trace",
       "\nError: 429 Too Many Requests\n    at GeminiClient.send (file:///x/client.js:10:5)\n"
       "    at async main (file:///x/index.js:3:1)\n\n",
       "Error: 429 Too Many Requests"},
      {"a Python trace",
       "Traceback (most recent call last):\r\n  File \"x.py\", line 3, in <module>\r\n    run()\r\n"
       "RuntimeError: boom\r\n",
       "Traceback (most recent call last):\n    run()\nRuntimeError: boom"},
      {"indented words that are no frames", "usage:\n  at least one prompt\n   atlas",
       "usage:\n  at least one prompt\n   atlas"},
      {"blank", " \n\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cli_failure_headline(c.text), c.headline) << c.name;

  std::string long_text;
  for (int i = 1; i <= 30; ++i) long_text += "line " + std::to_string(i) + "\n";
  const std::string headline = cli_failure_headline(long_text);
  EXPECT_EQ(headline.rfind("line 11\n", 0), 0u) << headline;
  EXPECT_EQ(headline.substr(headline.size() - 7), "line 30");
}

// What Node CLIs print when they fail: the Gemini CLI's stderr for a model
// stream cut hard (one attempt), and the other shapes Node gives frames and
// dumps. A JSON body over several lines is the CLI's words and stays.
TEST(FailureHeadline, FoldsNodeErrorDumpsToTheErrorAndItsCauses) {
  // The last frame ends in "{", which opens a dump of the error's properties. Of that dump only
  // the cause's message stays, without its "[cause]:" label; code and socket go. "Error handling
  // request {" opens a plain object: the words before the brace stay, and the second object,
  // opened on the line that closes the first, goes too.
  const std::string gemini_cut =
      "[STARTUP] Phase 'cli_startup' was started but never ended. Skipping metrics.\n"
      "Error when talking to Gemini API Full report available at: /tmp/t/gemini-client-error.json "
      "TypeError: terminated\n"
      "    at Fetch.onAborted (node:internal/deps/undici/undici:11350:53)\n"
      "    at Fetch.emit (node:events:524:28)\n"
      "    at Request.onError (file:///x/bundle/chunk-CP2ZRJOD.js:215953:31)\n"
      "    at TCP.<anonymous> (node:net:343:12) {\n"
      "  [cause]: SocketError: other side closed\n"
      "      at Socket.onHttpSocketEnd (file:///x/bundle/chunk-CP2ZRJOD.js:220924:27)\n"
      "      at process.processTicksAndRejections (node:internal/process/task_queues:82:21) {\n"
      "    code: 'UND_ERR_SOCKET',\n"
      "    socket: {\n"
      "      localAddress: '127.0.0.1',\n"
      "      timeout: undefined,\n"
      "      bytesRead: 674\n"
      "    }\n"
      "  }\n"
      "}\n"
      "Error handling request {\n"
      "  id: 5,\n"
      "  jsonrpc: '2.0',\n"
      "  method: 'session/prompt',\n"
      "  params: {\n"
      "    prompt: [ [Object] ],\n"
      "    sessionId: 'cd8787ff-97b5-432c-b98d-afe3c5f7f87f'\n"
      "  }\n"
      "} { code: 500, message: 'terminated', data: undefined }\n";
  // In the nested case the quoted "}" must not count as a closing brace, or the dump would end
  // before the inner cause. "Gave up." after the last brace shows that folding stops there. The
  // JSON body also opens with a brace at a line's end, but its keys are in double quotes, and it
  // stays whole.
  const struct {
    const char* name;
    std::string text;
    std::string headline;
  } cases[] = {
      {"a cut Gemini stream", gemini_cut,
       "[STARTUP] Phase 'cli_startup' was started but never ended. Skipping metrics.\n"
       "Error when talking to Gemini API Full report available at: /tmp/t/gemini-client-error.json "
       "TypeError: terminated\n"
       "SocketError: other side closed\n"
       "Error handling request"},
      {"frames of every shape",
       "Error: boom\n    at new Promise (<anonymous>)\n    at async Promise.all (index 0)\n"
       "    at file:///x/index.js:3:1\n    at node:internal/main/run_main_module:28:49\n"
       "    ... 4 lines matching cause stack trace ...\n    at Module._compile "
       "(node:internal/modules/cjs/loader:1554:14)",
       "Error: boom"},
      {"nested causes with quoted braces",
       "Error: outer\n    at f (file:///x.js:1:1) {\n  [cause]: Error: middle\n      at g (file:///x.js:2:2) "
       "{\n"
       "    detail: 'a } in a string {',\n    [cause]: Error: inner {\n      code: 'E'\n    }\n  }\n}\nGave "
       "up.",
       "Error: outer\nError: middle\nError: inner\nGave up."},
      {"a JSON body", "API Error: 400 {\n  \"error\": {\n    \"message\": \"Invalid key\"\n  }\n}",
       "API Error: 400 {\n  \"error\": {\n    \"message\": \"Invalid key\"\n  }\n}"},
  };
  // EXPECT lets the remaining rows run after a mismatch, so one run reports every shape that
  // breaks.
  for (const auto& c : cases) EXPECT_EQ(cli_failure_headline(c.text), c.headline) << c.name;
}
