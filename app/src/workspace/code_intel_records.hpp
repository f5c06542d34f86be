#pragma once
// The records of code intelligence: the languages it serves, the symbol under
// the cursor and the locations it answers with.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "records/record_kit.hpp"

namespace quarrow::workspace {

enum class CodeLanguage : std::uint8_t { java, python, ts_js, go, yaml };

struct CodeLanguageRow {
  CodeLanguage language;
  std::string_view label;
  std::array<std::string_view, 6> extensions;  // lower case; unused slots empty
};

inline constexpr std::array<CodeLanguageRow, 5> kCodeLanguages = {{
    {CodeLanguage::java, "Java", {"java"}},
    {CodeLanguage::python, "Python", {"py", "pyi"}},
    {CodeLanguage::ts_js, "TS/JS", {"ts", "tsx", "js", "jsx", "mjs", "cjs"}},
    {CodeLanguage::go, "Go", {"go"}},
    {CodeLanguage::yaml, "YAML", {"yml", "yaml"}},
}};

// Requested and candidate files are read only up to this size (inclusive).
inline constexpr std::uint64_t kCodeIntelMaxFileBytes = 2'000'000;

// What a request is about: an identifier, or for YAML the dotted key path.
struct CodeIntelSymbol {
  std::string name;
  // Followed by "(" or preceded by "." (after white space); never set for YAML.
  bool is_call = false;

  bool operator==(const CodeIntelSymbol&) const = default;
};

struct CodeIntelPosition {
  std::uint32_t line = 0;       // line feeds before the point
  std::uint32_t character = 0;  // Unicode scalar values since the line's start

  bool operator==(const CodeIntelPosition&) const = default;
};

// A located name; it never spans lines.
struct CodeIntelRange {
  CodeIntelPosition start;
  CodeIntelPosition end;

  bool operator==(const CodeIntelRange&) const = default;
};

struct CodeIntelLocation {
  std::string uri;   // "file://" and the full path, not percent-encoded
  std::string path;  // below the workspace root, "/"-joined
  CodeIntelRange range;

  bool operator==(const CodeIntelLocation&) const = default;
};

}  // namespace quarrow::workspace

// The answer holds every object with its members in name order.
template <>
struct quarrow::records::Record<quarrow::workspace::CodeIntelPosition> {
  static constexpr std::string_view name = "CodeIntelPosition";
  static constexpr auto fields() {
    using T = quarrow::workspace::CodeIntelPosition;
    return FieldList{field("character", &T::character), field("line", &T::line)};
  }
};

template <>
struct quarrow::records::Record<quarrow::workspace::CodeIntelRange> {
  static constexpr std::string_view name = "CodeIntelRange";
  static constexpr auto fields() {
    using T = quarrow::workspace::CodeIntelRange;
    return FieldList{field("end", &T::end), field("start", &T::start)};
  }
};

template <>
struct quarrow::records::Record<quarrow::workspace::CodeIntelLocation> {
  static constexpr std::string_view name = "CodeIntelLocation";
  static constexpr auto fields() {
    using T = quarrow::workspace::CodeIntelLocation;
    return FieldList{field("path", &T::path), field("range", &T::range), field("uri", &T::uri)};
  }
};
