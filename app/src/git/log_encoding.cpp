#include "git/log_encoding.hpp"

#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>

#include "git/git_text.hpp"

namespace quarrow::git {

namespace {

bool equal_folded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool is_utf8_name(std::string_view name) { return equal_folded(name, "UTF-8") || equal_folded(name, "UTF8"); }

// git's test: two names of one UTF form ("utf8" and "UTF-8"), else the same
// name in any letter case.
bool same_encoding(std::string_view a, std::string_view b) {
  const auto utf_rest = [](std::string_view name) {
    if (name.size() < 3 || !equal_folded(name.substr(0, 3), "utf")) return std::string_view();
    name.remove_prefix(3);
    if (name.starts_with('-')) name.remove_prefix(1);
    return name;
  };
  const auto ra = utf_rest(a);
  const auto rb = utf_rest(b);
  if (ra.data() && rb.data()) return equal_folded(ra, rb);
  return equal_folded(a, b);
}

// The names git tries when iconv knows the one given by another spelling.
std::string fallback_name(const std::string& name) {
  if (is_utf8_name(name)) return "UTF-8";
  if (equal_folded(name, "latin-1")) return "ISO-8859-1";
  return name;
}

const iconv_t kNoConv = reinterpret_cast<iconv_t>(-1);

}  // namespace

LogEncoding LogEncoding::from_config(std::string_view lines) {
  std::string log_output;
  std::string commit;
  bool has_log_output = false;
  bool has_commit = false;
  for (const auto line : split_fields(lines, '\n')) {
    const std::size_t space = line.find(' ');
    const std::string_view key = line.substr(0, space);
    const std::string value =
        space == std::string_view::npos ? std::string() : std::string(line.substr(space + 1));
    if (equal_folded(key, "i18n.logoutputencoding")) {
      log_output = value;
      has_log_output = true;
    } else if (equal_folded(key, "i18n.commitencoding")) {
      commit = value;
      has_commit = true;
    }
  }
  LogEncoding e;
  e.name_ = has_log_output ? log_output : has_commit ? commit : "UTF-8";
  // An empty name has git write every commit as stored.
  e.verbatim_ = e.name_.empty() || same_encoding("UTF-8", e.name_);
  return e;
}

LogReencoder::LogReencoder(const LogEncoding& encoding) {
  if (encoding.verbatim()) return;
  const std::string& out = encoding.name();
  // git writes these two itself, the mark ahead of iconv's output.
  if (same_encoding(out, "UTF-16LE-BOM") || same_encoding(out, "UTF-16BE-BOM")) {
    known_ = false;
    return;
  }
  iconv_t conv = iconv_open(out.c_str(), "UTF-8");
  if (conv == kNoConv) conv = iconv_open(fallback_name(out).c_str(), "UTF-8");
  if (conv == kNoConv) return;  // git cannot convert either: every commit as stored
  conv_ = conv;
  std::string probe;
  for (char c = 1; c > 0 && c < 0x7f; ++c) probe += c;
  probe += '\x7f';
  std::string converted;
  ascii_kept_ = as_logged(probe, converted) == probe;
}

LogReencoder::~LogReencoder() {
  if (conv_) iconv_close(static_cast<iconv_t>(conv_));
}

std::string_view LogReencoder::as_logged(std::string_view object, std::string& buffer) {
  if (!conv_) return object;
  if (ascii_kept_ && std::ranges::all_of(object, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return object;
  const auto conv = static_cast<iconv_t>(conv_);
  iconv(conv, nullptr, nullptr, nullptr, nullptr);
  // git converts the text up to its first NUL, and never flushes a shift
  // state at its end.
  const std::string_view text = object.substr(0, object.find('\0'));
  buffer.assign(text.size() + 32, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  std::size_t written = 0;
  while (true) {
    char* out = buffer.data() + written;
    std::size_t out_left = buffer.size() - written;
    const std::size_t done = iconv(conv, &in, &in_left, &out, &out_left);
    written = buffer.size() - out_left;
    if (done != static_cast<std::size_t>(-1)) break;
    if (errno != E2BIG) return object;  // git keeps a commit that does not convert as stored
    buffer.resize(written + 2 * in_left + 32);
  }
  buffer.resize(written);
  return buffer;
}

}  // namespace quarrow::git
