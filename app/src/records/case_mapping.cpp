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

void append_unicode_case(std::string& out, std::string_view text, UnicodeCase target) {
  // ASCII maps onto ASCII alone on the root locale; most keys and paths are
  // ASCII, and going round ICU costs far more than the mapping.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    const std::size_t start = out.size();
    out += text;
    const char from = target == UnicodeCase::Upper ? 'a' : 'A';
    for (std::size_t i = start; i < out.size(); ++i)
      if (out[i] >= from && out[i] <= from + 25) out[i] = static_cast<char>(out[i] ^ 0x20);
    return;
  }
  // ICU measures texts in 32-bit lengths; no key or label comes near that.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    out += text;
    return;
  }
  std::string mapped;
  mapped.reserve(text.size());
  icu::StringByteSink<std::string> sink(&mapped);
  UErrorCode status = U_ZERO_ERROR;
  icu::StringPiece piece(text.data(), static_cast<std::int32_t>(text.size()));
  if (target == UnicodeCase::Upper) {
    icu::CaseMap::utf8ToUpper(kRootLocale, 0, piece, sink, nullptr, status);
  } else {
    icu::CaseMap::utf8ToLower(kRootLocale, 0, piece, sink, nullptr, status);
  }
  out += U_FAILURE(status) ? text : std::string_view(mapped);
}

std::string to_unicode_case(std::string_view text, UnicodeCase target) {
  std::string out;
  append_unicode_case(out, text, target);
  return out;
}

}  // namespace quarrow::records
