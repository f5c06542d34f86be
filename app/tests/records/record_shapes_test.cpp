// The shapes the record kit reports for the page's generated types: each value
// kind, a record's fields with when a key may be missing, nested and repeated
// records entered once, and tagged variants.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "records/record_kit.hpp"
#include "records/word_codec.hpp"

namespace qr = quarrow::records;
using qr::Json;

namespace {

struct Leaf {
  std::string id;
};
// Mixes the field types whose descriptions differ: plain, optional, defaulted, list, map and a
// list of itself. Because of the self-reference, describing Tree must stop at a name instead of
// entering it again.
struct Tree {
  std::string name;
  std::optional<std::string> note;
  std::optional<std::uint32_t> size;
  std::uint64_t count = 0;
  std::vector<Leaf> leaves;
  std::map<std::string, Leaf> by_id;
  std::vector<Tree> children;
};
struct Other {
  std::string id;
};

struct Shape {
  struct Circle {
    double radius = 0;
  };
  struct Square {
    std::int32_t side = 0;
  };
  std::variant<Circle, Square> value;
};
// Tags pair with the alternatives of Shape::value by position: "circle" with Circle at index 0,
// "square" with Square at index 1. Reordering one without the other would change the record each
// tag names.
constexpr std::array<std::string_view, 2> kShapeTags = {"circle", "square"};

struct Moods {
  static constexpr std::string_view name = "Mood";
  static constexpr std::array<std::string_view, 2> words{"calm", "cross"};
};
// Both members are plain strings, not an enum, so a word outside Moods can be kept on reading.
struct Note {
  std::string mood;
  std::optional<std::string> was;
};

}  // namespace

template <>
struct qr::Record<Leaf> {
  static constexpr std::string_view name = "Leaf";
  static constexpr auto fields() { return FieldList{field("id", &Leaf::id)}; }
};
template <>
struct qr::Record<Tree> {
  static constexpr std::string_view name = "Tree";
  static constexpr auto fields() {
    // An optional member or `use_default` makes the key "optional": true; byId and children have
    // neither and stay required, even though they could be empty. `omit_when_absent` adds its own
    // flag on top. UsizeCodec makes the 64-bit count report "usize" where the plain codec says
    // "u64".
    return FieldList{field("name", &Tree::name),
                     field("note", &Tree::note).omit_when_absent(),
                     field("size", &Tree::size),
                     field_as<UsizeCodec>("count", &Tree::count, use_default),
                     field("leaves", &Tree::leaves, use_default),
                     field("byId", &Tree::by_id),
                     field("children", &Tree::children)};
  }
};
template <>
struct qr::Record<Note> {
  static constexpr std::string_view name = "Note";
  static constexpr auto fields() {
    return FieldList{field_as<WordCodec<Moods>>("mood", &Note::mood),
                     field_as<OptionalWordCodec<Moods>>("was", &Note::was)};
  }
};
// A second type under a name already taken.
template <>
struct qr::Record<Other> {
  static constexpr std::string_view name = "Leaf";
  static constexpr auto fields() { return FieldList{field("id", &Other::id)}; }
};
template <>
struct qr::Record<Shape::Circle> {
  static constexpr std::string_view name = "variant Shape::Circle";
  static constexpr auto fields() { return FieldList{field("radius", &Shape::Circle::radius)}; }
};
template <>
struct qr::Record<Shape::Square> {
  static constexpr std::string_view name = "variant Shape::Square";
  static constexpr auto fields() { return FieldList{field("side", &Shape::Square::side)}; }
};
template <>
struct qr::Codec<Shape> {
  // Supplies only the description, since no test here reads or writes a Shape. The alternatives
  // are entered in the book under their own record names, and the result refers to them by name.
  static Json shape(ShapeBook& book) {
    return tagged_variant_shape<decltype(Shape::value)>(book, "Shape", "kind", kShapeTags);
  }
};

namespace {

template <class T>
Json shape_of(qr::ShapeBook& book) {
  return qr::Codec<T>::shape(book);
}

TEST(RecordShapes, ValueKindsAndCompounds) {
  qr::ShapeBook book;
  // Simple kinds are bare JSON strings, while optional, list and map each wrap the inner kind in a
  // one-key object: vector<optional<bool>> gives list, then nullable, then boolean. Written adds
  // no layer of its own.
  const std::pair<Json, Json> cases[] = {
      {shape_of<std::string>(book), "string"},
      {shape_of<bool>(book), "boolean"},
      {shape_of<std::int32_t>(book), "i32"},
      {shape_of<std::uint64_t>(book), "u64"},
      {qr::UsizeCodec::shape(book), "usize"},
      {shape_of<double>(book), "f64"},
      {shape_of<Json>(book), "json"},
      {shape_of<std::optional<std::string>>(book), Json::parse(R"({"nullable":"string"})")},
      {shape_of<std::vector<std::optional<bool>>>(book), Json::parse(R"({"list":{"nullable":"boolean"}})")},
      {shape_of<std::map<std::string, std::vector<std::string>>>(book),
       Json::parse(R"({"map":{"list":"string"}})")},
      {shape_of<qr::Written<std::vector<Leaf>>>(book), Json::parse(R"({"list":{"record":"Leaf"}})")},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(RecordShapes, RecordFieldsSayWhenAKeyMayBeMissing) {
  qr::ShapeBook book;
  // The returned shape is only a reference by name; the fields of Tree, and of Leaf reached
  // through it, land in the book as a side effect.
  EXPECT_EQ(shape_of<std::vector<Tree>>(book), Json::parse(R"({"list":{"record":"Tree"}})"));
  // Tree refers to itself and to Leaf twice: each is entered once.
  ASSERT_EQ(book.records().size(), 2u);
  EXPECT_EQ(book.records().at("Leaf"), Json::parse(R"([{"key":"id","kind":"string","optional":false}])"));
  EXPECT_EQ(book.records().at("Tree"), Json::parse(R"([
    {"key":"name","kind":"string","optional":false},
    {"key":"note","kind":{"nullable":"string"},"optional":true,"omitWhenAbsent":true},
    {"key":"size","kind":{"nullable":"u32"},"optional":true},
    {"key":"count","kind":"usize","optional":true},
    {"key":"leaves","kind":{"list":{"record":"Leaf"}},"optional":true},
    {"key":"byId","kind":{"map":{"record":"Leaf"}},"optional":false},
    {"key":"children","kind":{"list":{"record":"Tree"}},"optional":false}])"));
}

TEST(RecordShapes, TaggedVariantsNameEachAlternative) {
  qr::ShapeBook book;
  EXPECT_EQ(shape_of<Shape>(book), Json::parse(R"({"tagged":"kind","name":"Shape","of":[
    {"tag":"circle","record":"variant Shape::Circle"},{"tag":"square","record":"variant Shape::Square"}]})"));
  EXPECT_EQ(book.records().at("variant Shape::Square"),
            Json::parse(R"([{"key":"side","kind":"i32","optional":false}])"));
}

// The page sees the words; a stored record keeps a word outside them, as a plain text field would.
TEST(RecordShapes, WordsAreDescribedByNameAndReadAsAnyText) {
  qr::ShapeBook book;
  (void)shape_of<Note>(book);
  EXPECT_EQ(book.records().at("Note"), Json::parse(R"([
    {"key":"mood","kind":{"oneOf":["calm","cross"],"name":"Mood"},"optional":false},
    {"key":"was","kind":{"nullable":{"oneOf":["calm","cross"],"name":"Mood"}},"optional":true}])"));
  // Reading checks for text, not for membership: "sleepy" survives the round trip, whereas the
  // number 3 below is refused. `was` is written back as null because its field is not marked
  // `omit_when_absent`.
  auto read = qr::read_json_text<Note>(R"({"mood":"sleepy","was":null})");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value().mood, "sleepy");
  EXPECT_EQ(qr::to_json_compact(read.value()), R"({"mood":"sleepy","was":null})");
  EXPECT_FALSE(qr::read_json_text<Note>(R"({"mood":3})").ok());
}

TEST(RecordShapes, TwoRecordTypesUnderOneNameAreRefused) {
  qr::ShapeBook book;
  (void)shape_of<Leaf>(book);
  EXPECT_NO_THROW((void)shape_of<Leaf>(book));
  // Leaf and Other have the same single field, so the clash is decided by the type behind the name
  // and not by differing contents.
  EXPECT_THROW((void)shape_of<Other>(book), std::logic_error);
}

}  // namespace
