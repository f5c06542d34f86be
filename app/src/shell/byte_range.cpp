/*
 * Turns the text of a Range header and a file size into a first byte and a length, into "whole
 * file", or into "unsatisfiable". Forms it does not honour fall back to the whole file instead of
 * failing.
 */
#include "shell/byte_range.hpp"

#include <algorithm>
#include <charconv>

namespace quarrow::shell {

namespace {

std::optional<std::uint64_t> number(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  // from_chars reports overflow through ec and stops at the first non-digit, so both the error and
  // the end position are checked.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

RangeAsked parse_byte_range(std::optional<std::string_view> header, std::uint64_t size) {
  if (!header) return {};
  std::string_view spec = *header;
  constexpr std::string_view unit = "bytes=";
  if (spec.substr(0, unit.size()) != unit) return {};
  spec.remove_prefix(unit.size());
  if (spec.find(',') != std::string_view::npos) return {};
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return {};
  const auto first = number(spec.substr(0, dash));
  const auto last = number(spec.substr(dash + 1));
  if (!first) {
    if (!last) return {};
    if (*last == 0 || size == 0) return {{}, true};
    // A suffix counts from the end: "bytes=-200" of 1000 bytes starts at 800 with length 200. One
    // longer than the file is cut to the whole file, which keeps the subtraction from wrapping.
    const std::uint64_t length = std::min(*last, size);
    return {ByteRange{size - length, length}, false};
  }
  if (last && *last < *first) return {};
  if (*first >= size) return {{}, true};
  // This runs only with size above 0, as the check before it returns for an empty file, so size -
  // 1 cannot wrap. LAST is inclusive: "bytes=500-2000" of 1000 bytes ends at 999, length 500.
  const std::uint64_t end = last ? std::min(*last, size - 1) : size - 1;
  return {ByteRange{*first, end - *first + 1}, false};
}

}  // namespace quarrow::shell
