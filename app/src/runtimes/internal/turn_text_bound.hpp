#pragma once
// The bound on the text one turn keeps and streams: a CLI that writes
// without end fills neither memory nor the page. Up to the bound the text is
// kept whole; past it, cut where a line ends near the bound (else at a
// character), a marker says it was cut, and nothing more is added.
// And the report of stream lines too long to be read.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "process/jsonrpc.hpp"

namespace quarrow::runtimes {

inline constexpr std::size_t kTurnTextBytes = std::size_t{2} * 1024 * 1024;

// Appends `piece` to `text` within `limit`; gives what was added (the part
// that fits, and the marker once when the bound is reached), empty once the
// text has been cut.
std::string append_within_bound(std::string& text, std::string_view piece,
                                std::size_t limit = kTurnTextBytes);

// `text` itself when within `limit`, else its start and the marker.
std::string within_bound(std::string text, std::size_t limit = kTurnTextBytes);

// The turn stream's reader of a CLI: a line past kTurnStreamLineBytes is
// read with its long strings cut (so a tool's 17 MB input still shows its
// card), or skipped when even that does not fit.
process::MessageReader turn_stream_reader(UniqueFd stdout_fd);

// That the reader cut the long texts of N lines, and that it skipped M
// lines (their size), when it did either.
std::optional<std::string> skipped_lines_notice(std::string_view cli, const process::MessageReader& reader);

}  // namespace quarrow::runtimes
