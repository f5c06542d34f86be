// The Codex CLI's session logs ("rollout" JSON lines below "sessions" and
// "archived_sessions"): one session per file.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include "history/internal/log_reading.hpp"
#include "history/internal/reading_jobs.hpp"
#include "history/internal/usage_readers.hpp"
#include "platform/ascii_text.hpp"
#include "platform/present_pages.hpp"
#include "platform/saturating_sum.hpp"
#include "process/utf8_text.hpp"
#include "records/prompt_frame.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::history {

namespace {

// Turns the Codex session logs below the given root folders into usage sessions, at most one per
// file. The reading job walks the roots for .jsonl files, parses each file into its own slot, then
// drops the empty slots and sorts what is left. Inside a file one CodexLogReadState gathers
// everything line by line, so the order of lines matters: context lines decide whether the file
// belongs to the workspace, and cumulative token records count as differences from the ones
// before. Raw lines are screened first, so that those of no use to the readers are never parsed.
// The screen and the readers must therefore agree on the record kinds.
constexpr const char* kDefaultCodexModel = "gpt-5.1";
// Prices are per million tokens and the same whatever model the log names.
constexpr double kInputPrice = 3.0;
constexpr double kOutputPrice = 15.0;
constexpr double kCachedPrice = 0.3;

// What one file has given so far, made anew for each file. The first id, client, provider, model
// and summary found are kept, while cwd is replaced by each later context line that carries one.
struct CodexLogReadState {
  std::optional<std::string> session_id;
  std::optional<std::string> cwd;
  std::optional<std::string> client;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> summary;
  std::int64_t latest_time = 0;
  std::int64_t input = 0, output = 0, cached = 0;
  // The cumulative figures as of the last token record, the base from which the next cumulative
  // record is measured. They count only once totals_known is set.
  std::int64_t prev_input = 0, prev_cached = 0, prev_output = 0;
  bool totals_known = false;
  // Changed-line counts of apply_patch calls whose output has not come yet, by call id. A count
  // moves to patch_lines only when the output reports success.
  std::map<std::string, std::int64_t, std::less<>> pending_patches;
  std::int64_t patch_lines = 0;
  // The largest figure of a single diff-stat output, not a sum; it is used only when patch_lines
  // is 0.
  std::int64_t stat_lines = 0;
  // Set by a context line, a user prompt, a patch call or a token record. A file that never sets
  // it gives no session.
  bool active = false;
  // False only while a workspace is asked for and no cwd has been read; until then the event lines
  // are passed over.
  bool cwd_tested = false;
  bool cwd_matched = false;
};

// A blank text counts as missing, so a later key can still answer. The text comes back trimmed.
std::optional<std::string> first_text_by_keys(JsonObject object,
                                              std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    auto text = text_member(object, key);
    if (!text) continue;
    std::string trimmed = records::trim_unicode_whitespace(*text);
    if (!trimmed.empty()) return trimmed;
  }
  return std::nullopt;
}

// The first of the three objects (line, payload, meta object) that gives a text.
std::optional<std::string> context_text(JsonObject line, std::optional<JsonObject> payload,
                                        std::optional<JsonObject> meta,
                                        std::initializer_list<std::string_view> keys) {
  if (auto t = first_text_by_keys(line, keys)) return t;
  if (payload)
    if (auto t = first_text_by_keys(*payload, keys)) return t;
  if (meta)
    if (auto t = first_text_by_keys(*meta, keys)) return t;
  return std::nullopt;
}

std::optional<JsonObject> object_by_keys(JsonObject object, std::string_view first, std::string_view second) {
  if (auto o = object_member(object, first)) return o;
  return object_member(object, second);
}

// The line's time in milliseconds, or 0 when it is missing or unreadable. A 0 never moves
// latest_time, which starts there and only grows.
std::int64_t line_time(JsonObject line) {
  const auto found = member(line, "timestamp");
  if (!found) return 0;
  const JsonElement value = *found;
  std::int64_t number = 0;
  switch (value.type()) {
    case simdjson::dom::element_type::INT64:
      number = value.get_int64().value_unsafe();
      break;
    case simdjson::dom::element_type::UINT64:
      number = clamp_to_int64(value.get_uint64().value_unsafe());
      break;
    case simdjson::dom::element_type::DOUBLE:
      number = clamp_to_int64(value.get_double().value_unsafe());
      break;
    case simdjson::dom::element_type::STRING:
      return rfc3339_millis(value.get_string().value_unsafe()).value_or(0);
    default:
      return 0;
  }
  // Numbers in this range are taken as seconds: 1700000000 becomes 1700000000000, while
  // 1700000000000 is above the range and stands as it is.
  return number >= 1 && number <= 999'999'999'999 ? number * 1000 : number;
}

std::string compact_json(JsonElement value) { return simdjson::minify(value); }

// Flattens a tool's output to plain text by calling itself on the parts. An array joins its
// non-blank parts with line breaks. An object gives the first of the listed keys whose text is not
// blank, so {"stdout": "", "stderr": "x"} gives "x".
std::string tool_output_text(JsonElement value) {
  switch (value.type()) {
    case simdjson::dom::element_type::STRING:
      return std::string(value.get_string().value_unsafe());
    case simdjson::dom::element_type::ARRAY: {
      std::string joined;
      bool first = true;
      const simdjson::dom::array array = value.get_array().value_unsafe();
      for (JsonElement element : array) {
        std::string text = tool_output_text(element);
        if (records::is_blank(text)) continue;
        if (!first) joined += '\n';
        joined += text;
        first = false;
      }
      return joined;
    }
    case simdjson::dom::element_type::OBJECT: {
      JsonObject object = value.get_object().value_unsafe();
      for (std::string_view key : {"output", "stdout", "stderr", "text", "message", "result"}) {
        JsonElement inner;
        if (object.at_key(key).get(inner) != simdjson::SUCCESS) continue;
        std::string text = tool_output_text(inner);
        if (!records::is_blank(text)) return text;
      }
      // None of the keys gave words, so the object stands as its own JSON text.
      return compact_json(value);
    }
    default:
      return compact_json(value);
  }
}

// The digits nearest before the first `word` of the line, as a number.
std::optional<std::int64_t> number_before_word(std::string_view line, std::string_view word) {
  // The position found in the lowered copy is used on `line` itself, which works because lowering
  // ASCII letters moves nothing.
  const std::string lower = ascii_lower(line);
  const std::size_t at = lower.find(word);
  if (at == std::string::npos) return std::nullopt;
  // With "3 files changed, 12 insertions(+)" and the word "insertion", the first loop steps back
  // over the space to just after "12" and the second to just before it, which gives 12.
  std::size_t end = at;
  while (end > 0 && !(line[end - 1] >= '0' && line[end - 1] <= '9')) --end;
  if (end == 0) return std::nullopt;
  std::size_t begin = end;
  while (begin > 0 && line[begin - 1] >= '0' && line[begin - 1] <= '9') --begin;
  std::int64_t value = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const int digit = line[i] - '0';
    // Tested before multiplying, since signed overflow is undefined. A run of digits too large for
    // 64 bits gives no number at all.
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Counts the added and removed lines of a patch. The lines "--- a/x", "+++ b/x", "-old" and "+new"
// give 2, because a sign repeated three times and followed by a space or tab is a file header.
// "+++x" still counts, as an added "++x".
std::int64_t patch_line_count(std::string_view patch) {
  std::int64_t count = 0;
  while (!patch.empty()) {
    const std::size_t nl = patch.find('\n');
    std::string_view line = patch.substr(0, nl);
    patch = nl == std::string_view::npos ? std::string_view{} : patch.substr(nl + 1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || (line[0] != '+' && line[0] != '-')) continue;
    const bool header = (line.substr(0, 3) == "+++" || line.substr(0, 3) == "---") && line.size() > 3 &&
                        (line[3] == ' ' || line[3] == '\t');
    if (!header) ++count;
  }
  return count;
}

// Looks for diff statistics in whatever a tool printed, in two forms: the closing summary ("2
// files changed, 5 insertions(+), 1 deletion(-)") and the rows per file ("a.cpp | 6 ++++--").
// Output with neither leaves the state untouched.
void read_function_call_output(CodexLogReadState& s, JsonObject payload) {
  JsonElement output;
  std::string text;
  if (payload.at_key("output").get(output) == simdjson::SUCCESS) text = tool_output_text(output);
  bool summary_seen = false, per_file_seen = false;
  std::int64_t summary_figure = 0, per_file_sum = 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view raw = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (!raw.empty() && raw.back() == '\r' && nl != std::string_view::npos) raw.remove_suffix(1);
    const std::string line = records::trim_unicode_whitespace(raw);
    if (line.empty()) continue;
    const std::string lower = ascii_lower(line);
    if (lower.find("file changed") != std::string::npos || lower.find("files changed") != std::string::npos) {
      summary_seen = true;
      // A side the summary does not mention counts as 0, so "1 file changed, 4 deletions(-)" gives
      // 4. A later summary in the same output replaces this one.
      summary_figure = saturating_add(number_before_word(line, "insertion").value_or(0),
                                      number_before_word(line, "deletion").value_or(0));
    }
    // A row needs some text before the first bar and a digit right after the blanks that follow
    // it. "a.cpp | 12 ++--" gives 12, while "a.png | Bin 0 -> 12 bytes" gives nothing.
    const std::size_t bar = line.find('|');
    if (bar != std::string::npos && !records::is_blank(std::string_view(line).substr(0, bar))) {
      std::string_view after = std::string_view(line).substr(bar + 1);
      while (!after.empty() && (after[0] == ' ' || after[0] == '\t' || after[0] == '\n' || after[0] == '\r' ||
                                after[0] == '\f' || after[0] == '\v'))
        after.remove_prefix(1);
      std::size_t digits = 0;
      while (digits < after.size() && after[digits] >= '0' && after[digits] <= '9') ++digits;
      if (digits > 0) {
        std::int64_t value = 0;
        bool fits = true;
        for (std::size_t i = 0; i < digits && fits; ++i) {
          const int digit = after[i] - '0';
          if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            fits = false;
          else
            value = value * 10 + digit;
        }
        // A figure too large for 64 bits is left out, as if the row were not there. A row of 0
        // adds nothing but still marks that rows were seen.
        if (fits) {
          per_file_seen = true;
          if (value >= 1) add_saturating(per_file_sum, value);
        }
      }
    }
  }
  if (summary_seen || per_file_seen) {
    // The summary already covers the rows, so adding both would count the changes twice.
    const std::int64_t candidate = summary_seen ? summary_figure : per_file_sum;
    // Outputs are compared, not added: 6 in one and 10 in a later one leave 10, so a diff shown
    // twice counts once.
    s.stat_lines = std::max<std::int64_t>({s.stat_lines, candidate, 0});
  }
}

// A patch takes two records joined by call_id: the call leaves its line count in pending_patches,
// and its output decides whether that count is added. Other function output is only searched for
// diff statistics.
void read_response_item(CodexLogReadState& s, std::optional<JsonObject> payload) {
  if (!payload) return;
  auto type = text_member(*payload, "type");
  if (!type) return;
  if (*type == "custom_tool_call") {
    if (text_member(*payload, "name") != std::optional<std::string_view>("apply_patch")) return;
    auto call_id = text_member(*payload, "call_id");
    if (!call_id || call_id->empty()) return;
    // A call without an input text counts as 0 lines, and a repeated call id replaces the earlier
    // count.
    s.pending_patches[std::string(*call_id)] = patch_line_count(text_member(*payload, "input").value_or(""));
    s.active = true;
  } else if (*type == "custom_tool_call_output") {
    // An output without a call id looks up the empty text, which is never a key, since calls with
    // an empty id were turned away above.
    auto entry = s.pending_patches.find(text_member(*payload, "call_id").value_or(""));
    if (entry == s.pending_patches.end()) return;
    const std::int64_t count = entry->second;
    // Taken out before the outcome is known, so a failed patch is forgotten and a second output
    // for the same call adds nothing.
    s.pending_patches.erase(entry);
    std::string output;
    JsonElement value;
    if (payload->at_key("output").get(value) == simdjson::SUCCESS)
      output = value.is_string() ? std::string(value.get_string().value_unsafe()) : compact_json(value);
    output = ascii_lower(records::trim_unicode_whitespace(output));
    // The failure words are tested first and win over any success words in the same output.
    if (output.empty() || output.find("verification failed") != std::string::npos) return;
    // The output was lowered above, so these phrases must stay in lower case to match. An output
    // with none of them adds nothing.
    if (output.find("success. updated the following files:") != std::string::npos ||
        output.find("process exited with code 0") != std::string::npos ||
        output.find("exit code: 0") != std::string::npos)
      add_saturating(s.patch_lines, std::max<std::int64_t>(count, 0));
  } else if (*type == "function_call_output") {
    read_function_call_output(s, *payload);
  }
}

// Returns false when the file is to be read no further.
bool read_context(CodexLogReadState& s, JsonObject line, std::optional<JsonObject> payload,
                  const std::optional<std::string>& workspace) {
  std::optional<JsonObject> meta;
  if (payload) meta = object_by_keys(*payload, "session_meta", "sessionMeta");
  if (!s.session_id) {
    // The first top-level key present decides alone.
    for (std::string_view key : {"session_id", "sessionId", "id"}) {
      JsonElement value;
      if (line.at_key(key).get(value) != simdjson::SUCCESS) continue;
      std::string_view text;
      if (value.get_string().get(text) == simdjson::SUCCESS) {
        std::string trimmed = records::trim_unicode_whitespace(text);
        if (!trimmed.empty()) s.session_id = std::move(trimmed);
      }
      // Leaves the loop even when the value was of no use: with "session_id": 5 and "id": "a" on
      // the line, "a" is not taken and the payload is asked next.
      break;
    }
    if (!s.session_id && payload)
      s.session_id = first_text_by_keys(*payload, {"id", "session_id", "sessionId"});
    if (!s.session_id && meta) s.session_id = first_text_by_keys(*meta, {"id", "session_id", "sessionId"});
  }
  // A context line without a cwd leaves the earlier test result as it was and the reading goes on.
  if (auto cwd = context_text(line, payload, meta, {"cwd"})) {
    s.cwd = std::move(cwd);
    if (workspace) {
      s.cwd_tested = true;
      // Each new cwd is tested again. One outside the workspace ends the reading and the file
      // gives no session, even if an earlier cwd matched.
      s.cwd_matched = path_is_same_or_inside(*s.cwd, *workspace);
      if (!s.cwd_matched) return false;
    }
  }
  std::optional<std::string> originator = first_text_by_keys(line, {"originator", "origin", "client", "app"});
  if (!originator && payload) originator = first_text_by_keys(*payload, {"originator", "origin"});
  if (!originator && meta) originator = first_text_by_keys(*meta, {"originator", "origin"});
  std::optional<std::string> source = context_text(line, payload, meta, {"source", "sessionSource"});
  // The source names the client, except that a plain "vscode" gives way to an originator that says
  // something else. Source "cli" with originator "x" gives "cli"; source "vscode" with originator
  // "x" gives "x".
  std::optional<std::string> label = source;
  if (source) {
    if (ascii_iequal(*source, "vscode") && originator && !ascii_iequal(*originator, "vscode"))
      label = originator;
  } else {
    label = originator;
  }
  auto provider =
      context_text(line, payload, meta, {"provider", "providerId", "model_provider", "modelProvider"});
  if (!s.provider) s.provider = std::move(provider);
  if (!s.client) s.client = std::move(label);
  s.active = true;
  return true;
}

// The first model found stands for the whole session, even if later turns use another.
void read_turn_model(CodexLogReadState& s, std::optional<JsonObject> payload) {
  if (s.model || !payload) return;
  if (auto model = text_member(*payload, "model")) {
    s.model = std::string(*model);
  } else if (auto info = object_member(*payload, "info")) {
    if (auto inner = text_member(*info, "model")) s.model = std::string(*inner);
  }
}

// The words of a user message item: its text parts, one per line.
std::optional<std::string> user_message_item_text(JsonObject item) {
  JsonElement content;
  if (item.at_key("content").get(content) != simdjson::SUCCESS) return std::nullopt;
  if (content.is_string()) return std::string(content.get_string().value_unsafe());
  simdjson::dom::array parts;
  if (content.get_array().get(parts) != simdjson::SUCCESS) return std::nullopt;
  std::string joined;
  // Not the same as joined being empty: the parts "" and "b" give a line break and then "b", and a
  // lone empty part gives an empty text rather than none.
  bool any = false;
  for (JsonElement part : parts) {
    auto object = as_object(part);
    if (!object) continue;
    auto text = text_member(*object, "text");
    if (!text) continue;
    if (any) joined += '\n';
    joined += *text;
    any = true;
  }
  if (!any) return std::nullopt;
  return joined;
}

// Takes the summary from the first user prompt that gives one, in either form the CLI logs it.
// Once it is held, later prompts are not looked at.
void read_summary(CodexLogReadState& s, std::optional<JsonObject> payload) {
  if (s.summary || !payload) return;
  auto type = text_member(*payload, "type");
  if (type == std::optional<std::string_view>("user_message")) {
    s.active = true;
    if (auto message = text_member(*payload, "message"))
      s.summary = summarize_session_text(records::user_request_of(*message));
  } else if (type == std::optional<std::string_view>("item_completed")) {
    // Newer CLIs log the prompt only as a completed user-message item.
    auto item = object_member(*payload, "item");
    if (!item || text_member(*item, "type") != std::optional<std::string_view>("UserMessage")) return;
    s.active = true;
    if (auto text = user_message_item_text(*item))
      s.summary = summarize_session_text(records::user_request_of(*text));
  }
}

// Adds what one token record is worth. Cumulative totals count as the difference from the base:
// inputs of 100, then 250, then 250 again add 100, 150 and 0. Only where there is no cumulative
// total is the usage of the last step added as it stands.
void read_tokens(CodexLogReadState& s, JsonObject line, std::optional<JsonObject> payload) {
  if (!payload || text_member(*payload, "type") != std::optional<std::string_view>("token_count")) return;
  s.active = true;
  auto info = object_member(*payload, "info");
  if (!info) return;
  std::int64_t d_input = 0, d_cached = 0, d_output = 0;
  auto read_three = [](JsonObject usage, std::int64_t& in, std::int64_t& cached, std::int64_t& out) {
    in = json_count_by_keys(usage, {"input_tokens", "inputTokens"});
    cached = json_count_by_keys(usage, {"cached_input_tokens", "cache_read_input_tokens", "cachedInputTokens",
                                        "cacheReadInputTokens"});
    out = json_count_by_keys(usage, {"output_tokens", "outputTokens"});
  };
  if (auto total = object_by_keys(*info, "total_token_usage", "totalTokenUsage")) {
    std::int64_t in = 0, cached = 0, out = 0;
    read_three(*total, in, cached, out);
    const std::int64_t base_in = s.totals_known ? s.prev_input : 0;
    const std::int64_t base_cached = s.totals_known ? s.prev_cached : 0;
    const std::int64_t base_out = s.totals_known ? s.prev_output : 0;
    // A total below the base adds 0 and becomes the new base: after 250, totals of 40 and 60 add 0
    // and then 20.
    d_input = std::max<std::int64_t>(saturating_sub(in, base_in), 0);
    d_cached = std::max<std::int64_t>(saturating_sub(cached, base_cached), 0);
    d_output = std::max<std::int64_t>(saturating_sub(out, base_out), 0);
    s.prev_input = in;
    s.prev_cached = cached;
    s.prev_output = out;
  } else if (auto last = object_by_keys(*info, "last_token_usage", "lastTokenUsage")) {
    read_three(*last, d_input, d_cached, d_output);
    // Moves the base along with the step, so a later cumulative total does not count it again: a
    // base of 250 and a step of 30 make 280, and a total of 300 then adds 20.
    s.prev_input = saturating_add(s.totals_known ? s.prev_input : 0, d_input);
    s.prev_cached = saturating_add(s.totals_known ? s.prev_cached : 0, d_cached);
    s.prev_output = saturating_add(s.totals_known ? s.prev_output : 0, d_output);
  } else {
    return;
  }
  if (d_input == 0 && d_cached == 0 && d_output == 0) {
    // Nothing to add, but the base stored above holds from now on. The model is not read from such
    // a record.
    s.totals_known = true;
    return;
  }
  // Differences of totals are already 0 or more; only the figures of a last step can still be
  // negative here.
  d_input = std::max<std::int64_t>(d_input, 0);
  d_cached = std::max<std::int64_t>(d_cached, 0);
  d_output = std::max<std::int64_t>(d_output, 0);
  // The nearest name wins: the info object, then the payload, then the line. "model_name" is asked
  // only where the info has no "model" key at all, not where that key holds something other than
  // text.
  if (!s.model) {
    JsonElement has_model;
    if (auto m = text_member(*info, "model")) {
      s.model = std::string(*m);
    } else if (info->at_key("model").get(has_model) != simdjson::SUCCESS &&
               text_member(*info, "model_name")) {
      s.model = std::string(*text_member(*info, "model_name"));
    } else if (auto pm = text_member(*payload, "model")) {
      s.model = std::string(*pm);
    } else if (auto lm = text_member(line, "model")) {
      s.model = std::string(*lm);
    }
  }
  add_saturating(s.input, d_input);
  add_saturating(s.cached, d_cached);
  add_saturating(s.output, d_output);
  s.totals_known = true;
  s.active = true;
}

std::string log_file_name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The time text of a line whose first key is "timestamp", as it stands (no
// escape in it), and where the line goes on after it.
std::optional<std::pair<std::string_view, std::size_t>> leading_time(std::string_view line) {
  // The compact form, without spaces. A line that starts in any other way gives no time here and
  // is parsed in full.
  constexpr std::string_view kLead = "{\"timestamp\":";
  if (!line.starts_with(kLead)) return std::nullopt;
  std::size_t at = kLead.size();
  const auto time = plain_json_text(line, at);
  if (!time) return std::nullopt;
  return std::make_pair(*time, at);
}

// A response item of a kind the reader passes over, in the form the CLI
// writes: the time, then the type, then the payload with its own type first.
// Its first keys tell it, so the rest of a long reply is never looked at.
bool passed_over_item(std::string_view rest) {
  // Must follow the time directly, in just this order. Any other form goes on to the word screen,
  // so a different layout costs time but loses no record.
  constexpr std::string_view kItem = ",\"type\":\"response_item\",\"payload\":{\"type\":";
  if (!rest.starts_with(kItem)) return false;
  std::size_t at = kItem.size();
  const auto kind = plain_json_text(rest, at);
  // These are the kinds read_response_item handles. One added there must be added here and to
  // kUsed as well, or its lines are dropped before they reach it.
  return kind && *kind != "custom_tool_call" && *kind != "custom_tool_call_output" &&
         *kind != "function_call_output";
}

// A line holding none of the record kinds the reader looks at counts only
// through its time, and only when that time is above the latest one.
LineVerdict screen_codex_line(std::string_view line, std::int64_t latest_time) {
  // "custom_tool_call" has no closing quote, so it finds both the call and its output. Token
  // records on lines without a type are found by their payload's "token_count".
  static const WordScreen kUsed(
      '_', {"\"session_meta\"", "\"turn_context\"", "\"custom_tool_call", "\"function_call_output\"",
            "\"user_message\"", "\"item_completed\"", "\"token_count\""});
  // The time is read unparsed only where it is the line's first key.
  const auto time_text = leading_time(line);
  const bool passed_over = time_text && passed_over_item(line.substr(time_text->second));
  if (!passed_over && (!time_text || kUsed.mentioned_in(line))) return {};
  // An unreadable time becomes 0, and as latest_time is never below 0, the line is then skipped.
  const std::int64_t time = rfc3339_millis(time_text->first).value_or(0);
  if (time <= latest_time) return {LineVerdict::skip};
  return {LineVerdict::defer, time};
}

// Reads one file into a session, or into nothing when it cannot be opened, is not shown to lie in
// the workspace, or holds nothing to list. The callbacks share `s`, so the screen compares each
// raw line with the latest time gathered up to then.
std::optional<LocalUsageSession> parse_codex_session_file(const std::string& path,
                                                          const std::optional<std::string>& workspace,
                                                          JsonLines& lines) {
  if (!lines.open(path)) return std::nullopt;
  CodexLogReadState s;
  // With no workspace to match, a file passes even if it never names a cwd. With one, such a file
  // gives no session.
  if (!workspace) s.cwd_tested = s.cwd_matched = true;
  lines.for_each(
      [&](JsonElement value) {
        auto line = as_object(value);
        if (!line) return true;
        // Taken before the line's kind is looked at, so records the readers do not know also move
        // the session's time.
        s.latest_time = std::max(s.latest_time, line_time(*line));
        auto payload = object_member(*line, "payload");
        auto type = text_member(*line, "type");
        if (type == std::optional<std::string_view>("session_meta") ||
            type == std::optional<std::string_view>("turn_context")) {
          if (!read_context(s, *line, payload, workspace)) return false;
          if (*type == "turn_context") {
            read_turn_model(s, payload);
            return true;
          }
        } else if (type == std::optional<std::string_view>("response_item")) {
          read_response_item(s, payload);
          return true;
        }
        // Events before the first cwd are passed over when a workspace is asked for. They set no
        // token base either, so the first cumulative total after the cwd counts in full.
        if (workspace && !s.cwd_tested) return true;
        if (type == std::optional<std::string_view>("event_msg")) {
          read_summary(s, payload);
          read_tokens(s, *line, payload);
        } else if (!type || type->empty()) {
          read_tokens(s, *line, payload);
        }
        return true;
      },
      [&](std::string_view line) { return screen_codex_line(line, s.latest_time); },
      [&] { return s.latest_time; });
  // Cached input is part of the input the CLI reports: it is counted once.
  const std::int64_t total = saturating_add(s.input, s.output);
  // Applied patches are preferred and the statistics only stand in for them: 12 patch lines and a
  // figure of 20 give 12, not 32, as both may describe the same edits.
  const std::int64_t modified = s.patch_lines != 0 ? s.patch_lines : s.stat_lines;
  if (!s.cwd_matched || !s.active) return std::nullopt;
  // Being active is not enough, since a context line sets that even when it carries no id, client
  // or provider.
  if (!s.summary && total == 0 && modified == 0 && !s.session_id && !s.client && !s.provider)
    return std::nullopt;
  LocalUsageSession session;
  const std::string name = log_file_name(path);
  // A name that is not valid UTF-8 gives an empty stem; the session then has no alias, and its id
  // is empty if the log names none.
  const std::string stem = process::is_valid_utf8(name) ? std::string(file_stem(name)) : std::string();
  session.session_id = s.session_id.value_or(stem);
  // Where the log gives an id of its own, the file's stem stays known as an alias, so the session
  // can be matched by either.
  if (!stem.empty() && stem != session.session_id)
    session.session_id_aliases = std::vector<std::string>{stem};
  session.model = s.model.value_or(kDefaultCodexModel);
  session.summary = std::move(s.summary);
  session.source = std::move(s.client);
  session.provider = std::move(s.provider);
  session.cwd = std::move(s.cwd);
  session.source_path = process::decode_utf8_lossy(path);
  session.file_size_bytes = lines.file_size();
  // A file without one readable time is dated at the moment of reading.
  session.timestamp = s.latest_time > 0 ? s.latest_time : clock_millis();
  session.usage.input_tokens = s.input;
  session.usage.output_tokens = s.output;
  session.usage.cache_read_tokens = s.cached;
  session.usage.total_tokens = total;
  // Cached input is charged at its own price, not twice: 1,000,000 input of which 400,000 is
  // cached, and 100,000 output, cost 1.8 + 1.5 + 0.12 = 3.42. More cached than input leaves 0
  // uncached, not a negative cost.
  const std::int64_t uncached = std::max<std::int64_t>(s.input - s.cached, 0);
  session.cost = static_cast<double>(uncached) / 1e6 * kInputPrice +
                 static_cast<double>(s.output) / 1e6 * kOutputPrice +
                 static_cast<double>(s.cached) / 1e6 * kCachedPrice;
  session.modified_lines = modified;
  return session;
}

// Without a seen set, each path is kept as walked.
void collect_codex_session_files(FolderWalk& walk, const std::string& folder, std::vector<std::string>& files,
                                 std::set<std::string>* seen) {
  walk.walk(folder, [&](const std::string& path, std::string_view name, std::string_view) {
    if (file_extension(name) != "jsonl") return;
    if (!seen || seen->insert(path).second) files.push_back(path);
  });
}

// One walk gives each path once, so two roots give one path twice only
// where one root, as text, is the other or a folder inside it.
bool roots_may_meet(const std::vector<std::string>& roots) {
  // The added slashes keep whole folder names apart: "/a" meets "/a/b" but not "/ab". Two equal
  // roots also meet.
  for (std::size_t i = 0; i < roots.size(); ++i)
    for (std::size_t j = 0; j < roots.size(); ++j)
      if (i != j && (roots[j] + "/").starts_with(roots[i] + "/")) return true;
  return false;
}

}  // namespace

// Builds the job's steps around one shared State, which the callbacks keep alive after this
// function returns. The walk must come first, as it sizes the slots; each read then touches only
// the slot of its own file, and finish must wait for all reads. `out` is held by reference, so it
// must outlive the job.
ReadingJob codex_reading_job(const std::vector<std::string>& root_folders,
                             const std::optional<std::string>& workspace,
                             std::vector<LocalUsageSession>& out) {
  struct State {
    std::optional<std::string> workspace;
    std::vector<std::string> files;
    // One slot per file, filled where the file gives a session.
    std::vector<LocalUsageSession> sessions;
    // Bytes rather than vector<bool>, whose neighbouring flags share memory and could not be
    // written from several threads at once.
    std::vector<std::uint8_t> found;
  };
  auto st = std::make_shared<State>();
  st->workspace = workspace;
  ReadingJob job;
  job.walk = [st, root_folders] {
    std::set<std::string> seen;
    // The set holds a copy of each path, so it is used only where two roots could give the same
    // file.
    std::set<std::string>* check = roots_may_meet(root_folders) ? &seen : nullptr;
    for (const std::string& root : root_folders) {
      // Each root walks on its own: a folder reached again through another
      // root is still read, and the seen set keeps its paths once.
      FolderWalk walk;
      collect_codex_session_files(walk, root, st->files, check);
    }
    // Made on the thread that walked the folders, so that the readers' slots
    // are made side by side.
    reserve_present(st->sessions, st->files.size());
    st->sessions.resize(st->files.size());
    st->found.assign(st->files.size(), 0);
    return st->files.size();
  };
  // The pointer stays good because the list of files does not change after the walk.
  job.line_file = [st](std::size_t i) { return &st->files[i]; };
  job.read = [st](std::size_t i, std::size_t, JsonLines& lines) {
    if (auto session = parse_codex_session_file(st->files[i], st->workspace, lines)) {
      st->sessions[i] = std::move(*session);
      st->found[i] = 1;
    }
  };
  job.finish = [st, &out] {
    // Comes before the sort, because the flags belong to the slots by position.
    keep_found(st->sessions, st->found);
    sort_newest_first(st->sessions);
    out = std::move(st->sessions);
  };
  return job;
}

std::vector<LocalUsageSession> read_codex_usage_sessions(const std::vector<std::string>& root_folders,
                                                         const std::optional<std::string>& workspace) {
  return read_alone(
      [&](std::vector<LocalUsageSession>& out) { return codex_reading_job(root_folders, workspace, out); });
}

}  // namespace quarrow::history
