// Parameter definitions and values: reading, the key slug, normalisation, and
// the text of a value in a prompt.

#include <regex>

#include <gtest/gtest.h>

#include "automation/parameters.hpp"
#include "records/read_back_cases.hpp"

namespace {

namespace qa = quarrow::automation;
namespace qr = quarrow::records;
using qr::Json;
using quarrow::test::Case;
using quarrow::test::Form;
using quarrow::test::read_back;
using quarrow::test::run_cases;

// Shares its signature with values_read_back, so one table of cases can hold both.
constexpr auto definition = &read_back<qa::AutomationParameterDefinition>;

// read_back with the values map's own codec.
std::string values_read_back(std::string_view text, Form form) {
  using Codec = qa::ParameterValuesCodec;
  // The error is a placeholder to construct the variable with; both branches below assign over it.
  quarrow::Expected<Json> read = quarrow::Error{""};
  if (form == Form::Text) {
    read = qr::read_json_text<Json, Codec>(text);
  } else {
    // The parse result is dereferenced unchecked, so a case in the Value form must hold
    // well-formed JSON, even when it expects a refusal.
    read = qr::read_json_value<Json, Codec>(*qr::parse_json_text(text));
  }
  // The position is cut off so that text and value reads can share one expected message. If there
  // is no position, find returns npos and the whole message is kept.
  if (!read.ok()) return read.error().substr(0, read.error().find(" at line "));
  return "= " + qr::to_json_compact<Json, Codec>(*read);
}

TEST(ParameterDefinitionRead, DefaultsNullsAndRefusals) {
  const std::string minimal =
      R"(= {"id":"i","key":"k","label":"L","kind":"string","description":null,"required":false,)"
      R"("options":[],"defaultValue":null})";
  std::vector<Case> cases;
  // Both forms must agree on defaults and refusals. They part in one case, nine elements for eight
  // fields: the text reader meets trailing characters, while the value reader knows the array's
  // length and reports 9.
  for (Form form : {Form::Text, Form::Value}) {
    cases.push_back({definition, form, R"({"id":"i","key":"k","label":"L"})", minimal});
    cases.push_back({definition, form, R"(["i","k","L"])", minimal});
    cases.push_back({definition, form,
                     R"({"id":"i","key":"k","label":"L","description":null,"defaultValue":null})", minimal});
    // The label, at zero-based position 2, is the first required element missing, hence length 2.
    cases.push_back({definition, form, R"(["i","k"])",
                     "invalid length 2, expected struct AutomationParameterDefinition with 8 elements"});
    cases.push_back({definition, form, R"({"id":"i","label":"L"})", "missing field `key`"});
    // A default applies when the field is absent, not when it is null. Description and
    // defaultValue do take null, while kind, required and options refuse it.
    cases.push_back({definition, form, R"({"id":"i","key":"k","label":"L","kind":null})",
                     "invalid type: null, expected a string"});
    cases.push_back({definition, form, R"({"id":"i","key":"k","label":"L","required":null})",
                     "invalid type: null, expected a boolean"});
    cases.push_back({definition, form, R"({"id":"i","key":"k","label":"L","options":null})",
                     "invalid type: null, expected a sequence"});
    cases.push_back({definition, form, R"({"id":"i","key":"k","label":"L","options":["a",1]})",
                     "invalid type: integer `1`, expected a string"});
    // All eight fields in sequence order. The default value may be any JSON and comes back with
    // its nested null and its 2.5 intact.
    cases.push_back({definition, form,
                     R"(["i","k","L","enum","d",true,["a","b"],{"list":[1,{"x":null}],"n":2.5}])",
                     R"(= {"id":"i","key":"k","label":"L","kind":"enum","description":"d","required":true,)"
                     R"("options":["a","b"],"defaultValue":{"list":[1,{"x":null}],"n":2.5}})"});
    cases.push_back(
        {definition, form, R"(["i","k","L","string",null,false,[],null,0])",
         form == Form::Text ? "trailing characters" : "invalid length 9, expected fewer elements in array"});
    cases.push_back(
        {definition, form, "5", "invalid type: integer `5`, expected struct AutomationParameterDefinition"});

    cases.push_back(
        {values_read_back, form, R"({"z":1,"b":[true],"a":null})", R"(= {"a":null,"b":[true],"z":1})"});
    cases.push_back({values_read_back, form, "{}", "= {}"});
    cases.push_back({values_read_back, form, "[1]", "invalid type: sequence, expected a map"});
  }
  run_cases(cases);
}

TEST(ParameterValuesCodec, WritesKeysInByteOrder) {
  auto values = qa::deserialize_parameter_values_map(Json::parse(R"({"b":1,"B":2,"\u00e9":3,"a b":4})"));
  ASSERT_TRUE(values.ok()) << values.error();
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the comma
  // between the template arguments. In bytes, B is 42, a is 61, b is 62 and é starts with c3, all
  // hexadecimal, which gives the expected order; é is written as raw UTF-8, not as an escape.
  EXPECT_EQ((qr::to_json_compact<qa::AutomationParameterValues, qa::ParameterValuesCodec>(*values)),
            "{\"B\":2,\"a b\":4,\"b\":1,\"\xc3\xa9\":3}");
  EXPECT_FALSE(qa::deserialize_parameter_values_map(Json("text")).ok());
}

TEST(ParameterKeySlug, OneAsciiCharacterPerCharacter) {
  // Characters other than ASCII letters and digits become dashes, runs of dashes shrink to one,
  // and dashes at the ends go. "Ünïcode" passes through "-n-code" to "n-code", and text with no
  // usable character gives an empty slug. Some literals are split because a hex escape would
  // otherwise swallow the following c or b as another digit.
  const std::pair<std::string, std::string> rows[] = {
      {"Target Branch", "target-branch"},
      {"  API_Key--2 ", "api-key-2"},
      {"Release 1.2.3", "release-1-2-3"},
      {"\xc3\x9cn\xc3\xaf"
       "code",
       "n-code"},
      {"---", ""},
      {"\xe6\x9e\x84\xe5\xbb\xba", ""},
      {"", ""},
      {"\xe3\x80\x80x\xe3\x80\x80", "x"},
      {"a\xf0\x9f\x98\x80"
       "b",
       "a-b"},
  };
  for (const auto& [text, slug] : rows) EXPECT_EQ(qa::slugify_parameter_key(text), slug) << text;

  // map_slug_chars appends to what the string already holds and does not merge dashes: é, two
  // bytes but one character, gives one dash and the underscore another. Merging and trimming are
  // left to slugify_parameter_key.
  std::string out = ">";
  qa::map_slug_chars("A\xc3\xa9_z", out);
  EXPECT_EQ(out, ">a--z");
}

qa::AutomationParameterDefinition def(std::string id, std::string key, std::string label,
                                      std::string kind = "string", std::vector<std::string> options = {}) {
  qa::AutomationParameterDefinition d;
  d.id = std::move(id);
  d.key = std::move(key);
  d.label = std::move(label);
  d.kind = std::move(kind);
  d.options = std::move(options);
  return d;
}

// The random part must be a version 4 UUID, with 4 opening the third group and 8, 9, a or b the
// fourth. The prefix test comes first, so substr can't start beyond the end of the text.
bool generated(const std::string& text, const std::string& prefix) {
  static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return text.rfind(prefix + "-", 0) == 0 && std::regex_match(text.substr(prefix.size() + 1), uuid);
}

TEST(ParameterDefinitionNormalize, KeysLabelsKindsOptionsAndIds) {
  struct Row {
    qa::AutomationParameterDefinition in;
    std::string key, label, kind;  // key "*" means a generated "param" key
    std::vector<std::string> options;
  };
  // A blank key is derived from the label, and a blank label takes the finished key. "***" is not
  // blank but has an empty slug, so it gets a generated key and not "mode". Kinds are trimmed and
  // lowered, and unknown ones become string. Options survive for enum alone, trimmed and without
  // blanks, but duplicates stay: " a ", "", "a", " " gives a, a.
  const Row rows[] = {
      {def("i", " Target Branch ", " "), "target-branch", "target-branch", "string", {}},
      {def("i", "", "Build Mode"), "build-mode", "Build Mode", "string", {}},
      {def("i", "***", "Mode"), "*", "Mode", "string", {}},
      {def("i", "k", " L ", " ENUM ", {" a ", "", "a", " "}), "k", "L", "enum", {"a", "a"}},
      {def("i", "k", "L", "Boolean", {"a"}), "k", "L", "boolean", {}},
      {def("i", "k", "L", "bool"), "k", "L", "string", {}},
      {def("i", "k", "L", "number"), "k", "L", "string", {}},
      {def("i", "k", "L", ""), "k", "L", "string", {}},
      {def("i", "k", "L", "string", {"x"}), "k", "L", "string", {}},
  };
  for (const Row& r : rows) {
    auto out = qa::normalize_parameter_definition(r.in);
    if (r.key == "*") {
      EXPECT_TRUE(generated(out.key, "param")) << out.key;
    } else {
      EXPECT_EQ(out.key, r.key);
    }
    EXPECT_EQ(out.label, r.label);
    EXPECT_EQ(out.kind, r.kind);
    EXPECT_EQ(out.options, r.options);
    EXPECT_EQ(out.id, "i");
  }

  // Both blank: a generated key and an empty label; the next load fills the label.
  auto blank = qa::normalize_parameter_definition(def("  ", " ", ""));
  EXPECT_TRUE(generated(blank.id, "auto-param")) << blank.id;
  EXPECT_TRUE(generated(blank.key, "param")) << blank.key;
  // The offsets skip "auto-param-", 11 characters, and "param-", 6, so the two UUIDs are compared
  // by themselves: id and key must not share one.
  EXPECT_NE(blank.id.substr(11), blank.key.substr(6));
  EXPECT_EQ(blank.label, "");
  // The second pass must not generate anew: a generated key is already its own slug, and both it
  // and the id stay as they were.
  auto again = qa::normalize_parameter_definition(blank);
  EXPECT_EQ(again.key, blank.key);
  EXPECT_EQ(again.label, blank.key);
  EXPECT_EQ(again.id, blank.id);

  // An id that is not blank is kept with its spaces, as trimming it would change the identity. The
  // default value is not converted to the kind either: "yes" stays a string for a boolean
  // parameter.
  auto kept = def(" x ", "k", "L", "boolean");
  kept.description = "   ";
  kept.required = true;
  kept.default_value = Json("yes");
  auto out = qa::normalize_parameter_definition(kept);
  EXPECT_EQ(out.id, " x ");
  EXPECT_EQ(out.description, std::nullopt);
  EXPECT_TRUE(out.required);
  EXPECT_EQ(out.default_value, Json("yes"));
  kept.description = "  help ";
  EXPECT_EQ(qa::normalize_parameter_definition(kept).description, "help");
}

TEST(ParameterValuesNormalize, SlugKeysAndTheGreatestOriginalWins) {
  // Entries are applied in byte order of their original names, and later ones overwrite. For one
  // slug, "My Key" comes first, then "my-key", then "my_key", since the dash is 2d and the
  // underscore 5f, so 3 remains. A name with an empty slug is dropped, while a null value is kept.
  const std::pair<const char*, const char*> rows[] = {
      {R"({"My Key":1,"my-key":2,"my_key":3})", R"({"my-key":3})"},
      {R"({"***":1,"a":null})", R"({"a":null})"},
      {"{}", "{}"},
      {R"({" Target Branch ":"main","ZZ":{"b":[1]}})", R"({"target-branch":"main","zz":{"b":[1]}})"},
  };
  for (const auto& [in, want] : rows) {
    EXPECT_EQ(qa::normalize_parameter_values(Json::parse(in)).dump(), want) << in;
  }
}

TEST(ParameterValueText, StringsBareOthersCompact) {
  // A string at the top level loses its quotes and its escapes are resolved, so a line break is a
  // real one. Strings inside an object keep both, and object keys come out sorted.
  const std::pair<const char*, const char*> rows[] = {
      {R"("a b")", "a b"},
      {"3", "3"},
      {"[1,2]", "[1,2]"},
      {"null", "null"},
      {"true", "true"},
      {"false", "false"},
      {"2.5", "2.5"},
      {R"({"b":1,"a":"x\"y"})", R"({"a":"x\"y","b":1})"},
      {R"("line\nbreak")", "line\nbreak"},
  };
  for (const auto& [value, text] : rows)
    EXPECT_EQ(qa::parameter_value_text(Json::parse(value)), text) << value;
}

}  // namespace
