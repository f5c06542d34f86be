/*
 * Turns down text that cannot be JSON in one pass over its bytes, before the strict reader starts.
 * The screen follows only strings, bracket nesting and the bytes allowed outside strings, so
 * malformed text such as [1 2,] gets through it. The parse behind it settles those cases, and its
 * failure becomes an empty result.
 */
#include "records/json_screen.hpp"

#include "records/json_text.hpp"

namespace quarrow::records {

bool may_be_json_document(std::string_view text) {
  static constexpr std::string_view kEscapes = "\"\\/bfnrtu";
  // What numbers and the words true, false and null are made of.
  static constexpr std::string_view kScalarBytes = "0123456789+-.eEtrufalsn";
  char closers[TextReader::kDepthBudget];
  int depth = 0;
  bool in_string = false;
  bool started = false;
  bool done = false;  // the document's string or container has ended
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (in_string) {
      if (c == '"') {
        in_string = false;
        done = depth == 0;
      } else if (c == '\\') {
        if (++i == text.size() || kEscapes.find(text[i]) == std::string_view::npos) return false;
      } else if (c < 0x20) {
        return false;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    // A top-level scalar never sets done, so 1 2 passes here and is refused by the reader.
    if (done) return false;
    started = true;
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '{':
      case '[':
        // The reader refuses the container that would use up its budget.
        if (depth + 1 == TextReader::kDepthBudget) return false;
        closers[depth++] = c == '{' ? '}' : ']';
        break;
      case '}':
      case ']':
        if (depth == 0 || closers[--depth] != static_cast<char>(c)) return false;
        done = depth == 0;
        break;
      case ',':
      case ':':
        if (depth == 0) return false;
        break;
      default:
        if (kScalarBytes.find(static_cast<char>(c)) == std::string_view::npos) return false;
    }
  }
  return started && !in_string && depth == 0;
}

std::optional<Json> try_parse_json_text(std::string_view text) {
  if (!may_be_json_document(text)) return std::nullopt;
  try {
    return parse_json_document(text);
  } catch (ReadFailure&) {
    return std::nullopt;
  }
}

}  // namespace quarrow::records
