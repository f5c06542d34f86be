/*
 * Converts chat message blocks between JSON and a variant, and derives plain text and Codex goal
 * blocks from them. A block arrives as an object with a "kind" key or as an array whose first
 * element is the kind. Text and parsed trees take separate entry points, but both find the kind
 * first, wrap the remaining values as sources and share the same decoders. The variant index ties
 * everything together: it selects the name, the record and the alternative to build.
 */
#include "chat/chat_message_block.hpp"

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "records/case_mapping.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::chat {

namespace {

using records::Json;
using records::ReadFailure;
using records::Record;
using records::TextReader;
using Value = ChatMessageBlock::Value;

// Entry i of the name table must belong to alternative i of the variant. The assertion compares
// the counts, so the order has to be kept when a kind is added.
constexpr std::size_t kKinds = std::variant_size_v<Value>;
static_assert(kKinds == kChatMessageBlockKinds.size());

constexpr std::string_view kTagKey = "kind";
constexpr std::string_view kExpecting = "internally tagged enum ChatMessageBlock";

[[noreturn]] void fail_unknown_kind(std::string_view kind) {
  std::string message = fmt::format("unknown variant `{}`, expected one of ", kind);
  for (std::size_t i = 0; i < kKinds; ++i) {
    if (i) message += ", ";
    message += fmt::format("`{}`", kChatMessageBlockKinds[i]);
  }
  records::fail_data(std::move(message));
}

// The position found in the name table doubles as the variant index. Names match exactly,
// including case.
std::size_t kind_index(const Json& tag) {
  if (!tag.is_string()) records::fail_invalid_type(records::describe_found(tag), "variant identifier");
  const auto& name = tag.get_ref<const std::string&>();
  for (std::size_t i = 0; i < kKinds; ++i) {
    if (kChatMessageBlockKinds[i] == name) return i;
  }
  fail_unknown_kind(name);
}

// A value of the block as the parsed tree holds it.
struct ParsedSource {
  // Borrowed from the caller's tree, which must outlive the decoding.
  const Json* value;
  Json tag() const { return *value; }
  template <class Fd, class M>
  void read(const Fd&, M& member) const {
    Fd::Codec::read_value(*value, member);
  }
};

// A value of the block as a span of the text, already checked to be well
// formed. Reading it again with the record kit keeps its own checks (repeated
// keys inside an image artifact); the failure is placed after the block.
struct TextSource {
  // A view into the reader's text, so collecting the values copies none of them.
  std::string_view raw;
  Json tag() const { return records::parse_json_document(raw); }
  template <class Fd, class M>
  void read(const Fd&, M& member) const {
    TextReader sub(raw);
    try {
      // The sub-reader counts lines and columns from the start of this span, so its position would
      // be wrong for the whole text. The suffix is cut and the flag cleared, which lets the outer
      // reader stamp its own position.
      Fd::Codec::read_text(sub, member);
    } catch (ReadFailure& f) {
      if (f.positioned) {
        // Searching from the end keeps the same words intact if they occur earlier in the message.
        auto at = f.message.rfind(" at line ");
        if (at != std::string::npos) f.message.erase(at);
        f.positioned = false;
      }
      throw;
    }
  }
};

// One key and value pair of a block object, kept until the kind is known.
template <class Src>
struct Entry {
  std::string key;
  Src source;
};

// Matches entries to the record's fields by key, in whatever order they came. A key that fits no
// field is ignored, and fields never seen are left to fill_missing after the loop.
template <class V, class Src>
V decode_fields(const std::vector<Entry<Src>>& entries) {
  constexpr std::size_t n = decltype(Record<V>::fields())::size;
  V obj{};
  std::array<bool, n> seen{};
  for (const auto& entry : entries) {
    // The kind has already been used to choose V and is no field of it.
    if (entry.key == kTagKey) continue;
    std::size_t i = 0;
    bool matched = false;
    records::apply_fields(
        [&](const auto&... f) {
          auto one = [&](const auto& fd) {
            if (!matched && fd.key == entry.key) {
              matched = true;
              // Only text sources can get here with a repeated key, since they keep each pair as
              // written while a parsed object holds a key once.
              if (seen[i]) records::fail_data(fmt::format("duplicate field `{}`", fd.key));
              seen[i] = true;
              entry.source.read(fd, obj.*(fd.member));
            }
            // Runs for every field, matched or not, so that during a comparison i is the index of
            // that field in seen.
            ++i;
          };
          (one(f), ...);
        },
        Record<V>::fields());
  }
  records::detail::fill_missing(obj, seen);
  return obj;
}

// Fills the fields in their declared order. The first lambda tells whether a value remains and the
// second consumes one, so next ends as the number of values used.
template <class V, class Src>
V decode_positional(const std::vector<Src>& values) {
  constexpr std::size_t n = decltype(Record<V>::fields())::size;
  V obj{};
  std::size_t next = 0;
  records::detail::read_positional(
      obj, [&] { return next < values.size(); },
      [&](const auto& fd) { values[next++].read(fd, obj.*(fd.member)); });
  // Leftover values are an error. Five values for a record of three fields report length 5 against
  // "3 elements in sequence"; the kind is not counted.
  if (next < values.size()) {
    records::fail_invalid_length(values.size(), n == 1 ? std::string("1 element in sequence")
                                                       : fmt::format("{} elements in sequence", n));
  }
  return obj;
}

// Maps the runtime kind to a compile-time alternative. For kind 2 the terms for 0 and 1 yield
// false, the term for 2 decodes and yields true, and the || fold skips the rest. A kind from
// kind_index is in range, so one term matches.
template <class Src, std::size_t... I>
ChatMessageBlock decode_object_as(std::size_t kind, const std::vector<Entry<Src>>& entries,
                                  std::index_sequence<I...>) {
  ChatMessageBlock out;
  (void)((kind == I ? (out.value = decode_fields<std::variant_alternative_t<I, Value>>(entries), true)
                    : false) ||
         ...);
  return out;
}

template <class Src, std::size_t... I>
ChatMessageBlock decode_array_as(std::size_t kind, const std::vector<Src>& values,
                                 std::index_sequence<I...>) {
  ChatMessageBlock out;
  (void)((kind == I ? (out.value = decode_positional<std::variant_alternative_t<I, Value>>(values), true)
                    : false) ||
         ...);
  return out;
}

// Does not return, because fail_data throws; callers dereference the kind right after it.
void missing_tag() { records::fail_data(fmt::format("missing field `{}`", kTagKey)); }

}  // namespace

std::string_view chat_message_block_kind(const ChatMessageBlock& block) {
  return kChatMessageBlockKinds[block.value.index()];
}

// Works in two passes because the kind may come after the fields it governs: the first records
// each value as a span of text, the second decodes the spans once the kind is known.
void read_chat_message_block(TextReader& r, ChatMessageBlock& out) {
  const std::string_view text = r.text();
  int c = r.peek_skip_ws();
  if (c < 0) r.fail_peek("EOF while parsing a value");
  if (c != '{' && c != '[') r.fail_found(kExpecting);
  r.enter();
  r.bump();
  try {
    std::optional<std::size_t> kind;
    if (c == '{') {
      std::vector<Entry<TextSource>> entries;
      bool first = true;
      std::string_view key;
      while (r.next_key(first, key)) {
        // The view is overwritten by the next next_key call, so the entry needs its own copy.
        std::string k(key);
        r.parse_colon();
        r.peek_skip_ws();
        // Taken after the white space, so the span covers just the value: for "a": 12 it is 12.
        std::size_t start = r.index();
        r.skip_value();
        TextSource source{text.substr(start, r.index() - start)};
        if (k == kTagKey) {
          // Checked here because decode_fields skips the kind and would not notice a second one.
          if (kind) records::fail_data(fmt::format("duplicate field `{}`", kTagKey));
          kind = kind_index(source.tag());
        }
        entries.push_back({std::move(k), source});
      }
      r.end_map();
      // Balances enter before the fields are decoded; by then the reader stands behind the block,
      // and that is where a field's failure is placed.
      r.leave();
      if (!kind) missing_tag();
      out = decode_object_as(*kind, entries, std::make_index_sequence<kKinds>{});
    } else {
      std::vector<TextSource> values;
      bool first = true;
      while (r.next_element(first)) {
        r.peek_skip_ws();
        std::size_t start = r.index();
        r.skip_value();
        TextSource source{text.substr(start, r.index() - start)};
        // The first element is the kind and the later ones are fields, so [K, a, b] leaves a and b
        // as values.
        if (!kind) {
          kind = kind_index(source.tag());
        } else {
          values.push_back(source);
        }
      }
      r.end_seq();
      r.leave();
      if (!kind) missing_tag();
      out = decode_array_as(*kind, values, std::make_index_sequence<kKinds>{});
    }
  } catch (ReadFailure& f) {
    // Gives failures raised without a position the reader's current one before they travel on.
    r.stamp(f);
    throw;
  }
}

Expected<ChatMessageBlock> chat_message_block_from_content(const Json& value) {
  return records::read_json_value<ChatMessageBlock>(value);
}

// Appends to out and keeps what it already holds.
void write_chat_message_block(std::string& out, const ChatMessageBlock& block) {
  records::JsonWriter w(false);
  records::Codec<ChatMessageBlock>::write(w, block);
  out += w.take();
}

std::string serialize_chat_message_block_list(const std::vector<ChatMessageBlock>& blocks) {
  return records::to_json_compact(blocks);
}

Expected<std::vector<ChatMessageBlock>> deserialize_chat_message_block_list_seq(const Json& value) {
  return records::read_json_value<std::vector<ChatMessageBlock>>(value);
}

Expected<std::vector<ChatMessageBlock>> deserialize_chat_message_block_list_from_json_text(
    std::string_view text) {
  return records::read_json_text<std::vector<ChatMessageBlock>>(text);
}

// ---- plain-text forms ----

namespace {

std::string trimmed(std::string_view text) { return records::trim_unicode_whitespace(text); }

}  // namespace

// Compares exactly, so callers trim first. Any word outside the table, including the "unknown"
// that codex_goal_block_from_record starts with, gets the last label.
std::string_view codex_goal_status_label(std::string_view status) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"active", "Active"},     {"paused", "Paused"},   {"budgetLimited", "Budget limited"},
      {"complete", "Complete"}, {"loading", "Loading"}, {"cleared", "Cleared"},
      {"none", "No goal"},      {"info", "Info"}};
  for (const auto& [word, label] : kLabels) {
    if (word == status) return label;
  }
  return "Unknown";
}

// Each kind has its own layout, and kinds without a branch yield nothing. A goal's token and time
// figures are not part of its text.
std::optional<std::string> chat_message_block_plain_text(const ChatMessageBlock& block) {
  using B = ChatMessageBlock;
  if (const auto* plan = block.get_if<B::OrchestrationPlan>()) {
    std::string out = trimmed(plan->title) + ":\n" + trimmed(plan->goal);
    records::append_trimmed(out, "\n\n", plan->summary);
    records::append_trimmed(out, "\nStatus: ", plan->status);
    return out;
  }
  if (const auto* step = block.get_if<B::OrchestrationStep>()) {
    std::string out = "Step [" + trimmed(step->owner) + "]: " + trimmed(step->title);
    records::append_trimmed(out, "\n", step->summary);
    records::append_trimmed(out, "\n\n", step->result);
    records::append_trimmed(out, "\nStatus: ", step->status);
    return out;
  }
  if (const auto* route = block.get_if<B::AutoRoute>()) {
    std::string out = "Route suggestion [" + trimmed(route->target_cli) + "]: " + trimmed(route->title) +
                      "\n" + trimmed(route->reason);
    records::append_trimmed(out, "\nMode: ", route->mode_hint);
    records::append_trimmed(out, "\nState: ", route->state);
    return out;
  }
  if (const auto* goal = block.get_if<B::CodexGoal>()) {
    std::string out = "Codex goal: " + std::string(codex_goal_status_label(trimmed(goal->status)));
    records::append_trimmed(out, "\nObjective: ", goal->objective);
    records::append_trimmed(out, "\n", goal->message);
    return out;
  }
  if (const auto* status = block.get_if<B::Status>()) {
    std::string text = trimmed(status->text);
    // A blank status yields nothing rather than a bare level heading. Level "warn" with text "Disk
    // full" gives "WARN:", a line break and "Disk full".
    if (text.empty()) return std::nullopt;
    return records::to_unicode_case(trimmed(status->level), records::UnicodeCase::Upper) + ":\n" + text;
  }
  if (const auto* image = block.get_if<B::Image>()) {
    return "Generated image: " + trimmed(image->artifact.path);
  }
  return std::nullopt;
}

// ---- goal blocks ----

namespace {

// Expects an object. Missing keys, strings and fractions such as 1.5 all yield nothing instead of
// an error.
std::optional<std::int64_t> goal_integer(const Json& goal, const char* key) {
  auto it = goal.find(key);
  if (it == goal.end()) return std::nullopt;
  // Tested first because is_number_integer is also true for unsigned numbers. 9223372036854775807
  // still fits; one more yields nothing instead of wrapping to a negative value.
  if (it->is_number_unsigned()) {
    auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

// Never fails: a field of the wrong type is treated as absent, and a value that is no object gives
// a block with only the status "unknown".
ChatMessageBlock::CodexGoal codex_goal_block_from_record(const Json& goal) {
  ChatMessageBlock::CodexGoal out;
  out.status = "unknown";
  if (!goal.is_object()) return out;
  if (auto it = goal.find("status"); it != goal.end() && it->is_string()) out.status = it->get<std::string>();
  if (auto it = goal.find("objective"); it != goal.end() && it->is_string()) {
    std::string objective = trimmed(it->get_ref<const std::string&>());
    // A blank objective stays unset, so it cannot be mistaken for a real one.
    if (!objective.empty()) out.objective = std::move(objective);
  }
  out.token_budget = goal_integer(goal, "tokenBudget");
  out.tokens_used = goal_integer(goal, "tokensUsed");
  out.elapsed_seconds = goal_integer(goal, "timeUsedSeconds");
  return out;
}

// Derives the status from the exact wording of the message; any other text, even with different
// punctuation, counts as "loading".
ChatMessageBlock::CodexGoal codex_goal_block_from_message(std::string message) {
  ChatMessageBlock::CodexGoal out;
  if (message == "Goal cleared.") {
    out.status = "cleared";
  } else if (message == "No goal to clear." || message == "No goal is currently set.") {
    out.status = "none";
  } else {
    out.status = "loading";
  }
  // Moved only after the comparisons above have read it.
  out.message = std::move(message);
  return out;
}

}  // namespace quarrow::chat

namespace quarrow::records {

// The counterpart of read_chat_message_block for parsed trees. The kind can be looked up directly,
// so no first pass is needed, and failures carry no text position from here.
void Codec<chat::ChatMessageBlock>::read_value(const Json& v, chat::ChatMessageBlock& out) {
  using namespace quarrow::chat;
  if (v.is_object()) {
    auto tag = v.find(std::string(kTagKey));
    if (tag == v.end()) missing_tag();
    std::size_t kind = kind_index(*tag);
    std::vector<Entry<ParsedSource>> entries;
    entries.reserve(v.size());
    // The kind's own entry is included and skipped later by decode_fields.
    for (const auto& [key, value] : v.items()) entries.push_back({key, ParsedSource{&value}});
    out = decode_object_as(kind, entries, std::make_index_sequence<kKinds>{});
  } else if (v.is_array()) {
    if (v.empty()) missing_tag();
    std::size_t kind = kind_index(v[0]);
    std::vector<ParsedSource> values;
    for (std::size_t i = 1; i < v.size(); ++i) values.push_back(ParsedSource{&v[i]});
    out = decode_array_as(kind, values, std::make_index_sequence<kKinds>{});
  } else {
    fail_invalid_type(describe_found(v), kExpecting);
  }
}

// Uses the same key and name table as the readers, so a renamed kind changes on both sides at
// once.
void Codec<chat::ChatMessageBlock>::write(JsonWriter& w, const chat::ChatMessageBlock& b) {
  write_tagged_variant(w, chat::kTagKey, chat::kChatMessageBlockKinds, b.value);
}

Json Codec<chat::ChatMessageBlock>::shape(ShapeBook& book) {
  return tagged_variant_shape<chat::ChatMessageBlock::Value>(book, "ChatMessageBlock", chat::kTagKey,
                                                             chat::kChatMessageBlockKinds);
}

}  // namespace quarrow::records
