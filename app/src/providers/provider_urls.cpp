/*
 * Builds endpoint addresses from a base URL, adding a version segment when the base path has none.
 * To decide that, it parses the base much as a browser would: scheme, authority check, then a path
 * split into segments with dot segments resolved. The parse answers just this yes-or-no question;
 * the address itself is joined from the trimmed base text, so odd spellings in the base stay as
 * typed. A base that does not parse counts as having no version segment. A separate encoder makes
 * a value fit into one path segment.
 */
#include "providers/provider_urls.hpp"

#include <optional>
#include <vector>

#include "platform/ascii_text.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::providers {

namespace {

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

void append_percent_encoded(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

int hex_value(char c) {
  if (ascii_digit(c)) return c - '0';
  c = ascii_lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes in one pass, so "%2541" gives "%41" and not "A". An escape cut short at the end, such as
// "%4", or one with non-hex digits is copied as it stands.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// The host and port of an authority, checked the way a browser's parser
// refuses them: an empty host of a special URL, a forbidden host character,
// an unclosed IPv6 bracket, or a port that is not a number up to 65535.
bool valid_authority(std::string_view authority, bool special) {
  // The last "@" ends the user info, so earlier ones may stand in a password.
  const auto at = authority.rfind('@');
  std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (at != std::string_view::npos && host_port.empty()) return false;
  std::string_view host = host_port;
  std::string_view port;
  if (!host_port.empty() && host_port.front() == '[') {
    // Colons inside the brackets must not be taken for the port's: "[::1]:8080" gives the host
    // "[::1]" and the port "8080". What stands between the brackets is not examined.
    const auto close = host_port.find(']');
    if (close == std::string_view::npos) return false;
    host = host_port.substr(0, close + 1);
    std::string_view after = host_port.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
  } else if (const auto colon = host_port.find(':'); colon != std::string_view::npos) {
    // The first colon splits, so in "a:b:80" the port is "b:80" and fails the digit test below.
    host = host_port.substr(0, colon);
    port = host_port.substr(colon + 1);
  }
  if (special && host.empty()) return false;
  if (host.empty() && !port.empty()) return false;
  if (!host.empty() && host.front() != '[') {
    // Decoded first, so that a "/" written as "%2F" is refused like a plain one. A "%" left after
    // decoding comes from "%25" or a broken escape.
    const std::string decoded = special ? percent_decode(host) : std::string(host);
    for (unsigned char c : decoded) {
      if (c <= 0x20 || c == 0x7F) return false;
      switch (c) {
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
          return false;
        case '%':
          // Without a special scheme the host was not decoded, so a "%" may begin an ordinary
          // escape.
          if (special) return false;
          break;
        default:
          break;
      }
    }
  }
  if (port.size() > 5) {
    // Leading zeros are allowed; the value must still fit.
    std::size_t first = port.find_first_not_of('0');
    // In "000443" three digits remain and it passes; a port of zeros alone leaves first at npos
    // and passes too.
    if (first != std::string_view::npos && port.size() - first > 5) return false;
  }
  unsigned long value = 0;
  for (char c : port) {
    if (!ascii_digit(c)) return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    // Testing after each digit stops the sum long before it could overflow.
    if (value > 65535) return false;
  }
  return true;
}

bool single_dot(std::string_view s) { return s == "." || ascii_iequal(s, "%2e"); }
bool double_dot(std::string_view s) {
  return s == ".." || ascii_iequal(s, ".%2e") || ascii_iequal(s, "%2e.") || ascii_iequal(s, "%2e%2e");
}

// The serialised path segments of a hierarchical path (after its leading "/").
std::vector<std::string> path_segments(std::string_view path, bool special) {
  // Without the leading slash, "a/../b" gives "b", "v1/" gives "v1" and an empty segment, and an
  // empty path gives one empty segment.
  std::vector<std::string> segments;
  std::string buffer;
  auto separator = [&](char c) { return c == '/' || (special && c == '\\'); };
  // Runs one step past the last character so that the final segment is closed too.
  for (std::size_t i = 0;; ++i) {
    const bool end = i == path.size();
    if (end || separator(path[i])) {
      if (double_dot(buffer)) {
        if (!segments.empty()) segments.pop_back();
        // A dot segment at the end leaves an empty last segment, as a trailing slash would:
        // "a/b/.." gives "a" and "".
        if (end) segments.emplace_back();
      } else if (single_dot(buffer)) {
        if (end) segments.emplace_back();
      } else {
        segments.push_back(buffer);
      }
      buffer.clear();
      if (end) break;
      continue;
    }
    const auto c = static_cast<unsigned char>(path[i]);
    // "%" is not in this set, so escapes already present stay: "v%31" is kept and does not compare
    // equal to "v1".
    const bool encode =
        c < 0x21 || c > 0x7E || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' || c == '}';
    if (encode)
      append_percent_encoded(buffer, c);
    else
      buffer += static_cast<char>(c);
  }
  return segments;
}

// Nothing when the text is no absolute URL or has no hierarchical path.
std::optional<std::vector<std::string>> hierarchical_path(std::string_view input) {
  std::size_t begin = 0;
  std::size_t end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string url;
  // Tabs and line breaks are dropped inside the text as well, not just at its ends.
  for (char c : input.substr(begin, end - begin))
    if (c != '\t' && c != '\n' && c != '\r') url += c;

  if (url.empty() || !ascii_alpha(url[0])) return std::nullopt;
  std::size_t i = 1;
  while (i < url.size() &&
         (ascii_alpha(url[i]) || ascii_digit(url[i]) || url[i] == '+' || url[i] == '-' || url[i] == '.'))
    ++i;
  if (i == url.size() || url[i] != ':') return std::nullopt;
  std::string scheme;
  for (char c : std::string_view(url).substr(0, i)) scheme += ascii_lower(c);
  std::string_view rest = std::string_view(url).substr(i + 1);
  // Cut before the path is looked at, so a "/v1" inside a query or fragment does not count.
  rest = rest.substr(0, rest.find_first_of("?#"));

  const bool special = special_scheme(scheme);
  auto slash = [&](char c) { return c == '/' || (special && c == '\\'); };
  if (special && scheme != "file") {
    // These schemes accept any number of slashes before the host, even none.
    std::size_t s = 0;
    while (s < rest.size() && slash(rest[s])) ++s;
    rest = rest.substr(s);
  } else if (rest.size() >= 2 && slash(rest[0]) && slash(rest[1])) {
    rest = rest.substr(2);
  } else {
    // No authority: a file path is always rooted; another path only when it starts with "/".
    if (special) return path_segments(!rest.empty() && slash(rest[0]) ? rest.substr(1) : rest, special);
    if (rest.empty() || rest[0] != '/') return std::nullopt;
    return path_segments(rest.substr(1), special);
  }
  std::size_t auth_end = 0;
  while (auth_end < rest.size() && !slash(rest[auth_end])) ++auth_end;
  // A file URL may have an empty host, so it is checked by the looser rules: three slashes after
  // "file:" leave an empty authority and then the path.
  if (!valid_authority(rest.substr(0, auth_end), special && scheme != "file")) return std::nullopt;
  std::string_view path = rest.substr(auth_end);
  if (path.empty()) {
    // A special URL always has the path "/"; another one then has an empty path.
    if (special) return std::vector<std::string>{""};
    return std::nullopt;
  }
  return path_segments(path.substr(1), special);
}

// Trailing slashes go so that the builders can put exactly one "/" before what they add.
std::string trimmed_base(std::string_view base_url) {
  std::string base = records::trim_unicode_whitespace(base_url);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string_view without_leading_slashes(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return path;
}

}  // namespace

bool url_has_path_segment(std::string_view url, std::string_view segment) {
  while (!segment.empty() && segment.front() == '/') segment.remove_prefix(1);
  while (!segment.empty() && segment.back() == '/') segment.remove_suffix(1);
  const auto segments = hierarchical_path(url);
  if (!segments) return false;
  for (const auto& s : *segments)
    if (ascii_iequal(s, segment)) return true;
  return false;
}

// A base path "/api/" with "models" ends as "/api/v1/models". The version may stand anywhere in
// the path and in either case: "/V1/proxy" gives "/V1/proxy/models".
std::string build_provider_api_url(std::string_view base_url, std::string_view path) {
  std::string url = trimmed_base(base_url);
  if (!url_has_path_segment(url, "v1")) url += "/v1";
  url += '/';
  url += without_leading_slashes(path);
  return url;
}

std::string build_gemini_api_url(std::string_view base_url, std::string_view path) {
  std::string url = trimmed_base(base_url);
  // Whole segments are compared, so "/v1beta" does not pass for "v1", and a base ending in "/v10"
  // still gets "/v1beta" added.
  if (!url_has_path_segment(url, "v1beta") && !url_has_path_segment(url, "v1")) url += "/v1beta";
  url += '/';
  url += without_leading_slashes(path);
  return url;
}

// Works byte by byte: "a/b" gives "a%2Fb" and "é" in UTF-8 gives "%C3%A9". "%" is encoded too, so
// pass the raw value; "%20" would come out as "%2520".
std::string percent_encode_path_segment(std::string_view value) {
  std::string out;
  for (unsigned char c : value) {
    if (ascii_alpha(static_cast<char>(c)) || ascii_digit(static_cast<char>(c)) || c == '-' || c == '.' ||
        c == '_' || c == '~')
      out += static_cast<char>(c);
    else
      append_percent_encoded(out, c);
  }
  // Dots pass the loop unencoded, so this matches when the value itself was "." or ".."; "..." is
  // left alone.
  if (out == "." || out == "..") {
    std::string dots;
    for (std::size_t i = 0; i < out.size(); ++i) dots += "%2E";
    return dots;
  }
  return out;
}

}  // namespace quarrow::providers
