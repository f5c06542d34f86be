/*
 * Keeps the long texts of a streaming message as rows of message_stream_pieces and edits them
 * there, so that a small change rewrites few bytes. A write that has the whole value goes through
 * write_streamed, which finds the part shared with the stored value and leaves the rest to
 * splice_streamed; a write that knows its offset can call splice_streamed itself. The first splice
 * copies what it keeps of the row's own text into pieces, and later ones work on the pieces alone,
 * whose starts and units follow on from each other without a gap. Offsets are checked before
 * anything is written.
 */
#include "storage/internal/streamed_texts.hpp"

#include <algorithm>
#include <cstring>

#include "chat/cli_text.hpp"

namespace quarrow::storage {

namespace {

// A piece is at most this long, so a cut inside one rewrites little of it.
constexpr std::size_t kPieceBytes = 16 * 1024;

// Each field's column, and the column as it is read.
struct FieldColumn {
  // `name` goes into writes and into the pieces' field column; `read` is the expression that joins
  // the pieces, for selects from chat_messages.
  std::string_view name;
  std::string_view read;
};
// Indexed by the enum's value: reordering StreamedField without this list would send one field's
// writes to another's column.
constexpr FieldColumn kColumns[] = {
    {"raw_content", kStreamedRawContent}, {"content", kStreamedContent}, {"blocks_json", kStreamedBlocks}};

std::string field_name(StreamedField field) { return std::string(kColumns[static_cast<int>(field)].name); }
std::string_view streamed_sql(StreamedField field) { return kColumns[static_cast<int>(field)].read; }

bool counts_bytes(StreamedField field) { return field == StreamedField::blocks_json; }

// A UTF-8 continuation byte has the form 10xxxxxx, so a cut before any other byte splits nothing.
// The end of the text counts too, which makes the whole text a valid prefix.
bool starts_character(std::string_view text, std::size_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// An "é" and an emoji are 2 + 4 = 6 bytes but 1 + 2 = 3 UTF-16 units.
std::uint64_t units_of(StreamedField field, std::string_view text) {
  return counts_bytes(field) ? text.size() : chat::utf16_length(text);
}

// The bytes of the first `units` UTF-16 units of UTF-8 `text`, or nothing
// when the text is shorter or the count ends inside a character.
std::optional<std::size_t> utf16_prefix_bytes(std::string_view text, std::uint64_t units) {
  std::size_t at = 0;
  std::uint64_t counted = 0;
  while (counted < units) {
    // Runs of ASCII, eight bytes at a time: a long reply is mostly that.
    std::uint64_t word = 0;
    // Needs eight units still to count, or the step of eight could run past the offset asked for.
    // A byte with its high bit set sends the word to the slower path below.
    if (units - counted >= 8 && text.size() - at >= 8) {
      std::memcpy(&word, text.data() + at, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        at += 8;
        counted += 8;
        continue;
      }
    }
    if (at >= text.size()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte tells the length. Only four-byte characters lie outside the basic plane and
    // take a surrogate pair, hence two units.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    counted += length == 4 ? 2 : 1;
    at += length;
  }
  // For "a" and an emoji, 3 units give 5 bytes; 2 units give nothing, since the count goes from 1
  // to 3 and the cut would fall inside the pair.
  if (counted != units || at > text.size()) return std::nullopt;
  return at;
}

std::optional<std::size_t> prefix_bytes(StreamedField field, std::string_view text, std::uint64_t units) {
  if (!counts_bytes(field)) return utf16_prefix_bytes(text, units);
  // The length is compared first because starts_character also says yes past the end.
  if (units > text.size() || !starts_character(text, static_cast<std::size_t>(units))) return std::nullopt;
  return static_cast<std::size_t>(units);
}

[[noreturn]] void refuse(StreamedField field, std::uint64_t from) {
  const char* what = field == StreamedField::raw_content ? "raw text"
                     : field == StreamedField::content   ? "text"
                                                         : "blocks";
  fail_store(std::string("The stored ") + what + " holds fewer than " + std::to_string(from) +
             " units of text; send the whole text.");
}

// `text` as pieces from `start` on; an empty text adds one empty piece when `keep_empty`.
void insert_pieces(sqlite3* db, std::string_view message_id, StreamedField field, std::uint64_t start,
                   std::string_view text, bool keep_empty) {
  // An empty piece still marks the field as having pieces; with none, it would read as the row's
  // own, older text.
  if (text.empty() && !keep_empty) return;
  Statement insert(db,
                   "INSERT INTO message_stream_pieces (message_id, field, start, units, piece) "
                   "VALUES (?1, ?2, ?3, ?4, ?5)");
  const std::string name = field_name(field);
  std::size_t at = 0;
  do {
    // 40000 ASCII bytes become pieces of 16384, 16384 and 7232, starting at 0, 16384 and 32768. A
    // cut inside a character moves back to its first byte.
    std::size_t end = std::min(text.size(), at + kPieceBytes);
    while (end > at + 1 && !starts_character(text, end)) --end;
    const std::string_view piece = text.substr(at, end - at);
    const std::uint64_t units = units_of(field, piece);
    // SQLite takes new bindings only on a statement that has been reset, and one statement serves
    // the whole loop.
    insert.reset();
    insert.bind(1, message_id).bind(2, name).bind_count(3, start).bind_count(4, units).bind(5, piece);
    insert.run();
    start += units;
    at = end;
  } while (at < text.size());
}

// The bytes `value` shares with the start of `stored`, never ending inside a character.
SharedStart shared_bytes(std::string_view stored, std::string_view value) {
  // Compares eight bytes at a time, then singly, then backs out of a split character: "é" (C3 A9)
  // and "è" (C3 A8) share one byte, which goes back to 0. The units are left 0 for write_streamed
  // to fill in.
  const std::size_t limit = std::min(stored.size(), value.size());
  std::size_t at = 0;
  while (at + 8 <= limit && std::memcmp(stored.data() + at, value.data() + at, 8) == 0) at += 8;
  while (at < limit && stored[at] == value[at]) ++at;
  while (at > 0 && !starts_character(value, at)) --at;
  return {0, at};
}

// Where the field's pieces end, in its units; none when it has none.
std::optional<std::uint64_t> pieces_end(sqlite3* db, std::string_view message_id, StreamedField field) {
  // Pieces leave no gaps, so the last one's end is the length of the whole field and no text has
  // to be read.
  Statement last(db,
                 "SELECT start + units FROM message_stream_pieces WHERE message_id = ?1 AND field = ?2 "
                 "ORDER BY start DESC LIMIT 1");
  last.bind(1, message_id).bind(2, field_name(field));
  if (!last.step()) return std::nullopt;
  return last.count(0);
}

}  // namespace

// With parameters 4 and 3 this gives "CASE WHEN ?4 = ?3 THEN x'' ELSE ?4 END". A NULL raw text
// equals nothing and is stored as NULL.
std::string raw_content_written(int raw_parameter, int content_parameter) {
  const std::string raw = "?" + std::to_string(raw_parameter);
  return "CASE WHEN " + raw + " = ?" + std::to_string(content_parameter) + " THEN x'' ELSE " + raw + " END";
}

// Not a pure question: when it can start the sharing, it sets raw_content to the empty blob.
// Pieces of any field, the blocks included, keep it from starting; a missing row answers false.
bool raw_follows_text(sqlite3* db, std::string_view message_id) {
  Statement state(
      db,
      "SELECT typeof(raw_content) = 'blob', COALESCE(raw_content, '') = content AND NOT EXISTS "
      "(SELECT 1 FROM message_stream_pieces WHERE message_id = ?1) FROM chat_messages WHERE id = ?1");
  state.bind(1, message_id);
  if (!state.step()) return false;
  if (state.flag(0)) return true;
  if (!state.flag(1)) return false;
  state.reset();
  Statement follow(db, "UPDATE chat_messages SET raw_content = x'' WHERE id = ?1");
  follow.bind(1, message_id);
  follow.run();
  return true;
}

// Copies the text's pieces under the raw text's name, then the row's own text, which is what a
// later splice starts from if there are no pieces. That also replaces the blob, so a second call
// does nothing.
void raw_text_own(sqlite3* db, std::string_view message_id) {
  Statement state(db, "SELECT typeof(raw_content) = 'blob' FROM chat_messages WHERE id = ?1");
  state.bind(1, message_id);
  if (!state.step() || !state.flag(0)) return;
  state.reset();
  Statement copy(
      db,
      "INSERT INTO message_stream_pieces (message_id, field, start, units, piece) SELECT message_id, "
      "'raw_content', start, units, piece FROM message_stream_pieces WHERE message_id = ?1 AND "
      "field = 'content'");
  copy.bind(1, message_id);
  copy.run();
  Statement own(db, "UPDATE chat_messages SET raw_content = content WHERE id = ?1");
  own.bind(1, message_id);
  own.run();
}

StreamedRow find_streamed_row(sqlite3* db, std::string_view message_id, std::string_view terminal_tab_id) {
  Statement find(db, "SELECT is_streaming FROM chat_messages WHERE id = ?1 AND terminal_tab_id = ?2");
  find.bind(1, message_id).bind(2, terminal_tab_id);
  StreamedRow row;
  if ((row.found = find.step())) row.streaming = find.flag(0);
  return row;
}

// With pieces of 0-10, 10-25 and 25-30, a splice from 12 shortens the second to 2 units, deletes
// the third and adds `append` at 12. A splice from the end, 30, only inserts.
void splice_streamed(sqlite3* db, std::string_view message_id, StreamedField field, std::uint64_t from,
                     std::string_view append) {
  const std::string name = field_name(field);
  const std::optional<std::uint64_t> end = pieces_end(db, message_id, field);
  if (!end) {
    // The first piece: what the row held before it, as far as it is kept.
    if (from > 0) {
      std::string base;
      {
        // Copied out in its own scope, as the view ends with the statement. From 0 nothing is
        // kept, so the row is not read at all.
        Statement row(db, "SELECT " + std::string(streamed_sql(field)) + " FROM chat_messages WHERE id = ?1");
        row.bind(1, message_id);
        if (row.step() && !row.is_null(0)) base.assign(row.text_view(0));
      }
      const auto kept = prefix_bytes(field, base, from);
      if (!kept) refuse(field, from);
      insert_pieces(db, message_id, field, 0, std::string_view(base).substr(0, *kept), false);
    }
    // `append` starts its own piece even after a short base, and from 0 it is stored even when
    // empty.
    insert_pieces(db, message_id, field, from, append, from == 0);
    return;
  }
  if (from > *end) refuse(field, from);
  if (from < *end) {
    // The piece the cut falls in keeps what comes before it; the pieces after it go.
    std::uint64_t start = 0;
    std::string piece;
    {
      Statement at(db,
                   "SELECT start, piece FROM message_stream_pieces WHERE message_id = ?1 AND field = ?2 "
                   "AND start <= ?3 ORDER BY start DESC LIMIT 1");
      at.bind(1, message_id).bind(2, name).bind_count(3, from);
      if (!at.step()) refuse(field, from);
      start = at.count(0);
      piece.assign(at.text_view(1));
    }
    // When the cut falls exactly on a piece's start, nothing of that piece is kept and the delete
    // below takes it.
    if (start < from) {
      const auto kept = prefix_bytes(field, piece, from - start);
      if (!kept) refuse(field, from);
      Statement cut(db,
                    "UPDATE message_stream_pieces SET units = ?1, piece = ?2 "
                    "WHERE message_id = ?3 AND field = ?4 AND start = ?5");
      cut.bind_count(1, from - start).bind(2, std::string_view(piece).substr(0, *kept));
      cut.bind(3, message_id).bind(4, name).bind_count(5, start);
      cut.run();
    }
    // The cut piece starts before `from`, so this leaves it; one starting at `from` goes whole.
    Statement later(db,
                    "DELETE FROM message_stream_pieces WHERE message_id = ?1 AND field = ?2 AND start >= ?3");
    later.bind(1, message_id).bind(2, name).bind_count(3, from);
    later.run();
  }
  insert_pieces(db, message_id, field, from, append, from == 0);
}

// The same cut on a text in memory, without touching the pieces.
std::string spliced(StreamedField field, std::string_view text, std::uint64_t from, std::string_view append) {
  const auto kept = prefix_bytes(field, text, from);
  if (!kept) refuse(field, from);
  std::string out;
  out.reserve(*kept + append.size());
  return out.append(text.substr(0, *kept)).append(append);
}

SharedStart write_streamed(sqlite3* db, std::string_view message_id, StreamedField field,
                           std::optional<std::string_view> value) {
  const std::string name = field_name(field);
  if (!value) {
    // The IS NOT NULL test spares rewriting a row that is already NULL. The pieces have to go as
    // well, or the field would still read as them.
    Statement clear(
        db, "UPDATE chat_messages SET " + name + " = NULL WHERE id = ?1 AND " + name + " IS NOT NULL");
    clear.bind(1, message_id);
    clear.run();
    drop_stream_pieces(db, message_id, field);
    return {};
  }
  std::optional<std::string> stored;
  {
    Statement read(db, "SELECT " + std::string(streamed_sql(field)) + " FROM chat_messages WHERE id = ?1");
    read.bind(1, message_id);
    if (read.step() && !read.is_null(0)) stored.emplace(read.text_view(0));
  }
  if (!stored) {
    splice_streamed(db, message_id, field, 0, *value);
    return {};
  }
  // The shared part's units are the stored text's less those of what follows
  // it: a long reply is counted once, by its pieces.
  SharedStart shared = shared_bytes(*stored, *value);
  const std::string_view rest = std::string_view(*stored).substr(shared.bytes);
  const std::optional<std::uint64_t> end = pieces_end(db, message_id, field);
  // If the pieces end at 100 and the stored text has 4 units after the shared part, the shared
  // part is 96 units.
  shared.units = (end ? *end : units_of(field, *stored)) - units_of(field, rest);
  // Equal values write nothing. A value that is only a shorter start of the stored one still
  // splices, with an empty `append`, to cut the tail.
  if (shared.bytes != stored->size() || shared.bytes != value->size())
    splice_streamed(db, message_id, field, shared.units, value->substr(shared.bytes));
  return shared;
}

void drop_stream_pieces(sqlite3* db, std::string_view message_id) {
  Statement drop(db, "DELETE FROM message_stream_pieces WHERE message_id = ?1");
  drop.bind(1, message_id);
  drop.run();
}

void drop_stream_pieces(sqlite3* db, std::string_view message_id, StreamedField field) {
  Statement drop(db, "DELETE FROM message_stream_pieces WHERE message_id = ?1 AND field = ?2");
  drop.bind(1, message_id).bind(2, field_name(field));
  drop.run();
}

// Finds the messages through chat_messages, so it has to run while the tab's messages are still
// there.
void drop_stream_pieces_of_tab(sqlite3* db, std::string_view terminal_tab_id) {
  Statement drop(db,
                 "DELETE FROM message_stream_pieces WHERE message_id IN "
                 "(SELECT id FROM chat_messages WHERE terminal_tab_id = ?1)");
  drop.bind(1, terminal_tab_id);
  drop.run();
}

}  // namespace quarrow::storage
