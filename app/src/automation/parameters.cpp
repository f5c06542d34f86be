/*
 * Normalizes parameter definitions and values, and reads and writes the values map. Definitions
 * and values pass their keys through the same slug function, which is what lets a stored value
 * match its definition. The codec accepts nothing but a JSON object when reading and writes
 * nothing else.
 */
#include "automation/parameters.hpp"

#include <utility>

#include "automation/internal/vocabularies.hpp"
#include "automation/text_rules.hpp"
#include "platform/ascii_text.hpp"
#include "platform/ids.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::automation {

// Appends to `out` without clearing it.
void map_slug_chars(std::string_view text, std::string& out) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Only a character's first byte yields output, so a two-byte "é" becomes one hyphen, not two.
    if ((byte & 0xC0) == 0x80) continue;  // inside a multi-byte character
    const char l = ascii_lower(c);
    if ((l >= '0' && l <= '9') || (l >= 'a' && l <= 'z')) {
      out += l;
    } else {
      out += '-';
    }
  }
}

// Copies the runs between hyphens and puts one hyphen before each run but the first, so none can
// lead or trail: "Max  Tokens (k)" maps to "max--tokens--k-" and ends as "max-tokens-k".
std::string slugify_parameter_key(std::string_view text) {
  std::string mapped;
  map_slug_chars(records::trim_unicode_whitespace(text), mapped);
  std::string slug;
  for (std::size_t i = 0; i < mapped.size();) {
    if (mapped[i] == '-') {
      ++i;
      continue;
    }
    std::size_t end = mapped.find('-', i);
    if (end == std::string::npos) end = mapped.size();
    if (!slug.empty()) slug += '-';
    slug.append(mapped, i, end - i);
    i = end;
  }
  return slug;
}

AutomationParameterDefinition normalize_parameter_definition(AutomationParameterDefinition d) {
  const std::string kind = vocabulary_word(d.kind);
  d.kind = kind == "enum" || kind == "boolean" ? kind : default_parameter_kind_string();
  // The label stands in only for a blank key. A key such as "!!!" isn't blank but has an empty
  // slug, so it gets a drawn key below.
  std::string slug = slugify_parameter_key(records::is_blank(d.key) ? d.label : d.key);
  std::string label = records::trim_unicode_whitespace(d.label);
  // The slug is copied here before it is moved into the key, so these steps can't be swapped.
  d.label = label.empty() ? slug : std::move(label);
  d.options =
      d.kind == "enum" ? records::trimmed_non_empty_texts(std::move(d.options)) : std::vector<std::string>{};
  if (records::is_blank(d.id)) d.id = make_id("auto-param");
  d.key = slug.empty() ? make_id("param") : std::move(slug);
  d.description = normalize_optional_text(std::move(d.description));
  return d;
}

// A value that isn't an object gives an empty map. "API Key" and "api-key" share a slug; upper
// case sorts first, so the value of "api-key" stays.
AutomationParameterValues normalize_parameter_values(AutomationParameterValues values) {
  AutomationParameterValues out = AutomationParameterValues::object();
  if (!values.is_object()) return out;
  // Visited in ascending key order, so a later key with the same slug wins.
  for (auto& [key, value] : values.items()) {
    std::string slug = slugify_parameter_key(key);
    if (!slug.empty()) out[slug] = std::move(value);
  }
  return out;
}

std::string parameter_value_text(const records::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return records::to_json_compact(value);
}

Expected<AutomationParameterDefinition> deserialize_automation_parameter_definition_map(
    const records::Json& value) {
  return records::read_json_value<AutomationParameterDefinition>(value);
}

Expected<AutomationParameterValues> deserialize_parameter_values_map(const records::Json& value) {
  return records::read_json_value<AutomationParameterValues, ParameterValuesCodec>(value);
}

// Looks at the first character before parsing, so null or an array is refused as not being a map.
void ParameterValuesCodec::read_text(records::TextReader& r, AutomationParameterValues& out) {
  int c = r.peek_skip_ws();
  if (c < 0) r.fail_peek("EOF while parsing a value");
  if (c != '{') r.fail_found("a map");
  out = r.parse_value();
}

void ParameterValuesCodec::read_value(const records::Json& v, AutomationParameterValues& out) {
  if (!v.is_object()) records::fail_invalid_type(records::describe_found(v), "a map");
  out = v;
}

// A value that isn't an object is written as {}, which the readers above accept.
void ParameterValuesCodec::write(records::JsonWriter& w, const AutomationParameterValues& v) {
  if (v.is_object()) {
    w.value(v);
  } else {
    w.begin_object();
    w.end_object();
  }
}

records::Json ParameterValuesCodec::shape(records::ShapeBook&) { return records::Json{{"map", "json"}}; }

}  // namespace quarrow::automation
