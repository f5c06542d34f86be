/*
 * Cuts git patch text at its file headers and matches each piece to the file it belongs to by
 * comparing header lines whole. Paths are never parsed out of a header, as names with spaces make
 * that ambiguous; the header spellings git could write are built from the known path and looked up
 * instead. Splitting a commit first refuses risky paths, then walks chunks and files in step. The
 * in-place test uses the same two helpers on a single diff. Doubt gives nothing or false, not a
 * guess.
 */
#include "git/patch_chunks.hpp"

#include <algorithm>
#include <unordered_set>

namespace quarrow::git {

namespace {

constexpr std::string_view kHeader = "diff --git ";

// A path git reads as a pattern or as pathspec magic, so that its own run
// could show other files too.
bool reads_as_pattern(std::string_view path) {
  return path.empty() || path.front() == ':' || path.find_first_of("*?[\\") != std::string_view::npos;
}

// git's C-style quoting of a header name: whole when any byte needs it.
std::string quoted(const std::string& name, bool high_bytes) {
  // Takes unsigned char because a plain char may be signed, and a byte such as 0xC3 would then be
  // negative and pass for a control character.
  const auto needs = [&](unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\' || c == 0x7f || (high_bytes && c >= 0x80);
  };
  if (std::none_of(name.begin(), name.end(), [&](char c) { return needs(static_cast<unsigned char>(c)); }))
    return name;
  std::string out = "\"";
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (!needs(c)) {
      out += ch;
      continue;
    }
    out += '\\';
    switch (c) {
      case '\a':
        out += 'a';
        break;
      case '\b':
        out += 'b';
        break;
      case '\t':
        out += 't';
        break;
      case '\n':
        out += 'n';
        break;
      case '\v':
        out += 'v';
        break;
      case '\f':
        out += 'f';
        break;
      case '\r':
        out += 'r';
        break;
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        // Three octal digits, high bits first: 0xC3 is 195, giving 3, 0 and 3, so \303.
        out += static_cast<char>('0' + (c >> 6));
        out += static_cast<char>('0' + ((c >> 3) & 7));
        out += static_cast<char>('0' + (c & 7));
    }
  }
  return out + "\"";
}

// A path given to git also names everything under it as a folder.
bool any_inside_another(const std::vector<CommitPatchFile>& files) {
  // The views point into the strings of `files`, which outlive the set. For "a/b/c" the loop below
  // looks up "a" and "a/b", not the path itself.
  std::unordered_set<std::string_view> named;
  for (const auto& f : files) {
    named.insert(f.path);
    if (f.old_path) named.insert(*f.old_path);
  }
  for (const std::string_view path : named)
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1))
      if (named.count(path.substr(0, slash))) return true;
  return false;
}

bool starts_with(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

}  // namespace

std::vector<std::string> patch_headers(const std::string& path, const std::optional<std::string>& old_path) {
  const std::string& before = old_path ? *old_path : path;
  std::vector<std::string> out;
  // The prefix goes inside the quotes, and each name is quoted on its own. A plain ASCII name
  // yields the same line for both `high` values, harmless as callers just look for membership.
  for (const auto& [a, b] : {std::pair{"a/", "b/"}, {"", ""}})
    for (const bool high : {true, false})
      out.push_back(std::string(kHeader) + quoted(a + before, high) + " " + quoted(b + path, high));
  return out;
}

std::optional<std::vector<PatchChunk>> patch_chunks(std::string_view patch) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < patch.size();) {
    // Tested at line starts alone: hunk lines begin with a space, a sign or a backslash, so file
    // content holding this text does not cut a chunk.
    if (starts_with(patch.substr(at), kHeader)) starts.push_back(at);
    const std::size_t lf = patch.find('\n', at);
    if (lf == std::string_view::npos) break;
    at = lf + 1;
  }
  // Must come before the next test, which would turn an empty patch into a failure.
  if (patch.empty()) return std::vector<PatchChunk>{};
  if (starts.empty() || starts.front() != 0) return std::nullopt;
  std::vector<PatchChunk> chunks;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : patch.size();
    const std::string_view text = patch.substr(starts[i], end - starts[i]);
    // Both views point into `patch`, so its bytes must outlive the chunks.
    chunks.push_back({text.substr(0, text.find('\n')), text});
  }
  return chunks;
}

std::optional<std::vector<std::string>> split_commit_patch(std::string_view whole,
                                                           const std::vector<CommitPatchFile>& files) {
  for (const auto& f : files)
    if (reads_as_pattern(f.path) || (f.old_path && reads_as_pattern(*f.old_path))) return std::nullopt;
  if (any_inside_another(files)) return std::nullopt;
  const auto chunks = patch_chunks(whole);
  if (!chunks) return std::nullopt;
  std::vector<std::string> patches;
  // Moves forward only, so no chunk is given to two files.
  std::size_t next = 0;
  for (const auto& f : files) {
    const auto headers = patch_headers(f.path, f.old_path);
    std::string patch;
    // A change of kind (a file become a link) is two chunks under one header.
    while (next < chunks->size() &&
           std::find(headers.begin(), headers.end(), (*chunks)[next].header) != headers.end()) {
      patch += (*chunks)[next].text;
      ++next;
    }
    if (patch.empty()) return std::nullopt;
    patches.push_back(std::move(patch));
  }
  // Chunks left over belong to no listed file, so the whole split is refused.
  if (next != chunks->size()) return std::nullopt;
  return patches;
}

bool changed_in_place(std::string_view diff, const std::string& path) {
  const auto chunks = patch_chunks(diff);
  if (!chunks || chunks->size() != 1) return false;
  const auto headers = patch_headers(path, std::nullopt);
  if (std::find(headers.begin(), headers.end(), chunks->front().header) == headers.end()) return false;
  // The extended header, up to the hunks or the binary notice, may only say
  // the blob ids and a change of mode.
  std::string_view rest = chunks->front().text;
  // The extra 1 is the newline; the min covers a header that ends the text without one.
  rest.remove_prefix(std::min(rest.size(), chunks->front().header.size() + 1));
  while (!rest.empty()) {
    const std::string_view line = rest.substr(0, rest.find('\n'));
    if (starts_with(line, "--- ") || starts_with(line, "Binary files ")) break;
    if (starts_with(line, "index ")) {
      // The size test comes first, as the unsigned subtraction would wrap on a short line.
      if (line.size() >= 7 && line.substr(line.size() - 7) == " 160000") return false;  // a submodule
    } else if (!starts_with(line, "old mode ") && !starts_with(line, "new mode ")) {
      // Lines such as "new file mode 100644", "deleted file mode" or "rename from" end here.
      return false;
    }
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
  }
  return true;
}

}  // namespace quarrow::git
