/*
 * Turns an image source, which is a data URL, a web address or a file path, into a media type,
 * base64 data and a URL. Loading is the centre: describing a path supplies its input, the check
 * loads a file to compare its first bytes with its type, and the prompt builder loads each source
 * into a JSON block. Web addresses are passed on without being fetched, with type and data left
 * empty, and callers that need the bytes must test for that.
 */
#include "chat/image_attachments.hpp"

#include <array>

#include "platform/ascii_text.hpp"
#include "platform/atomic_file.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::chat {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // For "/" alone the result is empty, since the loop above keeps the last remaining slash; "a/b/"
  // gives "b".
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string in_grave_accents(std::string_view text) { return "`" + std::string(text) + "`"; }

}  // namespace

std::optional<std::string> image_mime_type(std::string_view path) {
  std::string_view name = last_component(path);
  auto dot = name.rfind('.');
  // A dot in first place marks a hidden file, not an extension, so ".png" has no type while
  // "photo.PNG" has one.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"apng", "image/apng"}, {"avif", "image/avif"}, {"bmp", "image/bmp"},     {"gif", "image/gif"},
      {"heic", "image/heic"}, {"heif", "image/heif"}, {"ico", "image/x-icon"},  {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"}, {"png", "image/png"},   {"svg", "image/svg+xml"}, {"tif", "image/tiff"},
      {"tiff", "image/tiff"}, {"webp", "image/webp"}};
  std::string ext = ascii_lower(name.substr(dot + 1));
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return std::string(type);
  }
  return std::nullopt;
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                      (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                      static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  // One or two bytes are left over, filled up with zero bits and padded to four characters: "M"
  // becomes "TQ==" and "Ma" becomes "TWE=".
  if (rest > 0) {
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Expected<std::string> base64_decode(std::string_view text) {
  // The reverse table is built once, at the first call; -1 marks bytes outside the alphabet.
  static const std::array<int, 256> kValues = [] {
    std::array<int, 256> t{};
    t.fill(-1);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
      t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
    return t;
  }();
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (char ch : text) {
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\f' || ch == '\r') continue;
    // Decoding ends at the first "=", and whatever follows is not looked at. Padding is not
    // required either: "TQ" and "TQ==" both give "M".
    if (ch == '=') break;
    int v = kValues[static_cast<unsigned char>(ch)];
    if (v < 0) return Error{"Invalid base64 data."};
    // Old bits fall off the top of the unsigned value without harm, because at most 12 of the low
    // bits are still wanted.
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      // A byte goes out as soon as 8 bits are there. For "TQ" the 12 bits yield one byte, and the
      // 4 left at the end are dropped.
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

Expected<ImageDataUrl> parse_image_data_url(std::string_view url) {
  auto comma = url.find(',');
  if (comma == std::string_view::npos) return Error{"Invalid image data URL."};
  std::string_view header = url.substr(0, comma);
  if (!starts_with(header, "data:") || header.find(";base64") == std::string_view::npos) {
    return Error{"Only base64 image data URLs are supported."};
  }
  std::string_view rest = header;
  while (starts_with(rest, "data:")) rest.remove_prefix(5);
  // Further parameters are dropped: "data:image/png;name=a;base64,TQ==" gives the type
  // "image/png". The header is known to hold a semicolon by now.
  std::string media_type = records::trim_unicode_whitespace(rest.substr(0, rest.find(';')));
  if (!starts_with(media_type, "image/")) return Error{"Only image data URLs are supported."};
  // The data is only trimmed and tested for being empty; it is not decoded here, so bad characters
  // in it go unnoticed.
  std::string data = records::trim_unicode_whitespace(url.substr(comma + 1));
  if (data.empty()) return Error{"Image data URL is empty."};
  return ImageDataUrl{std::move(media_type), std::move(data)};
}

ApiChatAttachment describe_image_attachment(const std::string& path) {
  ApiChatAttachment out;
  out.kind = "image";
  std::string_view name = last_component(path);
  // Where the path ends in no usable name, the whole path stands in, so the file name is empty
  // only for an empty path.
  out.file_name = name.empty() || name == "/" || name == "." || name == ".." ? path : std::string(name);
  out.source = path;
  out.media_type = image_mime_type(path);
  return out;
}

Expected<LoadedImage> load_image_attachment(const ApiChatAttachment& attachment) {
  // An address may come with blanks around it; a file's name is its own,
  // blanks included.
  const std::string_view bare = records::trim_unicode_whitespace_view(attachment.source);
  if (bare.empty()) return Error{"Image attachment source is empty."};
  const bool address =
      starts_with(bare, "data:") || starts_with(bare, "http://") || starts_with(bare, "https://");
  // Blanks are cut from an address only; a file called " a.png" is opened under just that name.
  const std::string source = address ? std::string(bare) : attachment.source;
  if (starts_with(source, "data:")) {
    auto parsed = parse_image_data_url(source);
    if (!parsed) return std::move(parsed).take_error();
    // The URL is put together again from the parsed parts, which drops extra parameters. It must
    // be built before the parts are moved out below.
    std::string url = "data:" + parsed->media_type + ";base64," + parsed->data;
    return LoadedImage{std::move(parsed->media_type), std::move(parsed->data), std::move(url)};
  }
  if (starts_with(source, "http://") || starts_with(source, "https://")) return LoadedImage{"", "", source};
  auto bytes = read_file_bytes(source);
  if (!bytes) {
    return Error{"Failed to read image attachment " + in_grave_accents(source) + ": " + bytes.error()};
  }
  std::optional<std::string> media_type;
  // A stated type wins if it is an image type; otherwise the extension of the file name decides,
  // then that of the source. The content is not consulted.
  if (attachment.media_type && starts_with(*attachment.media_type, "image/"))
    media_type = attachment.media_type;
  if (!media_type) media_type = image_mime_type(attachment.file_name);
  if (!media_type) media_type = image_mime_type(source);
  if (!media_type) {
    return Error{"Could not determine media type for " + in_grave_accents(attachment.file_name) + "."};
  }
  std::string data = base64_encode(*bytes);
  std::string url = "data:" + *media_type + ";base64," + data;
  return LoadedImage{std::move(*media_type), std::move(data), std::move(url)};
}

namespace {

// The first bytes of the types that have fixed ones; the others are taken by their name.
bool starts_as(std::string_view media_type, std::string_view bytes) {
  // Input shorter than the expected head compares unequal, so an empty file fails for the types
  // tested this way.
  const auto begins = [&](std::string_view head) { return bytes.substr(0, head.size()) == head; };
  if (media_type == "image/png" || media_type == "image/apng") return begins("\x89PNG\r\n\x1a\n");
  if (media_type == "image/jpeg") return begins("\xff\xd8\xff");
  if (media_type == "image/gif") return begins("GIF87a") || begins("GIF89a");
  if (media_type == "image/webp") return begins("RIFF") && bytes.substr(8, 4) == "WEBP";
  if (media_type == "image/bmp") return begins("BM");
  // Types without a test above, such as SVG or AVIF, pass on their extension alone.
  return true;
}

}  // namespace

Status check_image_attachment(const std::string& source) {
  const std::string_view bare = records::trim_unicode_whitespace_view(source);
  if (starts_with(bare, "data:")) {
    // For a data URL only its form is checked, not whether the payload decodes or matches the
    // type.
    auto parsed = parse_image_data_url(bare);
    if (!parsed) return Error{parsed.error()};
    return {};
  }
  if (starts_with(bare, "http://") || starts_with(bare, "https://")) return {};
  const ApiChatAttachment attachment = describe_image_attachment(source);
  auto loaded = load_image_attachment(attachment);
  if (!loaded) return Error{loaded.error()};
  // Loading hands the file back only as base64, so it is decoded again to see its first bytes.
  auto bytes = base64_decode(loaded->data);
  if (!bytes || !starts_as(loaded->media_type, *bytes))
    return Error{"Image attachment " + in_grave_accents(source) + " is not a " + loaded->media_type +
                 " image."};
  return {};
}

Expected<std::vector<records::Json>> build_acp_prompt_content(const std::string& prompt,
                                                              const std::vector<std::string>& image_sources) {
  std::vector<records::Json> content;
  // The trimming serves only the test: a prompt of blanks adds no text block, any other goes in
  // unchanged, ahead of the images.
  if (!records::trim_unicode_whitespace(prompt).empty()) {
    content.push_back(records::Json{{"type", "text"}, {"text", prompt}});
  }
  for (const auto& source : image_sources) {
    ApiChatAttachment attachment = describe_image_attachment(source);
    auto loaded = load_image_attachment(attachment);
    // The first image that cannot be loaded fails the whole prompt; the blocks gathered so far are
    // discarded.
    if (!loaded) return std::move(loaded).take_error();
    // A web address arrives here with both parts empty, and an empty file with empty data, so both
    // are refused.
    if (loaded->media_type.empty() || loaded->data.empty()) {
      return Error{"Gemini ACP requires local/base64 image data for " +
                   in_grave_accents(attachment.file_name) + "."};
    }
    content.push_back(
        records::Json{{"type", "image"}, {"mimeType", loaded->media_type}, {"data", loaded->data}});
  }
  return content;
}

}  // namespace quarrow::chat
