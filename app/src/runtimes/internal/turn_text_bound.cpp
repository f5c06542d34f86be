/*
 * Limits the text kept from a CLI's turn and reports what had to be cut or left out. Streamed
 * pieces go through `append_within_bound`, whose return value is what the page still has to
 * receive, while `within_bound` cuts a finished text once. The text's own size is the only state:
 * being longer than the limit means the marker is already there.
 */
#include "runtimes/internal/turn_text_bound.hpp"

#include <memory>

#include "records/text_cut.hpp"

namespace quarrow::runtimes {

namespace {

std::string cut_marker(std::size_t limit) {
  return "\n\n[回复在 " + std::to_string(limit / (1024 * 1024)) +
         " MB 处截断：命令行接口写出的内容超过了保留的上限。]";
}

}  // namespace

std::string append_within_bound(std::string& text, std::string_view piece, std::size_t limit) {
  // Only the marker takes a text past its bound, so a longer one has been cut.
  if (text.size() > limit) return {};
  // A text that exactly reaches the limit stays whole and unmarked; the next piece that is not
  // empty brings the marker.
  if (text.size() + piece.size() <= limit) {
    text += piece;
    return std::string(piece);
  }
  // With limit 10 and 8 bytes kept, a 5-byte piece has room for 2 bytes at most.
  std::string added(piece.substr(0, records::cut_point(piece, limit - text.size())));
  added += cut_marker(limit);
  text += added;
  return added;
}

std::string within_bound(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  text.resize(records::cut_point(text, limit));
  return text + cut_marker(limit);
}

process::MessageReader turn_stream_reader(UniqueFd stdout_fd) {
  return process::MessageReader(std::make_unique<process::FdSource>(std::move(stdout_fd)),
                                process::kTurnStreamLineBytes, process::OverlongLine::Cut);
}

std::optional<std::string> skipped_lines_notice(std::string_view cli, const process::MessageReader& reader) {
  constexpr std::uint64_t kMb = 1024 * 1024;
  const std::string bound = std::to_string(process::kTurnStreamLineBytes / kMb) + " MB";
  std::string notice;
  if (reader.cut_lines() > 0)
    notice = std::string(cli) + " 写出了 " + std::to_string(reader.cut_lines()) + " 行长于 " + bound +
             " 的内容，其中的长文本已截断（每段保留 " + std::to_string(process::kCutStringBytes / kMb) +
             " MB，截断处已注明）。";
  // Both notices can apply, and then stand on separate lines. The skipped size is rounded up, so a
  // single byte over 3 MB reads as 4 MB.
  if (reader.skipped_lines() > 0)
    notice += (notice.empty() ? std::string() : std::string("\n")) + std::string(cli) + " 写出了 " +
              std::to_string(reader.skipped_lines()) + " 行长于 " + bound + " 的内容（共 " +
              std::to_string((reader.skipped_bytes() + kMb - 1) / kMb) + " MB），已跳过。";
  if (notice.empty()) return std::nullopt;
  return notice;
}

}  // namespace quarrow::runtimes
