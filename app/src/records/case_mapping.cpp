#include "records/case_mapping.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>

namespace quarrow::records {

namespace {

// "" names ICU's root locale; nullptr would mean the process default.
constexpr const char* kRootLocale = "";

}  // namespace

std::string to_unicode_case(std::string_view text, UnicodeCase target) {
  // ASCII maps onto ASCII alone on the root locale; most keys and paths are
  // ASCII, and going round ICU costs far more than the mapping.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    const char from = target == UnicodeCase::Upper ? 'a' : 'A';
    for (char& c : out)
      if (c >= from && c <= from + 25) c = static_cast<char>(c ^ 0x20);
    return out;
  }
  // ICU measures texts in 32-bit lengths; no key or label comes near that.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return std::string(text);
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::StringPiece piece(text.data(), static_cast<std::int32_t>(text.size()));
  if (target == UnicodeCase::Upper) {
    icu::CaseMap::utf8ToUpper(kRootLocale, 0, piece, sink, nullptr, status);
  } else {
    icu::CaseMap::utf8ToLower(kRootLocale, 0, piece, sink, nullptr, status);
  }
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

}  // namespace quarrow::records
