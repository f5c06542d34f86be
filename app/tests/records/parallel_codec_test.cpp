/*
 * Compares the parallel list and map codecs with the plain ones by writing the same data through
 * two record descriptions, in compact and pretty form, and then reads the text back. The two
 * record types share their fields through inheritance, so one object serves both sides.
 */
#include <gtest/gtest.h>

#include "records/record_kit.hpp"

namespace quarrow::records {
namespace {

struct Item {
  std::string name;
  std::uint32_t size = 0;
};

// The same fields written by the parallel codecs and by the plain ones.
struct Listing {
  std::map<std::string, std::vector<Item>> by_folder;
  std::vector<Item> items;
};
// A type of its own is needed because the record description, and with it the choice of codecs,
// hangs on the type.
struct PlainListing : Listing {};

}  // namespace

template <>
struct Record<Item> {
  static constexpr std::string_view name = "Item";
  static constexpr auto fields() { return FieldList{field("name", &Item::name), field("size", &Item::size)}; }
};

template <>
struct Record<Listing> {
  static constexpr std::string_view name = "Listing";
  static constexpr auto fields() {
    return FieldList{field_as<ParallelMapCodec<std::vector<Item>>>("byFolder", &Listing::by_folder),
                     field_as<ParallelListCodec<Item>>("items", &Listing::items)};
  }
};

// Keys and their order must match those of Listing, or the texts would differ for reasons other
// than the codecs.
template <>
struct Record<PlainListing> {
  static constexpr std::string_view name = "PlainListing";
  static constexpr auto fields() {
    return FieldList{field("byFolder", &PlainListing::by_folder), field("items", &PlainListing::items)};
  }
};

namespace {

TEST(ParallelCodecs, WriteWhatThePlainCodecsWrite) {
  // The sizes run from empty containers through two neighbouring counts to a large one; output has
  // to match at each of them.
  for (std::size_t n : {0u, 3u, 8191u, 8192u, 50001u}) {
    PlainListing plain;
    for (std::size_t i = 0; i < n; ++i) {
      // The quotes in the name make the writers escape text in every item.
      plain.items.push_back({"item \"" + std::to_string(i) + "\"", static_cast<std::uint32_t>(i)});
      plain.by_folder["f" + std::to_string(i)].push_back(plain.items.back());
    }
    // Binding to the base type selects the Listing description for the very same data without a
    // copy.
    const Listing& listing = plain;
    EXPECT_EQ(to_json_compact(listing), to_json_compact(plain)) << n;
    EXPECT_EQ(to_json_pretty(listing), to_json_pretty(plain)) << n;
    // Reading goes through the Listing codecs, so the text of the plain writers must be acceptable
    // to them.
    auto back = read_json_text<Listing>(to_json_compact(plain));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->items.size(), n);
  }
}

}  // namespace
}  // namespace quarrow::records
