/*
 * Reads token counts out of JSON whose key names and nesting differ from one reporter to the next.
 * Small lookups return pointers into the caller's JSON or empty optionals, and the parsers
 * assemble a TokenUsage from them. The mergers write a field only when they found a value for it,
 * so it otherwise keeps what an earlier report gave. Where one merger reads several places, the
 * order of its calls decides which place wins. Codex turn totals also need a start carried between
 * reports, which is subtracted from each running total.
 */
#include "runtimes/token_usage.hpp"

#include <initializer_list>
#include <string_view>
#include <utility>

#include "records/json_text.hpp"

namespace quarrow::runtimes {

using records::Json;

namespace {

// Namespace-scope lists keep their elements for the whole program.
using Keys = std::initializer_list<std::string_view>;

// Order matters in these lists: with model_context_window 100 and modelContextWindow 200 in one
// object, kW1 yields 100 and kW2 yields 200.
const Keys kW1 = {"model_context_window", "modelContextWindow", "context_window"};
const Keys kW2 = {"modelContextWindow", "model_context_window", "context_window"};
const Keys kW3 = {"model_context_window", "modelContextWindow", "context_window", "contextWindow"};
const Keys kW4 = {"context_window_size", "contextWindowSize", "model_context_window", "modelContextWindow"};

const Json* find_member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::optional<std::uint64_t> as_count(const Json* value) {
  if (!value) return std::nullopt;
  // The unsigned case goes first because a count above the signed 64-bit maximum would not survive
  // the signed read below. The signed case takes non-negative values stored as signed; -1, 3.0 and
  // the string "3" give nothing.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return std::nullopt;
}

const Json* first_present(const Json& value, Keys keys) {
  for (auto key : keys) {
    if (const Json* found = find_member(value, key)) return found;
  }
  return nullptr;
}

std::optional<std::uint64_t> first_present_count(const Json& value, Keys keys) {
  // A null under an earlier key hides a good count under a later one: {"input_tokens": null,
  // "inputTokens": 5} gives nothing, where window_count's way of searching would go on to the 5.
  return as_count(first_present(value, keys));
}

// The first key holding a count decides; a window of 0 counts as none.
std::optional<std::uint64_t> window_count(const Json& value, Keys keys) {
  for (auto key : keys) {
    if (auto count = as_count(find_member(value, key))) {
      // A zero ends the search instead of moving on: 0 under the first key and 200000 under the
      // second still gives nothing.
      if (*count == 0) return std::nullopt;
      return count;
    }
  }
  return std::nullopt;
}

// The named member when the value has it (whatever its type), else the value.
const Json& source_of(const Json& value, std::string_view key) {
  // A member that is present but null is still chosen, and then no count is found, even if counts
  // stand beside it in the outer value.
  const Json* inner = find_member(value, key);
  return inner ? *inner : value;
}

template <class T>
void write_found(std::optional<T>& target, const std::optional<T>& found) {
  // A found 0 is a value and does overwrite; only an absent one leaves the target as it was.
  if (found) target = found;
}

void write_found(TokenUsage& target, const TokenUsage& found) {
  write_found(target.prompt_tokens, found.prompt_tokens);
  write_found(target.completion_tokens, found.completion_tokens);
  write_found(target.total_tokens, found.total_tokens);
  write_found(target.context_window_tokens, found.context_window_tokens);
}

// A given total when it is a count, else the sum of the parts when both exist.
std::optional<std::uint64_t> total_or_sum(const Json& source, Keys keys, std::optional<std::uint64_t> prompt,
                                          std::optional<std::uint64_t> completion) {
  // A reported total wins even when it differs from the sum. With no usable total, prompt 10 and
  // completion 5 give 15, while prompt 10 alone gives no total.
  if (auto given = first_present_count(source, keys)) return given;
  if (prompt && completion) return *prompt + *completion;
  return std::nullopt;
}

// The counts around an already found prompt: the completion, the given or summed
// total, and (when named) the window.
TokenUsage counted(const Json& source, std::optional<std::uint64_t> prompt, Keys completion_keys,
                   Keys total_keys, const Keys* window_keys) {
  TokenUsage usage;
  usage.prompt_tokens = prompt;
  usage.completion_tokens = first_present_count(source, completion_keys);
  usage.total_tokens = total_or_sum(source, total_keys, usage.prompt_tokens, usage.completion_tokens);
  // Without window keys the window stays empty, so merging this result cannot replace a window
  // that the caller has already merged.
  if (window_keys) usage.context_window_tokens = window_count(source, *window_keys);
  return usage;
}

void write_pair(TokenUsage& target, std::optional<std::uint64_t> input, std::optional<std::uint64_t> output) {
  write_found(target.prompt_tokens, input);
  write_found(target.completion_tokens, output);
  // The total is rewritten only when both halves come from the same report, so a new input is not
  // added to an older output. It replaces a total that was merged before.
  if (input && output) target.total_tokens = *input + *output;
}

void merge_window(TokenUsage& target, const Json& value, Keys keys) {
  write_found(target.context_window_tokens, window_count(value, keys));
}

}  // namespace

TokenUsage parse_openai_usage(const Json& value) {
  const Json& source = source_of(value, "usage");
  TokenUsage usage;
  usage.prompt_tokens = as_count(find_member(source, "prompt_tokens"));
  usage.completion_tokens = as_count(find_member(source, "completion_tokens"));
  usage.total_tokens = as_count(find_member(source, "total_tokens"));
  usage.context_window_tokens = window_count(source, kW1);
  return usage;
}

TokenUsage parse_anthropic_usage(const Json& value) {
  const Json& source = source_of(value, "usage");
  auto input = first_present_count(source, {"input_tokens", "inputTokens", "prompt_tokens"});
  std::uint64_t cache_read = first_present_count(source, {"cache_read_input_tokens", "cached_input_tokens",
                                                          "cacheReadInputTokens", "cachedInputTokens"})
                                 .value_or(0);
  std::uint64_t cache_creation =
      first_present_count(source, {"cache_creation_input_tokens", "cacheCreationInputTokens"}).value_or(0);
  std::optional<std::uint64_t> prompt;
  // Input 10, cache read 900 and cache creation 90 make a prompt of 1000; with output 50 and no
  // given total, the total is 1050. Cache counts without an input count make no prompt.
  if (input) prompt = *input + cache_read + cache_creation;
  return counted(source, prompt, {"output_tokens", "outputTokens", "completion_tokens"},
                 {"total_tokens", "totalTokens"}, &kW1);
}

TokenUsage parse_gemini_usage(const Json& value) {
  const Json& source = source_of(value, "usageMetadata");
  return counted(source, first_present_count(source, {"promptTokenCount", "prompt_tokens"}),
                 {"candidatesTokenCount", "completionTokenCount", "completion_tokens"},
                 {"totalTokenCount", "total_tokens"}, &kW1);
}

TokenUsage parse_token_usage_breakdown(const Json& value) {
  // The app-server's input count already includes the cached tokens, so adding
  // them again would put the prompt above the reported total.
  return counted(value, first_present_count(value, {"input_tokens", "inputTokens"}),
                 {"output_tokens", "outputTokens"}, {"total_tokens", "totalTokens"}, nullptr);
}

void merge_codex_token_usage_update(TokenUsage& target, const Json& value) {
  const Json* usage = first_present(value, {"tokenUsage", "token_usage"});
  if (!usage) return;
  merge_window(target, *usage, kW2);
  // "last" covers one request and "total" the running sum, so the sum is used only when the "last"
  // key is absent; a null "last" yields no counts.
  if (const Json* breakdown = first_present(*usage, {"last", "total"})) {
    write_found(target, parse_token_usage_breakdown(*breakdown));
  }
}

void merge_codex_token_count_info(TokenUsage& target, const Json& value) {
  const Json* info = find_member(value, "info");
  if (!info) {
    // The payload is searched only when there is no top-level "info" key; a null one there is kept
    // and leads to no counts.
    if (const Json* payload = find_member(value, "payload")) info = find_member(*payload, "info");
  }
  if (!info) return;
  merge_window(target, *info, kW1);
  // Both spellings of the last request come before the running total, so the total serves only
  // when neither key exists.
  if (const Json* breakdown = first_present(
          *info, {"last_token_usage", "lastTokenUsage", "total_token_usage", "totalTokenUsage"})) {
    write_found(target, parse_token_usage_breakdown(*breakdown));
  }
}

namespace {

// A report's running total and its last request, in either of the two shapes.
std::optional<std::pair<TokenUsage, std::optional<TokenUsage>>> codex_totals(const Json& value) {
  const Json* total = nullptr;
  const Json* last = nullptr;
  if (const Json* usage = first_present(value, {"tokenUsage", "token_usage"})) {
    total = find_member(*usage, "total");
    last = find_member(*usage, "last");
  } else {
    const Json* info = find_member(value, "info");
    if (!info) {
      if (const Json* payload = find_member(value, "payload")) info = find_member(*payload, "info");
    }
    if (!info) return std::nullopt;
    total = first_present(*info, {"total_token_usage", "totalTokenUsage"});
    last = first_present(*info, {"last_token_usage", "lastTokenUsage"});
  }
  // Without a running total there is nothing to subtract from, so the report is dropped. A missing
  // last request is passed on as empty, since it matters only while the turn's start is unknown.
  if (!total || !total->is_object()) return std::nullopt;
  std::optional<TokenUsage> last_usage;
  if (last && last->is_object()) last_usage = parse_token_usage_breakdown(*last);
  return std::pair{parse_token_usage_breakdown(*total), last_usage};
}

std::optional<std::uint64_t> less(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
  if (!a) return std::nullopt;
  const std::uint64_t taken = b.value_or(0);
  // Stops at 0 because unsigned subtraction would wrap: 5 less 8 gives 0. A missing second count
  // takes nothing away.
  return *a > taken ? *a - taken : 0;
}

}  // namespace

void merge_codex_turn_totals(TokenUsage& target, std::optional<TokenUsage>& start, const Json& value,
                             bool earlier_turn) {
  auto totals = codex_totals(value);
  if (!totals) return;
  const auto& [total, last] = *totals;
  if (earlier_turn) {
    // Each report of an earlier turn moves the start to its own total, so the counts written below
    // are 0 for it. After an earlier total of 1000, this turn's first total of 1300 counts as 300.
    start = total;
  } else if (!start) {
    // Without the last request the turn's start is not known.
    if (!last) return;
    // A first total of 1500 whose last request took 200 puts the start at 1300, so this report
    // counts 200. A later total of 1900 counts 600, still measured from 1300.
    start = TokenUsage{less(total.prompt_tokens, last->prompt_tokens),
                       less(total.completion_tokens, last->completion_tokens),
                       less(total.total_tokens, last->total_tokens), std::nullopt};
  }
  // The counts are set, not added, so the same report arriving twice changes nothing.
  write_found(target.prompt_tokens, less(total.prompt_tokens, start->prompt_tokens));
  write_found(target.completion_tokens, less(total.completion_tokens, start->completion_tokens));
  write_found(target.total_tokens, less(total.total_tokens, start->total_tokens));
}

void merge_claude_context_window(TokenUsage& target, const Json& value) {
  if (const Json* window = first_present(value, {"context_window", "contextWindow"})) {
    // A window object without a usable count does not end the search; the per-model map is tried
    // next.
    if (auto count = window_count(*window, kW4)) {
      target.context_window_tokens = count;
      return;
    }
  }
  // The CLI's "result" event reports the window per model instead.
  const Json* models = first_present(value, {"model_usage", "modelUsage"});
  if (!models || !models->is_object()) return;
  for (const auto& [name, entry] : models->items()) {
    auto count = as_count(find_member(entry, "contextWindow"));
    // A model with a window of 0 is passed over so that a later one can supply it. With several
    // models, the first usable entry in iteration order wins, not the largest.
    if (count && *count != 0) {
      target.context_window_tokens = count;
      return;
    }
  }
}

void merge_model_usage_list(TokenUsage& target, const Json& value) {
  const Json* list = first_present(value, {"model_usage", "modelUsage"});
  // The same key may hold a per-model object, which merge_claude_context_window reads; only the
  // array form is summed here.
  if (!list || !list->is_array()) return;
  // Left empty until an entry has a count, so "none reported" differs from 0. Entries with inputs
  // 100 and 50 and a single output of 20 give 150, 20 and a total of 170.
  std::optional<std::uint64_t> inputs;
  std::optional<std::uint64_t> outputs;
  for (const auto& entry : *list) {
    const Json* pair = first_present(entry, {"token_count", "tokenCount"});
    const Json& counts = pair ? *pair : entry;
    if (auto input = first_present_count(counts, {"input_tokens", "inputTokens"}))
      inputs = inputs.value_or(0) + *input;
    if (auto output = first_present_count(counts, {"output_tokens", "outputTokens"})) {
      outputs = outputs.value_or(0) + *output;
    }
  }
  write_pair(target, inputs, outputs);
}

void merge_token_count_pair(TokenUsage& target, const Json& value) {
  const Json* pair = first_present(value, {"token_count", "tokenCount"});
  const Json& counts = pair ? *pair : value;
  write_pair(target, first_present_count(counts, {"input_tokens", "inputTokens"}),
             first_present_count(counts, {"output_tokens", "outputTokens"}));
}

namespace {

// Later calls overwrite earlier ones: usage metadata with prompt 100 gives way to a model list
// summing to 120 in and 30 out, which leaves 120, 30 and a total of 150.
void merge_gemini_level(TokenUsage& target, const Json& value) {
  merge_window(target, value, kW3);
  write_found(target, parse_gemini_usage(value));
  merge_token_count_pair(target, value);
  merge_model_usage_list(target, value);
}

}  // namespace

void merge_gemini_update_usage(TokenUsage& target, const Json& value) {
  merge_gemini_level(target, value);
  if (const Json* result = find_member(value, "result")) merge_gemini_level(target, *result);
  if (const Json* tokens = find_member(value, "tokens")) {
    auto input = as_count(find_member(*tokens, "input"));
    std::uint64_t cached = as_count(find_member(*tokens, "cached")).value_or(0);
    auto output = as_count(find_member(*tokens, "output"));
    // Here the cached tokens are counted on top of the input: input 100, cached 40 and output 10
    // give a prompt of 140 and a total of 150. Cached tokens without an input are ignored.
    if (input) target.prompt_tokens = *input + cached;
    write_found(target.completion_tokens, output);
    if (input && output) target.total_tokens = *input + cached + *output;
  }
  if (const Json* meta = find_member(value, "_meta")) {
    merge_window(target, *meta, kW3);
    if (const Json* quota = find_member(*meta, "quota")) {
      merge_window(target, *quota, kW3);
      merge_token_count_pair(target, *quota);
      merge_model_usage_list(target, *quota);
    }
    // Comes after the quota, so counts in the metadata itself replace those the quota gave.
    write_found(target, parse_gemini_usage(*meta));
  }
}

}  // namespace quarrow::runtimes
