/*
 * Decides whether a request's Host and Origin name this machine, decodes pieces of its URL, and
 * opens asset files only below a given root. The header checks work on text alone, with no name
 * lookup, and the origin check relies on the host check. Query values go through the same percent
 * decoding as path segments. The asset lookup resolves both paths first, compares them, and then
 * opens the file from the resolved path.
 */
#include "shell/access_guard.hpp"

#include <algorithm>
#include <system_error>

#include "platform/beneath_root.hpp"

namespace quarrow::shell {

namespace fs = std::filesystem;

// Each member is built from the one before it, so the declaration order in the class matters.
// host_ reads address_, not the parameter, which has already been moved from.
AccessGuard::AccessGuard(std::string address, std::uint16_t port)
    : address_(std::move(address)),
      host_(address_ + ":" + std::to_string(port)),
      origin_("http://" + host_) {}

namespace {

bool digits(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool loopback_v4(std::string_view text) {
  int parts = 0;
  while (true) {
    const auto dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    // The length test comes before stoi, which therefore sees one to three digits and cannot
    // throw.
    if (!digits(part) || part.size() > 3 || std::stoi(std::string(part)) > 255) return false;
    if (parts == 0 && part != "127") return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts == 4;
}

bool localhost(std::string_view name) {
  constexpr std::string_view kName = "localhost";
  return name.size() == kName.size() &&
         std::equal(name.begin(), name.end(), kName.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

}  // namespace

bool AccessGuard::host_ok(std::string_view host_header) const {
  std::string_view name = host_header;
  // The bracketed IPv6 form is handled first because its own colons would confuse the port split
  // below. Only nothing or ":PORT" may follow, so "[::1]x" fails.
  if (name.rfind("[::1]", 0) == 0) {
    name.remove_prefix(5);
    return name.empty() || (name.front() == ':' && digits(name.substr(1)));
  }
  if (const auto colon = name.rfind(':'); colon != std::string_view::npos) {
    if (!digits(name.substr(colon + 1))) return false;
    name = name.substr(0, colon);
  }
  return loopback_v4(name) || localhost(name);
}

bool AccessGuard::origin_ok(std::optional<std::string_view> origin_header,
                            std::string_view host_header) const {
  return !origin_header || (host_ok(host_header) && *origin_header == "http://" + std::string(host_header));
}

Expected<std::string> percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // A missing digit counts as an invalid one, so "%4" at the end of the text is an error and
      // is never read past. "%2F" gives 2 * 16 + 15 = 47, a slash.
      int hi = i + 1 < text.size() ? hex(text[i + 1]) : -1;
      int lo = i + 2 < text.size() ? hex(text[i + 2]) : -1;
      if (hi < 0 || lo < 0) return make_error("bad escape");
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') return make_error("NUL in path");
    out += c;
  }
  return out;
}

std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) != name) continue;
    auto decoded = percent_decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    // The first pair with the name decides. A value that fails to decode looks the same to the
    // caller as an absent name, whereas "key" without "=" yields an empty string.
    if (!decoded) return std::nullopt;
    return *decoded;
  }
  return std::nullopt;
}

Expected<AssetFile> resolve_in_asset_scope(const fs::path& root, std::string_view requested) {
  const std::string refused = "asset path is outside the allowed scope";
  fs::path wanted(requested);
  if (requested.empty() || !wanted.is_absolute()) return make_error(refused);
  for (const auto& part : wanted)
    if (part == "..") return make_error(refused);
  std::error_code ec;
  fs::path real_root = fs::canonical(root, ec);
  if (ec) return make_error(refused);
  fs::path real = fs::canonical(wanted, ec);
  if (ec) return make_error(refused);
  // Component-wise prefix test, so "/x/generated-images-2" is not inside "/x/generated-images".
  auto [root_end, real_it] = std::mismatch(real_root.begin(), real_root.end(), real.begin(), real.end());
  // The whole root must match and at least one component must remain, so the root itself is
  // refused too.
  if (root_end != real_root.end() || real_it == real.end()) return make_error(refused);
  auto folder = open_canonical_folder(real.parent_path().string());
  if (!folder) return make_error(refused);
  auto file = open_outside_file_at(folder->get(), real.filename().string());
  if (!file) return make_error(refused);
  return AssetFile{std::move(real), std::move(*file)};
}

}  // namespace quarrow::shell
