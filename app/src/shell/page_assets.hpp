#pragma once
// The page files carried inside the program, gzip-compressed at build time.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace quarrow::shell {

struct PageAsset {
  std::string_view path;  // request path, begins with "/"
  std::span<const unsigned char> gzip;
  std::size_t plain_size;
};

// The table generated from web/dist (or the placeholder page when it was missing).
std::span<const PageAsset> embedded_page_assets();

// The entry that answers `request_path`: the path itself, then with ".html",
// then with "/index.html", then "/index.html"; nullptr only when even that is missing.
const PageAsset* find_page_asset(std::span<const PageAsset> table, std::string_view request_path);

Expected<std::string> gunzip(std::span<const unsigned char> data);
std::string gzip_text(std::string_view plain);

std::string_view content_type_for(std::string_view path);

}  // namespace quarrow::shell
