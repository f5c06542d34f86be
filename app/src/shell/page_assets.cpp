/*
 * Answers a request path with an entry of the embedded file table, and holds the gzip and
 * content-type helpers that serving such an entry calls for. The functions share no state; each
 * works on its arguments alone.
 */
#include "shell/page_assets.hpp"

#include <zlib.h>

#include <array>
#include <utility>

#include "platform/ascii_text.hpp"

namespace quarrow::shell {

const PageAsset* find_page_asset(std::span<const PageAsset> table, std::string_view request_path) {
  auto lookup = [&](std::string_view path) -> const PageAsset* {
    for (const auto& entry : table)
      if (entry.path == path) return &entry;
    return nullptr;
  };
  std::string path(request_path);
  if (path.empty() || path == "/") path = "/index.html";
  if (path.front() != '/') path.insert(path.begin(), '/');
  // The first hit wins, so an exact path beats a derived one: "/about" is tried as is, then as
  // "/about.html", then as "/about/index.html".
  for (const std::string& candidate : {path, path + ".html", path + "/index.html"})
    if (const auto* hit = lookup(candidate)) return hit;
  // Single-page fallback: unknown routes and outdated chunk names get the entry page.
  return lookup("/index.html");
}

Expected<std::string> gunzip(std::span<const unsigned char> data) {
  z_stream z{};
  // 15 is the largest window, 32 KB; adding 16 makes zlib expect a gzip header and trailer instead
  // of its own.
  if (inflateInit2(&z, 15 + 16) != Z_OK) return make_error("inflateInit2 failed");
  std::string out;
  std::array<char, 64 * 1024> chunk{};
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(chunk.data());
    z.avail_out = static_cast<uInt>(chunk.size());
    rc = inflate(&z, Z_NO_FLUSH);
    // Empty input ends here too, because inflate cannot make progress and returns Z_BUF_ERROR.
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&z);
      return make_error("corrupt gzip data");
    }
    out.append(chunk.data(), chunk.size() - z.avail_out);
    // With no input left and room still in the chunk, inflate has nothing more to give and the end
    // mark cannot come. A full chunk goes round again, as more output may be waiting.
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
      inflateEnd(&z);
      return make_error("truncated gzip data");
    }
  }
  inflateEnd(&z);
  return out;
}

std::string gzip_text(std::string_view plain) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the largest size the result can take, so the single Z_FINISH call below has
  // room to complete.
  std::string out(deflateBound(&z, plain.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // Cuts the buffer from that bound to the bytes really written.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".bmp", "image/bmp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  };
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  // The dot must come after the last slash: "/v1.2/readme" has no extension and gets the default
  // type, while "/a.min.JS" is looked up as ".js".
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string ext = ascii_lower(path.substr(dot));
    for (const auto& [suffix, type] : kTypes)
      if (ext == suffix) return type;
  }
  return "application/octet-stream";
}

}  // namespace quarrow::shell
