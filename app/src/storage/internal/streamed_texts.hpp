#pragma once
// A streaming message's long columns (raw_content, content, blocks_json) kept
// as the pieces its progress writes added, so that a write costs what changed
// and not the length of the reply: SQLite writes a row whole, with every page
// of its long texts, whenever any of it changes. While a message streams,
// each such column reads as its pieces in order when it has any, else as the
// row's own value; whatever ends the stream (a finalise, the close at start)
// writes the row whole and drops the pieces. Only streaming rows have pieces.
// On a connection the caller holds, inside its write transaction; failures
// throw StoreFailure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/internal/sql.hpp"

namespace quarrow::storage {

// The column as a statement over chat_messages (not aliased) selects it.
// The ordered subquery gives group_concat its pieces in order: SQLite does
// not flatten an ordered subquery into an aggregate.
#define QUARROW_STREAMED_COLUMN(name)                                                                 \
  "(CASE WHEN chat_messages.is_streaming THEN COALESCE((SELECT group_concat(piece, '') FROM (SELECT " \
  "piece FROM message_stream_pieces WHERE message_id = chat_messages.id AND field = '" name           \
  "' ORDER BY start)), chat_messages." name ") ELSE chat_messages." name " END)"

// A finished row whose raw text is its text keeps it once: raw_content holds
// an empty blob in its place (the store never wrote a blob there, so older
// rows read as they were written).
inline constexpr std::string_view kStreamedRawContent =
    "(CASE WHEN typeof(chat_messages.raw_content) = 'blob' THEN " QUARROW_STREAMED_COLUMN(
        "content") " ELSE " QUARROW_STREAMED_COLUMN("raw_content") " END)";
inline constexpr std::string_view kStreamedContent = QUARROW_STREAMED_COLUMN("content");
inline constexpr std::string_view kStreamedBlocks = QUARROW_STREAMED_COLUMN("blocks_json");
#undef QUARROW_STREAMED_COLUMN

// What a write of a row that no longer streams sets raw_content to, from its
// raw text's and its text's parameters: the text once when they are equal.
std::string raw_content_written(int raw_parameter, int content_parameter);

// While each change of a streaming message's raw text is its text's change,
// the raw text is kept as the text (the same empty blob, no pieces of its
// own). Whether it is, starting that when neither has pieces yet and both
// read the same.
bool raw_follows_text(sqlite3* db, std::string_view message_id);
// The first change that differs gives the raw text its own copy of the text
// so far, to be spliced as before; a raw text already its own stays.
void raw_text_own(sqlite3* db, std::string_view message_id);

// The texts are measured in UTF-16 units, as the page counts them; the
// blocks' JSON in bytes.
enum class StreamedField { raw_content, content, blocks_json };  // the order of its columns in the .cpp

// Whether the message is stored in that tab, and streaming.
struct StreamedRow {
  bool found = false;
  bool streaming = false;
};
StreamedRow find_streamed_row(sqlite3* db, std::string_view message_id, std::string_view terminal_tab_id);

// The field of a streaming message cut after `from` and followed by
// `append`. Fails, changing nothing, when `from` is past its end or inside a
// character ("...; send the whole text.").
void splice_streamed(sqlite3* db, std::string_view message_id, StreamedField field, std::uint64_t from,
                     std::string_view append);

// `text` cut after `from` of the field's units and followed by `append`;
// fails as splice_streamed does.
std::string spliced(StreamedField field, std::string_view text, std::uint64_t from, std::string_view append);

// What a value shares with the start of the stored one, in the field's units
// and in bytes, never ending inside a character.
struct SharedStart {
  std::uint64_t units = 0;
  std::size_t bytes = 0;
};

// The field of a streaming message set to `value` (none: NULL), writing only
// what follows the part it shares with the stored value, which is read
// whole: the write is what changed. Answers that shared part.
SharedStart write_streamed(sqlite3* db, std::string_view message_id, StreamedField field,
                           std::optional<std::string_view> value);

// The message's pieces go: its row holds its whole texts again (or it is gone).
void drop_stream_pieces(sqlite3* db, std::string_view message_id);
void drop_stream_pieces(sqlite3* db, std::string_view message_id, StreamedField field);
void drop_stream_pieces_of_tab(sqlite3* db, std::string_view terminal_tab_id);

}  // namespace quarrow::storage
