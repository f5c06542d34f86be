#pragma once
// Locations of code intelligence: built from a match in a file, freed of
// repeats, put in the order the page shows them, and the guarded read of a
// candidate file that every finder goes through.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/code_intel_records.hpp"

namespace quarrow::workspace {

// The location of a name found in `text` (the whole content of `file_path`)
// at byte `name_offset`, `name_length` scalar values long. None when the file
// does not lie below `root` (compared part by part).
std::optional<CodeIntelLocation> build_code_intel_location(std::string_view root, std::string_view file_path,
                                                           std::string_view text, std::size_t name_offset,
                                                           std::uint32_t name_length);

// The same for many names of one file: the path and the address are worked
// out once, and positions met in increasing offset order cost one walk of the
// text in all (an earlier offset starts the walk again).
class CodeIntelLocator {
 public:
  CodeIntelLocator(std::string_view root, std::string_view file_path, std::string_view text);
  std::optional<CodeIntelLocation> at(std::size_t name_offset, std::uint32_t name_length);

 private:
  std::string_view text_;
  std::optional<std::string> path_;
  std::string uri_;
  std::size_t offset_ = 0;
  CodeIntelPosition position_;
};

// Keeps the first of the locations that share path, start line and start
// character; the rest keep their order.
std::vector<CodeIntelLocation> dedupe_code_intel_locations(std::vector<CodeIntelLocation> locations);

// What the order depends on, worked out once from the request.
struct CodeIntelOrder {
  std::string requested_path;                 // the request's filePath
  std::string parent;                         // its folder part, empty for a single part
  std::optional<std::string> preferred_name;  // "<symbol>.java" for a Java request without a call
};

CodeIntelOrder code_intel_order(std::string_view requested_path, CodeLanguage language,
                                std::string_view symbol, bool is_call);

// True when `a` goes before `b`: the requested file, then files named as the
// preferred name, then files under the requested file's folder text, then by
// path, start line and start character.
bool order_code_intel_locations(const CodeIntelOrder& order, const CodeIntelLocation& a,
                                const CodeIntelLocation& b);

// A stable sort in that order. `requested_path` is the filePath the page sent,
// unchanged.
void sort_code_intel_locations(std::vector<CodeIntelLocation>& locations, std::string_view requested_path,
                               CodeLanguage language, std::string_view symbol, bool is_call);

struct CodeFile {
  std::string path;
  std::string text;
};

// The candidate's whole text when it lies below `root`, is a regular file (not
// a link) of at most kCodeIntelMaxFileBytes and holds UTF-8; else none, and
// the finder passes over it without a word.
std::optional<CodeFile> read_code_file_if_small(std::string_view root, const std::string& candidate);

}  // namespace quarrow::workspace
