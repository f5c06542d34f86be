/*
 * Turns free text into forms that fit on one line, can be compared, or can serve as ids. Ids are
 * built in layers: normalize_kernel_key gives a readable but lossy slug, and kernel_key_hash adds
 * a fingerprint of the fuller text, which tells apart inputs whose slugs match. The functions keep
 * no state, so equal input gives equal output.
 */
#include "storage/kernel_records.hpp"

#include <fmt/format.h>

#include "platform/ascii_text.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::storage {

// ---- helpers ----

std::string single_line_excerpt(std::string_view text, std::size_t limit) {
  std::string flat(text);
  for (char& c : flat) {
    if (c == '\n') c = ' ';
  }
  std::string trimmed = records::trim_unicode_whitespace(flat);
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < trimmed.size() && chars < limit) {
    auto c = static_cast<unsigned char>(trimmed[i]);
    // The lead byte gives the UTF-8 length. A stray continuation byte counts as one character, so
    // the loop still advances.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    i += len;
    ++chars;
  }
  // The cut falls after a whole character. The mark comes on top of the limit: limit 3 turns
  // "abcdef" into "abc…".
  if (i >= trimmed.size()) return trimmed;
  return trimmed.substr(0, i) + "\xE2\x80\xA6";
}

bool is_blank(std::string_view text) { return records::trim_unicode_whitespace(text).empty(); }

std::vector<std::string> merge_unique_nonblank_strings(std::vector<std::string> first,
                                                       const std::vector<std::string>& second) {
  for (const auto& item : second) {
    if (is_blank(item)) continue;
    bool present = false;
    for (const auto& have : first) {
      if (have == item) {
        present = true;
        break;
      }
    }
    // Items go in untrimmed, and since `first` grows here, repeats within `second` are dropped
    // too.
    if (!present) first.push_back(item);
  }
  return first;
}

std::string normalize_kernel_key(std::string_view text) {
  std::string key;
  std::size_t pieces = 0;
  bool in_piece = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!keep) {
      in_piece = false;
      // A non-ASCII character is one separator, not one per byte; separators merge anyway.
      continue;
    }
    if (!in_piece) {
      // A 19th piece ends the key before its "_" is added. "Fix: the Bug!" gives "fix_the_bug".
      if (pieces == 18) break;
      if (pieces > 0) key.push_back('_');
      ++pieces;
      in_piece = true;
    }
    key.push_back(ascii_lower(static_cast<char>(c)));
  }
  return key;
}

std::string kernel_key_hash(std::initializer_list<std::string_view> pieces) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  auto feed = [&](unsigned char byte) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  };
  for (auto piece : pieces) {
    for (char c : ascii_lower(records::trim_unicode_whitespace(piece))) feed(static_cast<unsigned char>(c));
    // The end byte keeps {"ab", "c"} and {"a", "bc"} from feeding the same bytes.
    feed(0x1F);
  }
  return fmt::format("{:016x}", hash);
}

std::string kernel_fact_id(std::string_view task_id, std::string_view kind, std::string_view subject,
                           std::string_view text) {
  // The hash is always added because the slugs lose punctuation, non-ASCII text and pieces past
  // the 18th.
  return "fact::" + std::string(task_id) + "::" + normalize_kernel_key(kind) +
         "::" + normalize_kernel_key(subject) + "::" + normalize_kernel_key(text) +
         "::" + kernel_key_hash({task_id, kind, subject, text});
}

std::string memory_entry_id(std::string_view scope, std::string_view scope_ref, std::string_view kind,
                            std::string_view statement) {
  // Within one scope and kind, "Use tabs" and "use tabs!" get the same id.
  std::string key = normalize_kernel_key(statement);
  std::string id = "memory::" + normalize_kernel_key(scope) + "::" + std::string(scope_ref) +
                   "::" + normalize_kernel_key(kind) + "::" + key;
  bool non_ascii = false;
  for (char c : statement) {
    if (static_cast<unsigned char>(c) >= 0x80) non_ascii = true;
  }
  // Statements in other scripts would all share one id; the hash keeps them apart.
  if (key.empty() || non_ascii) id += "::" + kernel_key_hash({statement});
  return id;
}

}  // namespace quarrow::storage
