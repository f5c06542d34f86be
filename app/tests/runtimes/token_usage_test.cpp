/*
 * Checks how token counts are read out of the JSON that the CLIs and model services send. Parsers
 * build a fresh usage from one value, while mergers change an existing one and leave alone what
 * the value does not mention. One test feeds whole replies through the calls in sequence; two
 * tables then pin the rules for competing key names, values that are no counts, and computed
 * totals.
 */
#include <gtest/gtest.h>

#include "runtimes/token_usage.hpp"
#include "runtimes_printers.hpp"

namespace qr = quarrow::records;
namespace rt = quarrow::runtimes;

namespace {

// Stands for a field without a value, which is different from a count of 0.
constexpr auto none = std::nullopt;

// Reply shapes as the CLIs send them (codex-cli 0.177.3, claude 2.1.348, gemini over the agent protocol).
constexpr const char* kCodexTokenUsageUpdated = R"({
  "threadId": "019a2e3c-7b1d-7c52-9d0e-5f3b2a1c4d6e",
  "turnId": "1",
  "tokenUsage": {
    "total": {"totalTokens": 49, "inputTokens": 40, "cachedInputTokens": 16, "outputTokens": 9,
              "reasoningOutputTokens": 0},
    "last": {"totalTokens": 49, "inputTokens": 40, "cachedInputTokens": 16, "outputTokens": 9,
             "reasoningOutputTokens": 0},
    "modelContextWindow": 258400
  }
})";

// The token counts stand in "usage" and the window in "modelUsage", which is an object keyed by
// model name. Reading this reply fully therefore takes a parser and a merger.
constexpr const char* kClaudeResult = R"({
  "type": "result", "subtype": "success", "is_error": false, "duration_ms": 2143, "duration_api_ms": 2011,
  "num_turns": 1, "result": "Hello.", "session_id": "6a0f3c2e-1d4b-4e8a-9c7f-2b5d8e1a3f40",
  "total_cost_usd": 0.000271,
  "usage": {"input_tokens": 30, "cache_creation_input_tokens": 0, "cache_read_input_tokens": 0,
            "output_tokens": 8, "server_tool_use": {"web_search_requests": 0, "web_fetch_requests": 0},
            "service_tier": "standard"},
  "modelUsage": {"claude-sonnet-4-5-20250929": {"inputTokens": 30, "outputTokens": 8, "cacheReadInputTokens": 0,
                 "cacheCreationInputTokens": 0, "webSearchRequests": 0, "costUSD": 0.000271,
                 "contextWindow": 200000}},
  "permission_denials": [], "uuid": "d1c9a7e4-55f2-4b1e-8a3d-0c6e2f9b7a18"
})";

// Gives neither a total nor a window, so the expected total has to be computed and the window
// stays unset.
constexpr const char* kGeminiPromptResult = R"({
  "stopReason": "end_turn",
  "_meta": {"quota": {"token_count": {"input_tokens": 120, "output_tokens": 35},
                      "model_usage": [{"model": "gemini-2.5-flash",
                                       "token_count": {"input_tokens": 120, "output_tokens": 35}}]}}
})";

// All four parameters have the same type, so their order is all that tells them apart: prompt,
// completion, total, window.
rt::TokenUsage usage(std::optional<std::uint64_t> prompt, std::optional<std::uint64_t> completion,
                     std::optional<std::uint64_t> total, std::optional<std::uint64_t> window) {
  return {prompt, completion, total, window};
}

TEST(TokenUsage, RealCliReplies) {
  rt::TokenUsage codex;
  // The 16 cached tokens are already part of the 40 input tokens, so the prompt stays 40 and the
  // total is 49, not 65.
  rt::merge_codex_token_usage_update(codex, qr::Json::parse(kCodexTokenUsageUpdated));
  EXPECT_EQ(codex, usage(40, 9, 49, 258400));

  auto result = qr::Json::parse(kClaudeResult);
  // The parser comes first because it returns a whole new usage; the mergers then add to it. Input
  // 30 plus two cache counts of 0 gives 30, and with 8 output tokens the total is 38. The window
  // of 200000 comes from the merger in the next step.
  auto claude = rt::parse_anthropic_usage(result);
  rt::merge_claude_context_window(claude, result);
  rt::merge_model_usage_list(claude, result);  // an object, not a list: counts come from "usage"
  EXPECT_EQ(claude, usage(30, 8, 38, 200000));

  rt::TokenUsage gemini;
  // The pair under "quota" gives 120 and 35, hence 155. The list beside it repeats the same
  // tokens, and they are not counted twice.
  rt::merge_gemini_update_usage(gemini, qr::Json::parse(kGeminiPromptResult));
  EXPECT_EQ(gemini, usage(120, 35, 155, none));
}

struct ParserCase {
  const char* name;
  // A plain function pointer, so one table can hold the parsers of all the reply shapes.
  rt::TokenUsage (*parse)(const qr::Json&);
  const char* json;
  rt::TokenUsage expected;
};

// Anthropic input excludes the cache, so its counts are added: 100 + 20 + 5 = 125, and 50 output
// tokens make 175. A breakdown already includes it: 40 stays 40 beside 16 cached. The OpenAI
// parser leaves a missing total unset even with 7 and 3 known, where the Gemini one computes 10.
TEST(TokenUsage, Parsers) {
  // For token counts the first key present decides, even when its value is unusable: "100" as a
  // string hides the number behind it, and a total of -3 hides 40, so 1 + 2 = 3 is computed.
  // Windows differ: names holding "big" or 1.5 are skipped and 4096 is found, but a 0 ends the
  // search with no window.
  const ParserCase cases[] = {
      {"anthropic with caches", rt::parse_anthropic_usage,
       R"({"usage":{"input_tokens":100,"cache_read_input_tokens":20,"cache_creation_input_tokens":5,"output_tokens":50}})",
       usage(125, 50, 175, none)},
      {"anthropic camel case, given total", rt::parse_anthropic_usage,
       R"({"inputTokens":10,"cachedInputTokens":2,"outputTokens":3,"totalTokens":99,"modelContextWindow":1000})",
       usage(12, 3, 99, 1000)},
      {"a string input hides a later count", rt::parse_anthropic_usage,
       R"({"input_tokens":"100","inputTokens":100,"output_tokens":5})", usage(none, 5, none, none)},
      {"a cache key that is no count counts 0", rt::parse_anthropic_usage,
       R"({"input_tokens":1,"cache_read_input_tokens":null,"cachedInputTokens":50,"output_tokens":1})",
       usage(1, 1, 2, none)},
      {"a total that is no count is computed", rt::parse_anthropic_usage,
       R"({"input_tokens":1,"output_tokens":2,"total_tokens":-3,"totalTokens":40})", usage(1, 2, 3, none)},
      {"null usage hides the value's counts", rt::parse_anthropic_usage,
       R"({"usage":null,"input_tokens":1,"output_tokens":2})", usage(none, none, none, none)},
      {"zero window hides the next name", rt::parse_anthropic_usage,
       R"({"model_context_window":0,"modelContextWindow":200000})", usage(none, none, none, none)},
      {"window skips names without a count", rt::parse_anthropic_usage,
       R"({"model_context_window":"big","modelContextWindow":1.5,"context_window":4096})",
       usage(none, none, none, 4096)},
      {"negative and fractional are no counts", rt::parse_anthropic_usage,
       R"({"input_tokens":-5,"output_tokens":12.0})", usage(none, none, none, none)},
      {"openai never computes a total", rt::parse_openai_usage,
       R"({"usage":{"prompt_tokens":7,"completion_tokens":3,"context_window":8192}})",
       usage(7, 3, none, 8192)},
      {"openai null usage", rt::parse_openai_usage, R"({"usage":null,"prompt_tokens":7})",
       usage(none, none, none, none)},
      {"openai given total", rt::parse_openai_usage,
       R"({"prompt_tokens":7,"completion_tokens":3,"total_tokens":11})", usage(7, 3, 11, none)},
      {"gemini sums", rt::parse_gemini_usage,
       R"({"usageMetadata":{"promptTokenCount":7,"candidatesTokenCount":3}})", usage(7, 3, 10, none)},
      {"gemini other names", rt::parse_gemini_usage,
       R"({"prompt_tokens":7,"completionTokenCount":3,"totalTokenCount":12,"model_context_window":1048576})",
       usage(7, 3, 12, 1048576)},
      {"breakdown: input already holds the cache", rt::parse_token_usage_breakdown,
       R"({"input_tokens":40,"cached_input_tokens":16,"output_tokens":9})", usage(40, 9, 49, none)},
      {"breakdown: given total, never a window", rt::parse_token_usage_breakdown,
       R"({"inputTokens":40,"outputTokens":9,"totalTokens":60,"model_context_window":100})",
       usage(40, 9, 60, none)},
      {"not an object", rt::parse_anthropic_usage, R"([1,2])", usage(none, none, none, none)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.parse(qr::Json::parse(c.json)), c.expected) << c.name;
}

struct MergerCase {
  const char* name;
  // Changes the usage in place, so the expected value includes the fields that the JSON leaves
  // untouched.
  void (*merge)(rt::TokenUsage&, const qr::Json&);
  const char* json;
  rt::TokenUsage expected;  // starting from kBefore
};

// A total is computed when the update brings both counts. With input 5 alone, the old completion 2
// and total 3 both stay, although 5 + 2 would be 7.
TEST(TokenUsage, Mergers) {
  // Four different numbers, so a field that was kept can be told from one that was overwritten or
  // mixed up.
  const rt::TokenUsage before = usage(1, 2, 3, 4);
  // List entries are added up: inputs 10 and 20 with output 5 give 30, 5 and 35. For Codex, "last"
  // is preferred to "total", and a null "last" still blocks the counts of "total" while the window
  // is taken. A zero window hides the other names inside one Claude window object, but the search
  // goes on across models, and from "_meta" into "quota".
  const MergerCase cases[] = {
      {"codex update: last before total", rt::merge_codex_token_usage_update,
       R"({"tokenUsage":{"total":{"inputTokens":900,"outputTokens":90},"last":{"inputTokens":40,"outputTokens":9}}})",
       usage(40, 9, 49, 4)},
      {"codex update: total alone", rt::merge_codex_token_usage_update,
       R"({"token_usage":{"total":{"input_tokens":5},"model_context_window":64}})", usage(5, 2, 3, 64)},
      {"codex update: last that is no object", rt::merge_codex_token_usage_update,
       R"({"tokenUsage":{"last":null,"total":{"inputTokens":5},"modelContextWindow":32}})",
       usage(1, 2, 3, 32)},
      {"codex update: none", rt::merge_codex_token_usage_update, R"({"usage":{"inputTokens":5}})", before},
      {"codex token count info", rt::merge_codex_token_count_info,
       R"({"info":{"total_token_usage":{"input_tokens":500},"last_token_usage":{"input_tokens":50,"output_tokens":5},"model_context_window":272000}})",
       usage(50, 5, 55, 272000)},
      {"codex token count under payload", rt::merge_codex_token_count_info,
       R"({"payload":{"info":{"totalTokenUsage":{"inputTokens":8,"outputTokens":2,"totalTokens":10}}}})",
       usage(8, 2, 10, 4)},
      {"codex token count: null info", rt::merge_codex_token_count_info,
       R"({"type":"token_count","info":null,"payload":{"info":{"lastTokenUsage":{"inputTokens":8}}}})",
       before},
      {"claude window object", rt::merge_claude_context_window,
       R"({"context_window":{"model_context_window":0,"context_window_size":200000}})",
       usage(1, 2, 3, 200000)},
      {"claude window: zero first hides the rest", rt::merge_claude_context_window,
       R"({"contextWindow":{"contextWindowSize":0,"modelContextWindow":9}})", before},
      {"claude window per model, first non-zero", rt::merge_claude_context_window,
       R"({"model_usage":{"a":{"contextWindow":0},"b":{"contextWindow":"x"},"c":{"contextWindow":1000000}}})",
       usage(1, 2, 3, 1000000)},
      {"model list sums", rt::merge_model_usage_list,
       R"({"model_usage":[{"token_count":{"input_tokens":10}},{"inputTokens":20,"outputTokens":5}]})",
       usage(30, 5, 35, 4)},
      {"model list with outputs only", rt::merge_model_usage_list,
       R"({"modelUsage":[{"tokenCount":{"outputTokens":7}},{"output_tokens":1}]})", usage(1, 8, 3, 4)},
      {"model usage object ignored for counts", rt::merge_model_usage_list,
       R"({"modelUsage":{"m":{"inputTokens":30,"outputTokens":8}}})", before},
      {"model list: first present name decides", rt::merge_model_usage_list,
       R"({"model_usage":{"m":{}},"modelUsage":[{"input_tokens":9}]})", before},
      {"token count pair", rt::merge_token_count_pair, R"({"tokenCount":{"inputTokens":6,"outputTokens":4}})",
       usage(6, 4, 10, 4)},
      {"token count pair on the value, input only", rt::merge_token_count_pair, R"({"input_tokens":6})",
       usage(6, 2, 3, 4)},
      {"gemini: _meta wins over usageMetadata", rt::merge_gemini_update_usage,
       R"({"usageMetadata":{"promptTokenCount":10},"_meta":{"promptTokenCount":12}})", usage(12, 2, 3, 4)},
      {"gemini: result and tokens", rt::merge_gemini_update_usage,
       R"({"result":{"contextWindow":65536,"prompt_tokens":3},"tokens":{"input":100,"cached":20,"output":7}})",
       usage(120, 7, 127, 65536)},
      {"gemini: quota window and pair", rt::merge_gemini_update_usage,
       R"({"_meta":{"model_context_window":0,"quota":{"modelContextWindow":1048576,"tokenCount":{"inputTokens":2,"outputTokens":3}}}})",
       usage(2, 3, 5, 1048576)},
      {"gemini: nothing known", rt::merge_gemini_update_usage, R"({"sessionId":"s","_meta":{"x":1}})",
       before},
      {"any merger on a non-object", rt::merge_gemini_update_usage, R"("text")", before},
  };
  for (const auto& c : cases) {
    // Each case gets its own copy, so what one merger writes cannot reach the next case.
    rt::TokenUsage target = before;
    c.merge(target, qr::Json::parse(c.json));
    // The usage is printed through PrintTo from runtimes_printers.hpp, and the case name tells
    // which row failed.
    EXPECT_EQ(target, c.expected) << c.name;
  }
}

}  // namespace
