/*
 * Checks that Unicode case mapping follows the root locale of ICU: full mappings that may change a
 * text's length, the same result for ASCII text whether or not ICU is involved, and no influence
 * from the process's default locale.
 */
#include <gtest/gtest.h>

#include <unicode/uloc.h>

#include "records/case_mapping.hpp"

namespace qr = quarrow::records;

namespace {

TEST(CaseMapping, FullMappingsOnTheRootLocale) {
  struct Case {
    const char* text;
    const char* upper;
    const char* lower;
  };
  // Results may be longer than the input, as with ß to SS, and a byte that is not UTF-8 is passed
  // through unchanged.
  const Case cases[] = {
      {"warning", "WARNING", "warning"},
      {"Straße", "STRASSE", "straße"},
      {"ǆemal", "ǄEMAL", "ǆemal"},
      {"ΌΣΟΣ", "ΌΣΟΣ", "όσος"},  // final sigma in lower case
      {"İstanbul", "İSTANBUL", "i̇stanbul"},
      {"", "", ""},
      {"mixed \xff bytes", "MIXED \xff BYTES", "mixed \xff bytes"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qr::to_unicode_case(c.text, qr::UnicodeCase::Upper), c.upper) << c.text;
    EXPECT_EQ(qr::to_unicode_case(c.text, qr::UnicodeCase::Lower), c.lower) << c.text;
  }
}

TEST(CaseMapping, AsciiTextMapsAsThroughIcu) {
  // A non-ASCII letter after each ASCII byte sends the text through ICU.
  for (int c = 1; c < 0x80; ++c) {
    const std::string ascii(1, static_cast<char>(c));
    for (auto target : {qr::UnicodeCase::Upper, qr::UnicodeCase::Lower}) {
      const std::string mapped = qr::to_unicode_case(ascii + "\u00e9", target);
      // The letter é takes two bytes in either case, so cutting two bytes leaves the mapped ASCII
      // character.
      EXPECT_EQ(qr::to_unicode_case(ascii, target), mapped.substr(0, mapped.size() - 2)) << c;
    }
  }
}

TEST(CaseMapping, ATurkishDefaultLocaleChangesNothing) {
  UErrorCode status = U_ZERO_ERROR;
  // Copied into a string so that the old name outlives the change and can be restored for later
  // tests.
  std::string before = uloc_getDefault();
  uloc_setDefault("tr_TR", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  EXPECT_EQ(qr::to_unicode_case("skill-id", qr::UnicodeCase::Upper), "SKILL-ID");
  EXPECT_EQ(qr::to_unicode_case("SKILL-ID", qr::UnicodeCase::Lower), "skill-id");
  uloc_setDefault(before.c_str(), &status);
}

}  // namespace
