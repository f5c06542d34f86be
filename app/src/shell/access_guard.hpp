#pragma once
// Which requests the loopback server looks at: those that name it by a
// loopback name (the server's own address, or a loopback address or localhost
// on any port, as a port forward from another machine names it) and come from
// the origin they name. Every other name (a DNS rebinding) and every request
// of another origin is refused.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "platform/outside_file.hpp"

namespace quarrow::shell {

class AccessGuard {
 public:
  // `address` is the loopback address the server listens on. Who holds access
  // is PageAccess's: this only tells the page's own requests from others.
  AccessGuard(std::string address, std::uint16_t port);

  const std::string& host() const { return host_; }      // "ADDRESS:PORT"
  const std::string& origin() const { return origin_; }  // "http://ADDRESS:PORT"
  const std::string& address() const { return address_; }

  // A loopback address (127.0.0.0/8, [::1]) or localhost, with any port or none.
  bool host_ok(std::string_view host_header) const;
  // Absent Origin is fine for plain loads; a present one must be the page's own
  // origin, the one the request's (accepted) Host names.
  bool origin_ok(std::optional<std::string_view> origin_header, std::string_view host_header) const;

 private:
  std::string address_;
  std::string host_;
  std::string origin_;
};

// Percent-decoding of one URL path segment; refuses bad escapes and NUL.
Expected<std::string> percent_decode(std::string_view text);

// Value of `name` in a query string ("a=1&key=..."), decoded.
std::optional<std::string> query_value(std::string_view query, std::string_view name);

// The file inside `root` that `requested` (an absolute path) names, symbolic links
// followed; anything outside the root, with a ".." step, or not a regular file fails.
// It is opened through the path the check resolved, following no link on the way, so
// a folder swapped for a link after the check serves nothing: what is served is what
// was checked.
struct AssetFile {
  std::filesystem::path path;  // canonical
  OutsideFile file;
};
Expected<AssetFile> resolve_in_asset_scope(const std::filesystem::path& root, std::string_view requested);

}  // namespace quarrow::shell
