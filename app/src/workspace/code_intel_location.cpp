#include "workspace/code_intel_location.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/outside_file.hpp"
#include "platform/path_text.hpp"
#include "process/utf8_text.hpp"
#include "workspace/code_intel_text.hpp"
#include "workspace/workspace_paths.hpp"

namespace quarrow::workspace {
namespace {

// A path's parts as path comparison sees them: repeated "/" and "." parts
// drop out; a leading "/" is a part of its own.
std::vector<std::string_view> path_parts(std::string_view path) {
  std::vector<std::string_view> parts;
  if (!path.empty() && path[0] == '/') parts.push_back("/");
  std::size_t i = 0;
  while (i < path.size()) {
    const std::size_t slash = std::min(path.find('/', i), path.size());
    const std::string_view part = path.substr(i, slash - i);
    if (!part.empty() && part != ".") parts.push_back(part);
    i = slash + 1;
  }
  return parts;
}

// The parts of `path` after those of `root`, none when `root` is no prefix
// or a ".." below it climbs back out.
std::optional<std::vector<std::string_view>> parts_below(std::string_view root, std::string_view path) {
  const auto r = path_parts(root);
  auto p = path_parts(path);
  if (p.size() < r.size() || !std::equal(r.begin(), r.end(), p.begin())) return std::nullopt;
  p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(r.size()));
  if (std::find(p.begin(), p.end(), "..") != p.end()) return std::nullopt;
  return p;
}

// Source is mostly ASCII: eight bytes at a time up to the first byte with its
// high bit set, the full check from there.
bool is_utf8_text(std::string_view text) {
  std::size_t i = 0;
  for (std::uint64_t word = 0; i + 8 <= text.size(); i += 8) {
    std::memcpy(&word, text.data() + i, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i == text.size() || process::is_valid_utf8(text.substr(i));
}

std::string_view file_name_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

CodeIntelLocator::CodeIntelLocator(std::string_view root, std::string_view file_path, std::string_view text)
    : text_(text) {
  const auto below = parts_below(root, file_path);
  if (!below) return;
  std::string path;
  for (const auto part : *below) {
    if (!path.empty()) path += '/';
    path += path_for_page(part);
  }
  path_ = std::move(path);
  // The address is the path as it stands: blanks, "#" and "%" stay unencoded.
  const std::string full = process::decode_utf8_lossy(file_path);
  uri_ = (!full.empty() && full[0] == '/' ? "file://" : "file:///") + full;
}

std::optional<CodeIntelLocation> CodeIntelLocator::at(std::size_t name_offset, std::uint32_t name_length) {
  if (!path_) return std::nullopt;
  if (name_offset < offset_) {
    offset_ = 0;
    position_ = {};
  }
  while (offset_ < text_.size() && offset_ < name_offset) {
    const Scalar s = scalar_at(text_, offset_);
    if (s.value == U'\n') {
      ++position_.line;
      position_.character = 0;
    } else {
      ++position_.character;
    }
    offset_ += s.bytes;
  }
  return CodeIntelLocation{uri_, *path_, {position_, {position_.line, position_.character + name_length}}};
}

std::optional<CodeIntelLocation> build_code_intel_location(std::string_view root, std::string_view file_path,
                                                           std::string_view text, std::size_t name_offset,
                                                           std::uint32_t name_length) {
  return CodeIntelLocator(root, file_path, text).at(name_offset, name_length);
}

std::vector<CodeIntelLocation> dedupe_code_intel_locations(std::vector<CodeIntelLocation> locations) {
  std::unordered_set<std::string> seen;
  std::vector<CodeIntelLocation> kept;
  kept.reserve(locations.size());
  for (auto& l : locations) {
    std::string identity =
        l.path + ":" + std::to_string(l.range.start.line) + ":" + std::to_string(l.range.start.character);
    if (seen.insert(std::move(identity)).second) kept.push_back(std::move(l));
  }
  return kept;
}

CodeIntelOrder code_intel_order(std::string_view requested_path, CodeLanguage language,
                                std::string_view symbol, bool is_call) {
  CodeIntelOrder order;
  order.requested_path = std::string(requested_path);
  const std::size_t slash = requested_path.rfind('/');
  if (slash != std::string_view::npos) order.parent = std::string(requested_path.substr(0, slash));
  if (language == CodeLanguage::java && !is_call) order.preferred_name = std::string(symbol) + ".java";
  return order;
}

bool order_code_intel_locations(const CodeIntelOrder& order, const CodeIntelLocation& a,
                                const CodeIntelLocation& b) {
  // Each rule ranks the location that has the property first; the first rule
  // that tells the two apart decides.
  const auto by = [](bool in_a, bool in_b) -> std::optional<bool> {
    if (in_a != in_b) return in_a;
    return std::nullopt;
  };
  if (auto d = by(a.path == order.requested_path, b.path == order.requested_path)) return *d;
  if (order.preferred_name) {
    if (auto d =
            by(file_name_of(a.path) == *order.preferred_name, file_name_of(b.path) == *order.preferred_name))
      return *d;
  }
  if (!order.parent.empty()) {
    // A plain text prefix: "src/app" also takes in "src/application".
    if (auto d = by(a.path.starts_with(order.parent), b.path.starts_with(order.parent))) return *d;
  }
  if (a.path != b.path) return a.path < b.path;
  if (a.range.start.line != b.range.start.line) return a.range.start.line < b.range.start.line;
  return a.range.start.character < b.range.start.character;
}

void sort_code_intel_locations(std::vector<CodeIntelLocation>& locations, std::string_view requested_path,
                               CodeLanguage language, std::string_view symbol, bool is_call) {
  if (locations.size() < 2) return;
  const CodeIntelOrder order = code_intel_order(requested_path, language, symbol, is_call);
  std::stable_sort(locations.begin(), locations.end(),
                   [&](const CodeIntelLocation& a, const CodeIntelLocation& b) {
                     return order_code_intel_locations(order, a, b);
                   });
}

std::optional<CodeFile> read_code_file_if_small(std::string_view root, const std::string& candidate) {
  if (!parts_below(root, candidate)) return std::nullopt;
  // Its folder resolved once and opened through what was resolved, following
  // no link (the file itself neither), and checked on the open file: a file or
  // folder swapped after the walk is judged as what is actually read, and
  // nothing outside the root is.
  const std::size_t cut = candidate.rfind('/');
  auto folder = canonical_path(candidate.substr(0, cut));
  if (!folder || !parts_below(root, *folder)) return std::nullopt;
  auto file = open_canonical_file(*folder + candidate.substr(cut));
  if (!file) return std::nullopt;
  auto text = read_outside_file(*file, kCodeIntelMaxFileBytes);
  if (!text) return std::nullopt;
  if (!is_utf8_text(*text)) return std::nullopt;
  return CodeFile{candidate, std::move(*text)};
}

}  // namespace quarrow::workspace
