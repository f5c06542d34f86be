#pragma once
// Job parameters: the declared parameter definitions, the parameter-values map
// (a JSON object, keys unique and in ascending byte order), the key slug they
// share, their normalisers, and the text of a value in a prompt.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"
#include "records/record_kit.hpp"

namespace quarrow::automation {

// Always a JSON object; nlohmann keeps its keys in ascending byte order.
using AutomationParameterValues = records::Json;

struct AutomationParameterDefinition {
  std::string id;
  std::string key;
  std::string label;
  std::string kind = "string";
  std::optional<std::string> description;
  bool required = false;
  std::vector<std::string> options;
  std::optional<records::Json> default_value;

  bool operator==(const AutomationParameterDefinition&) const = default;
};

inline AutomationParameterValues empty_parameter_values() { return records::Json::object(); }

// Lower-case runs of a-z and 0-9 joined by single hyphens; empty when the
// trimmed text has no ASCII letter or digit.
std::string slugify_parameter_key(std::string_view text);
// One ASCII character per character of `text`: 0-9 and a-z kept, A-Z lowered,
// everything else a hyphen.
void map_slug_chars(std::string_view text, std::string& out);

// Kind, key, label, options, id and description as the job store keeps them;
// draws a new "auto-param" id for a blank id and a "param" key for an empty slug.
AutomationParameterDefinition normalize_parameter_definition(AutomationParameterDefinition definition);
// Keys replaced by their slugs, empty slugs dropped; of keys with one slug the
// greatest original key wins.
AutomationParameterValues normalize_parameter_values(AutomationParameterValues values);

// The text of a value in a round prompt: strings bare, the rest compact JSON.
std::string parameter_value_text(const records::Json& value);

Expected<AutomationParameterDefinition> deserialize_automation_parameter_definition_map(
    const records::Json& value);
Expected<AutomationParameterValues> deserialize_parameter_values_map(const records::Json& value);

// Reads and writes a parameter-values map inside a record.
struct ParameterValuesCodec {
  static void read_text(records::TextReader& r, AutomationParameterValues& out);
  static void read_value(const records::Json& v, AutomationParameterValues& out);
  static void write(records::JsonWriter& w, const AutomationParameterValues& v);
  static records::Json shape(records::ShapeBook& book);
};

}  // namespace quarrow::automation

template <>
struct quarrow::records::Record<quarrow::automation::AutomationParameterDefinition> {
  static constexpr std::string_view name = "AutomationParameterDefinition";
  static constexpr auto fields() {
    using D = quarrow::automation::AutomationParameterDefinition;
    return FieldList{field("id", &D::id),
                     field("key", &D::key),
                     field("label", &D::label),
                     field("kind", &D::kind, [] { return std::string("string"); }),
                     field("description", &D::description, use_default),
                     field("required", &D::required, use_default),
                     field("options", &D::options, use_default),
                     field("defaultValue", &D::default_value, use_default)};
  }
};
