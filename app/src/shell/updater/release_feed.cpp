/*
 * Turns the text of a release feed into the one entry that fits a target, and orders version
 * strings. Both share parse_version: a feed whose version does not parse is refused here, so an
 * entry that was returned can be compared later without failing on its own side. The ordering
 * follows semantic versioning, except that the numeric core may have any number of parts.
 */
#include "shell/updater/release_feed.hpp"

#include <sys/utsname.h>

#include <charconv>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/record_kit.hpp"

namespace quarrow::shell {

namespace {

struct Version {
  std::vector<unsigned long> core;
  std::vector<std::string> pre;
};

std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(sep, start);
    parts.emplace_back(text.substr(start, end == text.npos ? text.npos : end - start));
    if (end == text.npos) return parts;
    start = end + 1;
  }
}

bool is_number(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == s.npos; }

// "v1.2.0-beta.1+7" loses the "v" and "+7", then gives core 1, 2, 0 and pre "beta", "1". The build
// part is cut before the dash is searched, so a dash inside it starts no pre-release. An empty
// part, or a core number too large for unsigned long, makes the whole text no version.
std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  text = text.substr(0, text.find('+'));  // build metadata does not order
  Version v;
  size_t dash = text.find('-');
  for (const auto& part : split(text.substr(0, dash), '.')) {
    unsigned long n = 0;
    if (!is_number(part) || std::from_chars(part.data(), part.data() + part.size(), n).ec != std::errc{})
      return std::nullopt;
    v.core.push_back(n);
  }
  if (dash != text.npos) {
    v.pre = split(text.substr(dash + 1), '.');
    for (const auto& id : v.pre)
      if (id.empty()) return std::nullopt;
  }
  return v;
}

// Numbers are compared by length first, so they never need converting and cannot overflow: "9" is
// below "10" because it is shorter, though it sorts after it as text.
int compare_identifier(const std::string& a, const std::string& b) {
  bool na = is_number(a), nb = is_number(b);
  if (na && nb) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (na != nb) return na ? -1 : 1;  // numeric identifiers order before others
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// A missing member and one of another type both read as empty, so callers test for emptiness
// alone.
std::string text_member(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

}  // namespace

std::string running_target() {
  struct utsname u {};
  ::uname(&u);
  return std::string("linux-") + u.machine;
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto va = parse_version(a);
  auto vb = parse_version(b);
  if (!va || !vb) return std::nullopt;
  size_t n = std::max(va->core.size(), vb->core.size());
  for (size_t i = 0; i < n; ++i) {
    // The shorter core is filled up with zeros, so "1.2" equals "1.2.0".
    unsigned long x = i < va->core.size() ? va->core[i] : 0;
    unsigned long y = i < vb->core.size() ? vb->core[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  // With equal cores the one without a pre-release part is newer: "1.2.0" comes after
  // "1.2.0-beta.1".
  if (va->pre.empty() != vb->pre.empty()) return va->pre.empty() ? 1 : -1;
  for (size_t i = 0; i < std::min(va->pre.size(), vb->pre.size()); ++i)
    if (int c = compare_identifier(va->pre[i], vb->pre[i]); c != 0) return c;
  // All shared identifiers are equal here, so the longer list is newer: "beta" comes before
  // "beta.1".
  if (va->pre.size() != vb->pre.size()) return va->pre.size() < vb->pre.size() ? -1 : 1;
  return 0;
}

Expected<ReleaseEntry> read_release_feed(std::string_view json, const std::string& target) {
  auto read = records::parse_json_text(json);
  if (!read || !read->is_object()) return make_error("the release feed is not a JSON object");
  const nlohmann::json& feed = *read;
  ReleaseEntry entry;
  entry.version = text_member(feed, "version");
  entry.notes = text_member(feed, "notes");
  entry.pub_date = text_member(feed, "pub_date");
  // An absent version ends here too, as empty text does not parse; notes and pub_date may stay
  // empty.
  if (!parse_version(entry.version)) return make_error("the release feed names no valid version");
  auto platforms = feed.find("platforms");
  if (platforms == feed.end() || !platforms->is_object())
    return make_error("the release feed lists no platforms");
  auto mine = platforms->find(target);
  if (mine == platforms->end() || !mine->is_object())
    return make_error("the release feed has no update for " + target);
  entry.url = text_member(*mine, "url");
  entry.signature = text_member(*mine, "signature");
  if (entry.url.empty() || entry.signature.empty())
    return make_error("the release feed's entry for " + target + " lacks its url or signature");
  return entry;
}

}  // namespace quarrow::shell
