/*
 * Checks the words that steer a turn, picks the mode word a CLI is run with, and reads and writes
 * the approval answer, whose id may come under two key names. Parsed values and raw text take
 * separate reading paths that have to accept the same keys. Writing uses the kit's field layout
 * and so the key "request_id", while the published shape shows "requestId".
 */
#include "chat/chat_requests.hpp"

#include "records/cli_facts.hpp"

namespace quarrow::chat {

// The match is case-sensitive and nothing is trimmed, so "Deny" or an empty string gives the error
// and never a default decision.
Expected<ApprovalDecision> parse_approval_decision(std::string_view decision) {
  if (decision == "allowOnce") return ApprovalDecision::AllowOnce;
  if (decision == "allowAlways") return ApprovalDecision::AllowAlways;
  if (decision == "deny") return ApprovalDecision::Deny;
  return Error{"Unknown approval decision."};
}

Expected<ToolApprovalMode> parse_tool_approval_mode(std::string_view mode) {
  if (mode == "auto") return ToolApprovalMode::Auto;
  if (mode == "manual") return ToolApprovalMode::Manual;
  return Error{"Unknown tool approval mode."};
}

std::string cli_mode_for_turn(std::string_view cli_id, bool may_write,
                              const std::optional<std::string>& permission_override,
                              const std::optional<records::AgentTransportSession>& session) {
  // An id no row has takes Claude's words.
  const records::CliFacts* found = records::find_cli_facts(cli_id);
  const records::CliFacts& cli = found ? *found : records::kClaudeCli;
  // Has to stay first: a turn that may not write gets the reading mode even if an override or a
  // recorded session mode is present.
  if (!may_write) return std::string(cli.reading_mode);
  if (permission_override) return *permission_override;
  // The session's own mode counts only for a CLI whose row allows reuse; otherwise, or when none
  // was recorded, the row's writing mode applies.
  if (cli.reuses_recorded_mode && session && session->permission_mode) return *session->permission_mode;
  return std::string(cli.writing_mode);
}

}  // namespace quarrow::chat

namespace quarrow::records {

namespace {

using Fields = chat::detail::ClaudeApprovalResponseFields;
constexpr const char* kPageKey = "requestId";
constexpr const char* kKey = "request_id";

}  // namespace

void Codec<chat::ClaudeApprovalResponseRequest>::read_value(const Json& v,
                                                            chat::ClaudeApprovalResponseRequest& out) {
  Fields fields;
  if (v.is_object() && v.contains(kPageKey)) {
    // Checked before the rename, which would otherwise overwrite the value under "request_id"
    // without notice.
    if (v.contains(kKey)) fail_data("duplicate field `request_id`");
    Json renamed = v;
    renamed[kKey] = std::move(renamed[kPageKey]);
    renamed.erase(kPageKey);
    Codec<Fields>::read_value(renamed, fields);
  } else {
    Codec<Fields>::read_value(v, fields);
  }
  // Assigns only the base part of Fields, and only after the read succeeded; read_text below fills
  // out key by key instead.
  out = std::move(fields);
}

void Codec<chat::ClaudeApprovalResponseRequest>::read_text(TextReader& r,
                                                           chat::ClaudeApprovalResponseRequest& out) {
  // Either key name twice is caught while reading the object's keys.
  if (r.peek_skip_ws() != '{') {
    Fields fields;
    Codec<Fields>::read_text(r, fields);
    out = std::move(fields);
    return;
  }
  r.enter();
  r.bump();
  try {
    bool first = true;
    bool have_id = false;
    bool have_decision = false;
    std::string_view key;
    while (r.next_key(first, key)) {
      std::string k(key);
      r.parse_colon();
      if (k == kKey || k == kPageKey) {
        // Both names share one flag, so {"requestId":"a","request_id":"b"} fails at its second
        // key.
        if (have_id) fail_data("duplicate field `request_id`");
        have_id = true;
        Codec<std::string>::read_text(r, out.request_id);
      } else if (k == "decision") {
        if (have_decision) fail_data("duplicate field `decision`");
        have_decision = true;
        Codec<std::string>::read_text(r, out.decision);
      } else {
        r.skip_value();
      }
    }
    // Keys may come in any order, so absence is known only after the loop; a missing id is
    // reported before a missing decision.
    if (!have_id) fail_data("missing field `request_id`");
    if (!have_decision) fail_data("missing field `decision`");
  } catch (ReadFailure& f) {
    // Caught by reference, so stamp works on the same exception that the bare throw passes on.
    r.stamp(f);
    throw;
  }
  r.end_map();
  r.leave();
}

Json Codec<chat::ClaudeApprovalResponseRequest>::shape(ShapeBook& book) {
  Json shape = Codec<Fields>::shape(book);
  const std::string name = shape.at("record").get<std::string>();
  // Works on a copy of the fields the kit registered, then stores it again under the same name
  // with the id key renamed.
  Json fields = book.records().at(name);
  for (Json& field : fields)
    if (field.at("key") == kKey) field["key"] = kPageKey;
  book.fill(name, std::move(fields));
  return shape;
}

void Codec<chat::ClaudeApprovalResponseRequest>::write(JsonWriter& w,
                                                       const chat::ClaudeApprovalResponseRequest& v) {
  Fields fields;
  // Copies into the type that owns the field layout; calling this type's own codec here would
  // recurse without end.
  static_cast<chat::ClaudeApprovalResponseRequest&>(fields) = v;
  Codec<Fields>::write(w, fields);
}

}  // namespace quarrow::records
