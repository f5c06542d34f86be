#include "core/claude_approval_rules.hpp"

#include "platform/atomic_file.hpp"
#include "platform/data_dir.hpp"
#include "records/record_kit.hpp"

namespace quarrow::core {
namespace {

// A set of texts, read from a JSON array (repeats collapse) and written
// sorted.
struct TextSetCodec {
  static void read_text(records::TextReader& r, std::set<std::string>& out) {
    auto list = records::deserialize_record_list_from_json_text<std::string>(r);
    out = std::set<std::string>(list.begin(), list.end());
  }
  static void read_value(const records::Json& j, std::set<std::string>& out) {
    std::vector<std::string> list;
    records::Codec<std::vector<std::string>>::read_value(j, list);
    out = std::set<std::string>(list.begin(), list.end());
  }
  static void write(records::JsonWriter& w, const std::set<std::string>& v) {
    w.begin_array();
    for (const auto& e : v) w.string(e);
    w.end_array();
  }
};

struct ProjectSetsCodec {
  using Map = std::map<std::string, std::set<std::string>>;
  static void read_text(records::TextReader& r, Map& out) {
    int c = r.peek_skip_ws();
    if (c < 0) r.fail_peek("EOF while parsing a value");
    if (c != '{') r.fail_found("a map");
    r.enter();
    r.bump();
    out.clear();
    bool first = true;
    std::string_view key;
    while (r.next_key(first, key)) {
      std::string k(key);
      r.parse_colon();
      std::set<std::string> v;
      TextSetCodec::read_text(r, v);
      out.insert_or_assign(std::move(k), std::move(v));
    }
    r.end_map();
    r.leave();
  }
  static void read_value(const records::Json& j, Map& out) {
    if (!j.is_object()) records::fail_invalid_type(records::describe_found(j), "a map");
    out.clear();
    for (const auto& [k, e] : j.items()) {
      std::set<std::string> v;
      TextSetCodec::read_value(e, v);
      out.emplace(k, std::move(v));
    }
  }
  static void write(records::JsonWriter& w, const Map& v) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      TextSetCodec::write(w, e);
    }
    w.end_object();
  }
};

}  // namespace
}  // namespace quarrow::core

template <>
struct quarrow::records::Record<quarrow::core::ClaudeApprovalRules> {
  static constexpr std::string_view name = "ClaudeApprovalRules";
  static constexpr auto fields() {
    return std::tuple{field_as<quarrow::core::ProjectSetsCodec>(
        "alwaysAllowByProject", &quarrow::core::ClaudeApprovalRules::always_allow_by_project, use_default)};
  }
};

namespace quarrow::core {

Expected<ClaudeApprovalRules> read_claude_approval_rules(std::string_view text) {
  auto rules = records::read_json_text<ClaudeApprovalRules>(text);
  if (rules) rules->auto_approval_tabs.clear();
  return rules;
}

std::string claude_approval_rules_json(const ClaudeApprovalRules& rules) { return records::to_json_pretty(rules); }

ClaudeApprovalRules load_claude_approval_rules(const std::string& data_dir) {
  const std::string path = join_path(data_dir, "claude-approval-rules.json");
  if (!path_exists(path)) {
    ClaudeApprovalRules empty;
    (void)write_file_atomically(path, claude_approval_rules_json(empty));
    return empty;
  }
  auto text = read_file_bytes(path);
  if (!text) return {};
  auto rules = read_claude_approval_rules(*text);
  if (!rules) return {};
  return std::move(rules).value();
}

}  // namespace quarrow::core
