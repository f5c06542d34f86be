/*
 * Pins down the record kit: how JSON text and parsed values are read into described structs, which
 * messages and positions come with a refusal, and how records are written back. Three small
 * structs with their Record descriptions serve as samples for required fields, defaults,
 * optionals, lists and maps. Further tests hold pairs of functions against each other, such as the
 * skipping parse against the strict one, the byte count against the written string, and a
 * repairing read against the strict rules. The exact message texts and columns are part of what is
 * tested.
 */
#include <gtest/gtest.h>

#include "platform/utf8_text.hpp"
#include "records/json_screen.hpp"
#include "records/record_helpers.hpp"
#include "records/record_kit.hpp"

namespace qr = quarrow::records;

namespace {

// Two required texts and an optional number. In an object the number's key may be missing; in the
// array form its place must be filled, if only with null.
struct Line {
  std::string id;
  std::string speaker;
  std::optional<std::int32_t> exit_code;
};

// Has a last field whose default comes from a function.
struct Place {
  std::string path;
  std::string location_kind;
};

// Brings together the field kinds: plain defaults, a computed default, a required text, nested
// lists and maps, two optionals that are written differently, and free JSON.
struct Config {
  bool dark = false;
  std::uint32_t limit = 0;
  std::string name;
  std::vector<Line> lines;
  std::map<std::string, std::vector<Line>> by_agent;
  std::optional<std::string> note;
  std::optional<std::string> hidden;
  qr::Json extra;
};

}  // namespace

// A specialization must be declared before the first use that needs it, so these stand ahead of
// the tests.
template <>
struct qr::Record<Line> {
  static constexpr std::string_view name = "Line";
  // The order of the fields is the order of writing and also the position of each value in the
  // array form.
  static constexpr auto fields() {
    return FieldList{field("id", &Line::id), field("speaker", &Line::speaker),
                     field("exitCode", &Line::exit_code)};
  }
};

template <>
struct qr::Record<Place> {
  static constexpr std::string_view name = "Place";
  static constexpr auto fields() {
    return FieldList{field("path", &Place::path),
                     field("locationKind", &Place::location_kind, &qr::default_location_kind)};
  }
};

template <>
struct qr::Record<Config> {
  static constexpr std::string_view name = "Config";
  static constexpr auto fields() {
    // A field with use_default or a function may be missing. The required name follows two
    // defaulted fields, which matters for the length messages of the array form. An absent note is
    // written as null, while an absent hidden leaves no key at all.
    return FieldList{field("dark", &Config::dark, use_default),
                     field("limit", &Config::limit, [] { return 50u; }),
                     field("name", &Config::name),
                     field("lines", &Config::lines, use_default),
                     field("byAgent", &Config::by_agent, use_default),
                     field("note", &Config::note),
                     field("hidden", &Config::hidden).omit_when_absent(),
                     field("extra", &Config::extra, use_default)};
  }
};

namespace {

struct TextCase {
  const char* text;
  const char* error;  // nullptr: reads
};

TEST(RecordKitText, ReaderMessagesCarryTheirPosition) {
  // Columns count bytes from 1 and usually name the last byte read: the missing speaker in the ten
  // bytes of {"id":"a"} is noticed at the closing brace, column 10. A line break counts as column
  // 0 of the next line. 3000000000 is an integer beyond i32 and so an invalid value, while the
  // 24-digit number no longer fits an integer, is read as floating point and becomes an invalid
  // type.
  const TextCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{\"id\":\"a\",\"speaker\":\"b\"}", nullptr},
      {"{\"id\":\"a\"}", "missing field `speaker` at line 1 column 10"},
      {"{}", "missing field `id` at line 1 column 2"},
      {"{\"id\":\"a\",\"id\":\"b\",\"speaker\":\"c\"}", "duplicate field `id` at line 1 column 14"},
      {"{\"id\":5,\"speaker\":\"b\"}", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {"{\"id\":null,\"speaker\":\"b\"}", "invalid type: null, expected a string at line 1 column 10"},
      {"{\"id\":\"a\",\"speaker\":\"b\",\"exitCode\":1.5}",
       "invalid type: floating point `1.5`, expected i32 at line 1 column 38"},
      {"{\"id\":\"a\",\"speaker\":\"b\",\"exitCode\":3000000000}",
       "invalid value: integer `3000000000`, expected i32 at line 1 column 45"},
      {"{\"id\":\"a\",\"speaker\":\"b\",\"exitCode\":123456789012345678901234}",
       "invalid type: floating point `123456789012345690000000.0`, expected i32 at line 1 column 59"},
      {"{\"id\":\"a\",\"speaker\":\"b\"} x", "trailing characters at line 1 column 26"},
      {"{\"id\":\"a\",\"speaker\":\"b\",}", "trailing comma at line 1 column 25"},
      {"[\"a\",\"b\",null]", nullptr},
      {"[\"a\",\"b\"]", "invalid length 2, expected struct Line with 3 elements at line 1 column 9"},
      {"[\"a\",\"b\",null,1]", "trailing characters at line 1 column 15"},
      {"[\"a\",\"b\",null,]", "trailing comma at line 1 column 15"},
      {"\"line\"", "invalid type: string \"line\", expected struct Line at line 1 column 6"},
      {"{\"id\":\"a\nb\",\"speaker\":\"b\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"{\"id\":\"a\",\n\"speaker\":\"b\",\"zz\":[1,2,{\"q\":tru}]}", "expected ident at line 2 column 33"},
      {"{\"id\":\"a\",\"speaker\":\"b\"", "EOF while parsing an object at line 1 column 23"},
      {"{\"id\":\"\xff\",\"speaker\":\"b\"}", "invalid unicode code point at line 1 column 8"},
      {"{\"id\":\"\\ud800\",\"speaker\":\"b\"}", nullptr},
      {"{\"id\":\"\\ud800\\x\",\"speaker\":\"b\"}", "invalid escape at line 1 column 15"},
      {"{\"id\" \"a\"}", "expected `:` at line 1 column 7"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"id\":\"a\" \"speaker\":\"b\"}", "expected `,` or `}` at line 1 column 11"},
      {"{\"id\":\"a\",\"speaker\":\"b\",\"x\":01}", "invalid number at line 1 column 30"},
      {"{\"id\":\"a\",\"speaker\":\"b\",\"x\":1e999}", "number out of range at line 1 column 33"},
  };
  for (const auto& c : cases) {
    auto r = qr::read_json_text<Line>(c.text);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    } else {
      EXPECT_TRUE(r.ok()) << c.text << ": " << r.error();
    }
  }
}

TEST(RecordKitText, ListMessages) {
  // A comma before the closing bracket is reported at the bracket, here column 17. A wrong null is
  // reported after its four bytes are read, but a wrong object at column 0, before its brace is
  // consumed.
  const TextCase cases[] = {
      {"[]", nullptr},
      {"[ \t\r\n ]", nullptr},
      {"[[\"a\",\"b\",null],{\"id\":\"c\",\"speaker\":\"d\"}]", nullptr},
      {"[[\"a\",\"b\",null],]", "trailing comma at line 1 column 17"},
      {"[[\"a\",\"b\",null] [\"a\",\"b\",null]]", "expected `,` or `]` at line 1 column 17"},
      {"[[\"a\",\"b\",null],  ,]", "expected value at line 1 column 19"},
      {"[[\"a\",\"b\",null]", "EOF while parsing a list at line 1 column 15"},
      {"[[\"a\",\"b\",null],", "EOF while parsing a value at line 1 column 16"},
      {"null", "invalid type: null, expected a sequence at line 1 column 4"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
      {"[1]", "invalid type: integer `1`, expected struct Line at line 1 column 2"},
  };
  for (const auto& c : cases) {
    auto r = qr::read_json_text<std::vector<Line>>(c.text);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    } else {
      EXPECT_TRUE(r.ok()) << c.text << ": " << r.error();
    }
  }
}

TEST(RecordKitText, BadElementFailsTheWholeList) {
  std::string text = "[";
  // 99 good elements come first, so the reader must not return what it has collected when the last
  // one fails.
  for (int i = 0; i < 99; ++i) text += "{\"id\":\"x\",\"speaker\":\"y\"},";
  text += "{\"id\":\"x\"}]";
  auto r = qr::read_json_text<std::vector<Line>>(text);
  ASSERT_FALSE(r.ok());
  // The text ends in the closing brace and the bracket, so the brace where the missing key is
  // noticed lies in column size - 1.
  EXPECT_EQ(r.error(), "missing field `speaker` at line 1 column " + std::to_string(text.size() - 1));
}

TEST(RecordKitText, NestingLimit) {
  // The object itself is one level and the arrays add levels - 1, so the argument is the total
  // depth.
  auto nested = [](int levels) {
    return "{\"id\":\"a\",\"speaker\":\"b\",\"x\":" + std::string(levels - 1, '[') +
           std::string(levels - 1, ']') + "}";
  };
  // 127 levels are read and 128 are refused. The key "x" is unknown to Line, so the limit also
  // holds inside values that are skipped.
  EXPECT_TRUE(qr::read_json_text<Line>(nested(127)).ok());
  auto r = qr::read_json_text<Line>(nested(128));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("recursion limit exceeded at line 1 column ", 0), 0u) << r.error();
  // The limit has to stop this long before the nesting could use up the stack.
  EXPECT_FALSE(qr::parse_json_text(std::string(100000, '[')).ok());
}

// The skipping parse must take and refuse exactly what the reader does; the
// screen in front of it turns down only text the reader would refuse.
TEST(RecordKitText, SkippingParseTakesWhatTheReaderTakes) {
  // The flag tells a refusal by the quick screen from one by the reader; a text can pass the
  // screen and still be invalid.
  struct Case {
    std::string text;
    bool screened_out;  // refused before the reader starts
  };
  // The screen catches unbalanced brackets, open strings, bad escapes, stray characters and too
  // much depth. Missing commas, misspelt words and malformed numbers get past it and are left to
  // the reader.
  const Case cases[] = {
      {"{\"a\":[1,-2.5e+3,true,false,null,\"\\u00e9\\n\"]}", false},
      {" \"x\" \r\n", false},
      {"-0", false},
      {"", true},
      {" \t\r\n", true},
      {"{\"a\":1} x", true},
      {"\"a\" \"b\"", true},
      {"[1]]", true},
      {"[1}", true},
      {"{\"a\":[1}", true},
      {"{\"a\":1", true},
      {"\"open", true},
      {"\"a\\qb\"", true},
      {"\"a\\", true},
      {std::string("\"a\0b\""), true},
      {"\"a\nb\"", true},
      {"1,2", true},
      {"a:1", true},
      {"{'a':1}", true},
      {"[\xc3\xa9]", true},
      {std::string(127, '[') + std::string(127, ']'), false},
      {std::string(128, '[') + std::string(128, ']'), true},
      {"\"\\ud800\"", false},
      // Past the screen, refused by the reader.
      {"{\"a\" 1}", false},
      {"[1 2]", false},
      {"[tru]", false},
      {"01", false},
      {"1e999", false},
      {"\"\xff\"", false},
      {"{1:2}", false},
      {"[1,]", false},
  };
  for (const auto& c : cases) {
    const auto strict = qr::parse_json_text(c.text);
    const auto skipping = qr::try_parse_json_text(c.text);
    // Whether a text is valid is not listed in the table; the strict parse decides, and the
    // skipping one must agree with it.
    ASSERT_EQ(skipping.has_value(), strict.ok()) << c.text;
    if (skipping) {
      EXPECT_EQ(*skipping, *strict) << c.text;
    }
    EXPECT_EQ(!qr::may_be_json_document(c.text), c.screened_out) << c.text;
  }
  // Every cut and byte flip of a document with every kind of value.
  const std::string text = R"({"k": [1.5, true, null, "\u00e9\"", {"n": -3e2}], "s": "x\\y"})";
  // The last round has n equal to the size, so the whole document is checked too.
  for (std::size_t n = 0; n <= text.size(); ++n) {
    const std::string_view cut = std::string_view(text).substr(0, n);
    EXPECT_EQ(qr::try_parse_json_text(cut).has_value(), qr::parse_json_text(cut).ok()) << cut;
    // Brackets, quotes, separators, a control byte and a byte that UTF-8 never uses are put in
    // place of each byte. Some results are still valid JSON, so agreement of the two parsers is
    // checked, not refusal.
    for (char bad : {'\0', '\x1f', '\xff', '{', ']', '"', '\\', ',', ':', '9', 'e', ' '}) {
      // A cut of the full length has no byte left to replace.
      if (n == text.size()) break;
      std::string mutated = text;
      mutated[n] = bad;
      EXPECT_EQ(qr::try_parse_json_text(mutated).has_value(), qr::parse_json_text(mutated).ok()) << mutated;
    }
  }
}

// Outside JSON (a model's cut emoji, as JavaScript writes it) may hold an
// escaped UTF-16 half without its partner: it reads as U+FFFD, a pair as its
// character. The mended text that simdjson and nlohmann read says the same.
TEST(RecordKitText, EscapedHalvesWithoutPartnersReadAsReplacement) {
  // The UTF-8 bytes of U+FFFD.
  const std::string rep = "\xEF\xBF\xBD";
  const std::string grin = "\xF0\x9F\x98\x80";
  // The first member is JSON source with its escapes, the second the text expected after reading.
  struct Case {
    std::string escaped, read;
  } cases[] = {
      {R"(\ud83d\ude00)", grin},
      {R"(\uD83D\uDE00)", grin},
      {R"(a\ud83d)", "a" + rep},
      {R"(\ud83d b)", rep + " b"},
      {R"(\ude00 b)", rep + " b"},
      {R"(\ude00\ud83d)", rep + rep},
      {R"(\ud83d\ud83d\ude00)", rep + grin},
      {R"(\ud83d\u0041)", rep + "A"},
      {R"(\ud83d\n)", rep + "\n"},
      {R"(\\ud83d)", "\\ud83d"},
      {R"(\\\ud83d)", "\\" + rep},
      {R"(\u00e9\ufffd)", "\xC3\xA9" + rep},
  };
  for (const auto& c : cases) {
    const std::string text = "{\"t\":\"" + c.escaped + "\"}";
    const auto read = qr::parse_json_text(text);
    ASSERT_TRUE(read.ok()) << text << ": " << read.error();
    EXPECT_EQ((*read)["t"], c.read) << text;
    // The mending function returns nothing when there is nothing to change, and then the text
    // itself is used.
    const std::string mended = qr::mend_surrogate_escapes(text).value_or(text);
    // This parser refuses lone halves by throwing, so it also proves that the mended text has none
    // left.
    EXPECT_EQ(qr::Json::parse(mended)["t"], c.read) << mended;
    // The record reader must decode the halves in the same way as the parse into a JSON value.
    const auto record = qr::read_json_text<std::map<std::string, std::string>>(text);
    ASSERT_TRUE(record.ok()) << text;
    EXPECT_EQ(record->at("t"), c.read) << text;
  }
  // A complete pair, an escaped backslash before "ud800" and an ordinary escape all need no
  // mending.
  EXPECT_FALSE(qr::mend_surrogate_escapes(R"({"t":"\ud83d\ude00 \\ud800 \u00e9"})"));
  // An escape cut at the end of the text is left for the reader to refuse.
  EXPECT_FALSE(qr::mend_surrogate_escapes(R"("\ud83)"));
  EXPECT_FALSE(qr::parse_json_text(R"("\ud83d\u12")").ok());
}

// The halves a CLI leaves at the edges of streamed pieces, for the joiner
// that puts the character back: only a half that ends or opens a string.
TEST(RecordKitText, LoneHalvesAtTheEdgesOfStrings) {
  using Edge = std::optional<std::uint32_t>;
  // Expected are the code units of a high half before a closing quote and a low half after an
  // opening one, as these can continue in a neighbouring piece.
  struct Case {
    std::string text;
    Edge high_at_end, low_at_start;
  } cases[] = {
      {R"({"t":"a\ud83d"})", 0xD83D, std::nullopt},
      {R"({"t":"\ude00b"})", std::nullopt, 0xDE00},
      {R"(["\ude00", "x\uDBFF"])", 0xDBFF, 0xDE00},
      {R"({"t": "\ude00"})", std::nullopt, 0xDE00},
      {R"({"t":"\ud83d\ude00"})", std::nullopt, std::nullopt},
      {R"({"t":"a\ud83d b"})", std::nullopt, std::nullopt},
      {R"({"t":"x\"\ude00"})", std::nullopt, std::nullopt},
      {R"({"t":"x\\ud83d"})", std::nullopt, std::nullopt},
  };
  // The two halves may come from different strings of one text, as in the third case. A half
  // followed by a blank, one after an escaped quote and a complete pair do not count.
  for (const auto& c : cases) {
    const auto edges = qr::lone_halves_at_string_edges(c.text);
    EXPECT_EQ(edges.high_at_end, c.high_at_end) << c.text;
    EXPECT_EQ(edges.low_at_start, c.low_at_start) << c.text;
  }
}

TEST(RecordKitDefaults, MissingKeysTakeDefaultsAndOptionalsBecomeAbsent) {
  // The unknown key "future" is skipped with its nested value, and most known keys are left out to
  // bring in their defaults.
  auto r = qr::read_json_text<Config>("{\"name\":\"n\",\"future\":{\"a\":[1,2]}}");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->limit, 50u);
  EXPECT_FALSE(r->note.has_value());
  // The note appears as null and hidden not at all, though both are absent.
  EXPECT_EQ(qr::to_json_compact(*r),
            "{\"dark\":false,\"limit\":50,\"name\":\"n\",\"lines\":[],\"byAgent\":{},\"note\":null,"
            "\"extra\":null}");

  auto place = qr::read_json_text<Place>("{\"path\":\"/p\"}");
  ASSERT_TRUE(place.ok());
  EXPECT_EQ(place->location_kind, "local");
  // A default stands in for a missing key, not for null, which is a value of the wrong type here.
  EXPECT_EQ(qr::read_json_text<Place>("{\"path\":\"/p\",\"locationKind\":null}").error(),
            "invalid type: null, expected a string at line 1 column 32");
  // The array form may stop early when the fields left over have defaults.
  auto short_place = qr::read_json_value<Place>(qr::Json::array({"/p"}));
  ASSERT_TRUE(short_place.ok());
  EXPECT_EQ(short_place->location_kind, "local");
}

TEST(RecordKitArrayForm, LengthMessageNamesFirstKeyWithoutDefault) {
  // dark and limit default, name does not: position 2.
  EXPECT_EQ(qr::read_json_value<Config>(qr::Json::array({true})).error(),
            "invalid length 2, expected struct Config with 8 elements");
  // note is optional without a default: it must be present, as null.
  EXPECT_EQ(qr::read_json_value<Config>(qr::Json::parse(R"([true,1,"n",[],{}])")).error(),
            "invalid length 5, expected struct Config with 8 elements");
  // Seven values for eight fields are enough, because extra at the end has a default.
  auto full = qr::read_json_value<Config>(qr::Json::parse(R"([true,1,"n",[],{},null,"h"])"));
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->hidden.value_or(""), "h");
  // A value too many is reported by length here, while the text reader calls the same thing
  // trailing characters.
  EXPECT_EQ(qr::read_json_value<Line>(qr::Json::parse(R"(["a","b",null,4])")).error(),
            "invalid length 4, expected fewer elements in array");
}

TEST(RecordKitValue, ParsedObjectsVisitKeysInByteOrderAndKeepNoPosition) {
  // Both values are wrong and speaker is written first, yet the error is about id, since the
  // parsed object hands out its keys sorted.
  auto v = qr::Json::parse(R"({"speaker":1,"id":2})");
  EXPECT_EQ(qr::read_json_value<Line>(v).error(), "invalid type: integer `2`, expected a string");
  EXPECT_EQ(qr::read_json_value<Line>(qr::Json::parse(R"({"id":"a"})")).error(), "missing field `speaker`");
  EXPECT_EQ(qr::read_json_value<Line>(qr::Json("x")).error(),
            "invalid type: string \"x\", expected struct Line");
  // A negative number is an integer outside the range, so the value is at fault and not the type.
  EXPECT_EQ(qr::read_json_value<Config>(qr::Json::parse(R"({"name":"n","limit":-1})")).error(),
            "invalid value: integer `-1`, expected u32");
  // A number written with a fraction is floating point, even when the fraction is zero, and is not
  // narrowed to an integer.
  EXPECT_EQ(qr::read_json_value<Config>(qr::Json::parse(R"({"name":"n","limit":3.0})")).error(),
            "invalid type: floating point `3.0`, expected u32");
}

TEST(RecordKitWriters, CompactAndPrettyRoundTrip) {
  Config c;
  c.dark = true;
  c.limit = 7;
  c.name = "n\"\n\x01";
  // An exit code of 0 must stay different from none, which is written as null.
  c.lines = {{"1", "codex", 0}, {"2", "claude", std::nullopt}};
  // Inserted before "a" on purpose: the map writes its keys sorted, as does the free JSON in
  // extra.
  c.by_agent["b"] = {};
  c.by_agent["a"] = {{"3", "x", -2}};
  c.note = "\xe4\xbd\xa0\xe5\xa5\xbd";
  c.extra = qr::Json::parse(R"({"z":[],"a":{}})");
  std::string compact = qr::to_json_compact(c);
  EXPECT_EQ(compact,
            "{\"dark\":true,\"limit\":7,\"name\":\"n\\\"\\n\\u0001\",\"lines\":[{\"id\":\"1\",\"speaker\":"
            "\"codex\",\"exitCode\":0},{\"id\":\"2\",\"speaker\":\"claude\",\"exitCode\":null}],"
            "\"byAgent\":{\"a\":[{\"id\":\"3\",\"speaker\":\"x\",\"exitCode\":-2}],\"b\":[]},\"note\":"
            "\"\xe4\xbd\xa0\xe5\xa5\xbd\",\"extra\":{\"a\":{},\"z\":[]}}");
  std::string pretty = qr::to_json_pretty(c);
  // Nested levels are indented by two blanks each, and the empty list stays on one line.
  EXPECT_NE(pretty.find("\n  \"byAgent\": {\n    \"a\": [\n      {\n        \"id\": \"3\","),
            std::string::npos)
      << pretty;
  EXPECT_NE(pretty.find("\"b\": []"), std::string::npos);
  // Records are compared through their compact text, as Config has no comparison of its own.
  for (const std::string& text : {compact, pretty}) {
    auto back = qr::read_json_text<Config>(text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(qr::to_json_compact(*back), compact);
  }
  auto from_value = qr::read_json_value<Config>(qr::Json::parse(compact));
  ASSERT_TRUE(from_value.ok());
  EXPECT_EQ(qr::to_json_compact(*from_value), compact);
  EXPECT_EQ(qr::to_json_pretty(Line{"a", "b", std::nullopt}),
            "{\n  \"id\": \"a\",\n  \"speaker\": \"b\",\n  \"exitCode\": null\n}");
}

// Whatever bytes a text was made from, what is written is UTF-8 that reads
// back as the bytes decoded with replacement (keys and values alike).
TEST(RecordKitWriters, TextIsWrittenAsUtf8) {
  const std::string rep = "\xEF\xBF\xBD";
  // The samples cover a stray byte, a character cut short, an encoded surrogate, an overlong form
  // beside valid characters, and a lone continuation byte.
  for (const std::string& bytes :
       {std::string("a\xFF\"b"), std::string("cut \xE2\x82"), std::string("\xED\xA0\x80\n"),
        std::string("\xC0\xAF\xF0\x9F\x98\x80 \xC3\xA9"), std::string("\x80", 1)}) {
    Line line{bytes, "s", std::nullopt};
    const std::string text = qr::to_json_compact(line);
    EXPECT_TRUE(qr::is_well_formed_utf8(text)) << text;
    auto back = qr::read_json_text<Line>(text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->id, quarrow::decode_utf8_lossy(bytes));
    // The nested braces build an object with one entry, so the damaged bytes go through the writer
    // as a key.
    const std::string key = qr::to_json_compact(qr::Json{{bytes, 1}});
    EXPECT_EQ(key, "{" + qr::to_json_compact(quarrow::decode_utf8_lossy(bytes)) + ":1}");
  }
  // The literal is split so that the b is not taken as another hex digit of the escape.
  EXPECT_EQ(qr::to_json_compact(std::string("a\xFF"
                                            "b")),
            "\"a" + rep + "b\"");
}

// A bound on an answer is decided on this count before the answer is written.
TEST(RecordKitWriters, StringBytesAreTheWrittenBytes) {
  for (const std::string& text :
       {std::string(), std::string("plain.txt"), std::string("q\"b\\s/"), std::string("\b\f\n\r\t"),
        std::string("\x01\x1f\x7f", 3), std::string("\0", 1), std::string("a\xFF\"b"),
        std::string("cut \xE2\x82"), std::string("\xED\xA0\x80"), std::string("\xF0\x9F\x98\x80 \xC3\xA9")}) {
    std::string written;
    qr::append_json_string(written, text);
    // The count must match what append_json_string really adds, in bytes and not in characters.
    EXPECT_EQ(qr::json_string_bytes(text), written.size()) << written;
  }
}

// The eight-bytes-a-step test of a text written as it is agrees with the
// byte rule for every byte at every place of a step and of the tail.
TEST(RecordKitWriters, PlainTextIsTheTextWithNoByteToEscape) {
  // 19 bytes make two steps of eight and a tail of three, so each place in a step and in a short
  // tail gets its turn.
  for (std::size_t size = 1; size <= 19; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string text(size, 'a');
        text[at] = static_cast<char>(byte);
        const auto c = static_cast<unsigned char>(byte);
        // The rule in plain form: ASCII from 0x20 on, including 0x7F, except the quote and the
        // backslash.
        const bool plain = c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
        ASSERT_EQ(qr::plain_json_text(text), plain) << "size " << size << " at " << at << " byte " << byte;
        std::string body;
        qr::append_json_string_body(body, text);
        // A plain text must come out of the escaping writer unchanged, which is what allows it to
        // be copied as it is.
        if (plain) EXPECT_EQ(body, text);
      }
    }
  }
  EXPECT_TRUE(qr::plain_json_text(""));
  // Neighbours that borrow from each other in a step: a byte just past a
  // limit beside one just under it.
  EXPECT_FALSE(qr::plain_json_text(std::string("\x21\x1f!!!!!!", 8)));
  EXPECT_FALSE(qr::plain_json_text(std::string("!!!!!!\x7f\x80", 8)));
  // All of these are allowed but sit right at a limit: 0x20 and 0x7F at the ends of the range, !
  // and # on either side of the quote, [ and ] on either side of the backslash.
  EXPECT_TRUE(qr::plain_json_text(std::string("\x20\x7f#]\x21[\x5d\x23", 8)));
}

TEST(RecordHelpers, TrimmedNonEmptyTexts) {
  // Blanks inside a text stay, and texts that are empty after trimming are dropped, keeping the
  // order of the rest.
  EXPECT_EQ(qr::trimmed_non_empty_texts({"  label  ", "", " \t ", "a b"}),
            (std::vector<std::string>{"label", "a b"}));
  // Trimming goes by Unicode blanks: U+3000 and U+00A0 count like a space, and so does U+2028 in
  // the next check.
  EXPECT_TRUE(qr::trimmed_non_empty_texts({"\xe3\x80\x80", "\xc2\xa0\xc2\xa0"}).empty());
  EXPECT_EQ(qr::trimmed_non_empty_texts({"\xe3\x80\x80x\xe2\x80\xa8"}), std::vector<std::string>{"x"});
  EXPECT_TRUE(qr::trimmed_non_empty_texts({}).empty());
}

TEST(RecordHelpers, ScopeKindEntry) {
  qr::JsonWriter w(false);
  w.begin_object();
  // Writes a key with its value into an object the caller has opened and must close; the writer
  // puts the comma between the two entries.
  qr::serialize_scope_kind_entry(w, "scopeKind", qr::SessionScopeKind::Project);
  qr::serialize_scope_kind_entry(w, "other", qr::SessionScopeKind::Worktree);
  w.end_object();
  EXPECT_EQ(w.take(), "{\"scopeKind\":\"project\",\"other\":\"worktree\"}");
}

}  // namespace

namespace {

TEST(RecordKitText, EveryTruncationAndByteFlipFailsCleanly) {
  Config c;
  c.name = "n\xe4\xbd\xa0";
  c.lines = {{"1", "codex", 0}};
  c.by_agent["a"] = {{"3", "x", -2}};
  c.extra = qr::Json::parse(R"({"k":[1.5,true,null,"\u00e9"]})");
  const std::string text = qr::to_json_pretty(c);
  // The text ends with the brace that closes the record, so every shorter prefix is incomplete and
  // must be refused with a position.
  for (std::size_t n = 0; n < text.size(); ++n) {
    auto r = qr::read_json_text<Config>(std::string_view(text).substr(0, n));
    ASSERT_FALSE(r.ok()) << n;
    EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
  }
  for (std::size_t n = 0; n < text.size(); ++n) {
    for (char bad : {'\0', '\xff', '{', ']', '"', '9'}) {
      std::string mutated = text;
      mutated[n] = bad;
      auto r = qr::read_json_text<Config>(mutated);
      // A changed byte may leave valid text, for instance a 9 inside a name, so only the failures
      // are checked for their position.
      if (!r.ok()) {
        EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
      }
    }
  }
}

}  // namespace

// What a repairing read of a stored record keeps of a value no writer of
// ours wrote: a field with a default or none takes it, a list element or a
// map entry that does not read is left out, what has no stand-in (a required
// field) costs the element that holds it, and each mended place is named.
TEST(RecordKit, ARepairingReadKeepsWhatReadsAndNamesWhatItMended) {
  // The second element has a number for its required speaker and is lost as a whole. The third has
  // an exit code of 2 to the power of 32, too large for i32, and loses just that optional value.
  const std::string lines = R"([{"id":"a","speaker":"x","exitCode":1},{"id":"b","speaker":7,"exitCode":2},)"
                            R"({"id":"c","speaker":"z","exitCode":4294967296}])";
  // The places name each mended spot by its path in the text as given: lines[2] keeps its index
  // although the element before it was dropped.
  struct Case {
    std::string text;
    std::string read;  // the record as written after the read, or the strict read's error
    std::vector<std::string> places;
  };
  const std::vector<Case> cases = {
      {R"({"name":"n","note":null})",
       R"({"dark":false,"limit":50,"name":"n","lines":[],"byAgent":{},"note":null,"extra":null})",
       {}},
      {R"({"name":"n","note":null,"dark":"yes","limit":-1})",
       R"({"dark":false,"limit":50,"name":"n","lines":[],"byAgent":{},"note":null,"extra":null})",
       {"dark", "limit"}},
      {R"({"name":"n","note":5,"lines":)" + lines + "}",
       R"({"dark":false,"limit":50,"name":"n","lines":[{"id":"a","speaker":"x","exitCode":1},)"
       R"({"id":"c","speaker":"z","exitCode":null}],"byAgent":{},"note":null,"extra":null})",
       {"lines[1]", "lines[2].exitCode", "note"}},  // in the order of the keys
      {R"({"name":"n","note":null,"byAgent":{"codex":[{"id":"a","speaker":"x","exitCode":null}],"gemini":3}})",
       R"({"dark":false,"limit":50,"name":"n","lines":[],"byAgent":{"codex":[{"id":"a","speaker":"x",)"
       R"("exitCode":null}]},"note":null,"extra":null})",
       {"byAgent[\"gemini\"]"}},
      // A required field has no stand-in: the record itself cannot be read.
      {R"({"name":7,"note":null})", "invalid type: integer `7`, expected a string at line 1 column 9", {}},
      {R"({"name":"n")", "EOF while parsing an object at line 1 column 11", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Collected anew for each case, and expected to stay empty when the read fails as a whole.
    std::vector<std::string> places;
    auto read = qr::read_json_text_repairing<Config>(c.text, places);
    EXPECT_EQ(read ? qr::to_json_compact(*read) : read.error(), c.read);
    EXPECT_EQ(places, c.places);
  }
  // Outside a repairing read nothing is mended.
  EXPECT_FALSE(qr::read_json_text<Config>(R"({"name":"n","note":null,"dark":"yes"})"));
}
