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

TEST(CaseMapping, ATurkishDefaultLocaleChangesNothing) {
  UErrorCode status = U_ZERO_ERROR;
  std::string before = uloc_getDefault();
  uloc_setDefault("tr_TR", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  EXPECT_EQ(qr::to_unicode_case("skill-id", qr::UnicodeCase::Upper), "SKILL-ID");
  EXPECT_EQ(qr::to_unicode_case("SKILL-ID", qr::UnicodeCase::Lower), "skill-id");
  uloc_setDefault(before.c_str(), &status);
}

}  // namespace
