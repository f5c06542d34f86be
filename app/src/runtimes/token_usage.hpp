#pragma once
// Token counts and the model's context window, read from whatever the three
// CLIs and the provider APIs report. A parser builds a fresh `TokenUsage` from
// one object; a merger writes into an existing one only what it found.
//
// Shared rules: a count is a JSON integer from 0 to 2^64-1 (no fraction, no
// exponent). "First present": the first key that exists decides, even when its
// value is not a count. Context-window keys are tried until one holds a count,
// and a window of 0 is dropped. Lookups on anything but an object find nothing.

#include <cstdint>
#include <optional>

#include "records/json_fwd.hpp"

namespace quarrow::runtimes {

struct TokenUsage {
  std::optional<std::uint64_t> prompt_tokens;
  std::optional<std::uint64_t> completion_tokens;
  std::optional<std::uint64_t> total_tokens;
  std::optional<std::uint64_t> context_window_tokens;

  bool operator==(const TokenUsage&) const = default;
};

// OpenAI-style "usage" (or the value itself): prompt, completion and total as given.
TokenUsage parse_openai_usage(const records::Json& value);
// Claude-style "usage" (or the value itself): the prompt includes cache reads and writes.
TokenUsage parse_anthropic_usage(const records::Json& value);
// Gemini "usageMetadata" (or the value itself).
TokenUsage parse_gemini_usage(const records::Json& value);
// One Codex breakdown object ("last" or "total"); the input count already holds
// the cached tokens. Never a context window.
TokenUsage parse_token_usage_breakdown(const records::Json& value);

// The params of Codex "thread/tokenUsage/updated".
void merge_codex_token_usage_update(TokenUsage& target, const records::Json& value);
// A Codex "token_count" event ("info", or "payload" then "info").
void merge_codex_token_count_info(TokenUsage& target, const records::Json& value);
// The whole turn's counts from Codex's running totals. A report of an earlier
// turn (a resumed thread's, restored) gives the totals at this turn's start;
// else the first report of the turn does (its total less its last request).
// Every report with a total then sets prompt, completion and total to the
// total less that start. `start` belongs to the turn.
void merge_codex_turn_totals(TokenUsage& target, std::optional<TokenUsage>& start, const records::Json& value,
                             bool earlier_turn);
// Claude's window: a "context_window" object, else the per-model "modelUsage" object.
void merge_claude_context_window(TokenUsage& target, const records::Json& value);
// A "model_usage" / "modelUsage" array: inputs and outputs summed over its entries.
void merge_model_usage_list(TokenUsage& target, const records::Json& value);
// A "token_count" / "tokenCount" pair (or the value itself): input and output.
void merge_token_count_pair(TokenUsage& target, const records::Json& value);
// A Gemini agent-protocol update or reply: every known place, later ones winning.
void merge_gemini_update_usage(TokenUsage& target, const records::Json& value);

}  // namespace quarrow::runtimes
