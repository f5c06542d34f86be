/*
 * Turns reply bytes into UTF-8 text, choosing the decoder from the charset in the Content-Type
 * value. A missing, UTF-8, oddly written or unknown charset goes to the lossy UTF-8 decoder; any
 * other name opens an iconv converter that lives for the one call.
 */
#include "providers/body_text.hpp"

#include <iconv.h>

#include <cerrno>
#include <optional>

#include "process/utf8_text.hpp"
#include "providers/media_type.hpp"

namespace quarrow::providers {

namespace {

class Converter {
 public:
  explicit Converter(const std::string& charset) : cd_(::iconv_open("UTF-8", charset.c_str())) {}
  ~Converter() {
    if (ok()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  // iconv_open reports failure as -1, not null; such a handle must be neither used by convert nor
  // closed by the destructor.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  std::string convert(std::string_view bytes) {
    std::string out;
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    while (in_left > 0) {
      char* dst = buffer;
      std::size_t room = sizeof buffer;
      const std::size_t rc = ::iconv(cd_, &in, &in_left, &dst, &room);
      out.append(buffer, static_cast<std::size_t>(dst - buffer));
      if (rc != static_cast<std::size_t>(-1)) continue;
      // E2BIG only means that the 4096-byte buffer is full. Its bytes are already appended, so the
      // loop goes on with the rest of the input.
      if (errno == E2BIG) continue;
      // An invalid or cut-off sequence: one replacement, then go on after its first byte.
      out += "\xEF\xBF\xBD";
      ++in;
      --in_left;
      ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    // A last call without input lets the converter write out anything it still holds.
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    ::iconv(cd_, nullptr, nullptr, &dst, &room);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    return out;
  }

 private:
  iconv_t cd_;
};

// Only plain charset names reach iconv: no "//" suffixes or other options.
bool plain_charset_name(const std::string& name) {
  // Capitals are refused below as well, so a name that is not in lower case ends in the UTF-8
  // fallback.
  if (name.empty() || name.size() > 40) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':'))
      return false;
  return true;
}

}  // namespace

std::string decode_body_text(std::string_view bytes, std::string_view content_type) {
  const std::optional<std::string> charset = media_type_charset(content_type);
  if (!charset || *charset == "utf-8" || *charset == "utf8" || !plain_charset_name(*charset))
    return process::decode_utf8_lossy(bytes);
  Converter converter(*charset);
  if (!converter.ok()) return process::decode_utf8_lossy(bytes);
  return converter.convert(bytes);
}

}  // namespace quarrow::providers
