#pragma once
// What the three CLI log readers share: the lines of a log file parsed one by
// one, value helpers over the parsed JSON, the session summary, the path
// comparison, the folder walk and the clock. For history's own files only.

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "history/internal/file_read_ahead.hpp"
#include "history/usage_records.hpp"
#include "platform/file_kind.hpp"
#include "platform/unique_fd.hpp"

namespace quarrow::history {

using JsonElement = simdjson::dom::element;
using JsonObject = simdjson::dom::object;

// Lines longer than this (without the line end) are skipped unparsed.
inline constexpr std::size_t kMaxLogLineBytes = 512000;
// A log kept as one JSON document larger than this is skipped unread.
inline constexpr std::size_t kMaxLogDocumentBytes = std::size_t{64} << 20;

// Parses one JSON value of a CLI's log into `out`. `padded`: the text is
// followed by simdjson's padding. A value whose only fault is an escaped
// UTF-16 half without its partner reads with U+FFFD for the half, as every
// reader of outside JSON does; the value lives in the parser.
bool parse_log_json(simdjson::dom::parser& parser, std::string_view text, bool padded, JsonElement& out);

// The whole of a log document, in room simdjson parses in place; nothing when
// it is no regular file, cannot be read or is larger than the bound.
std::optional<simdjson::padded_string> load_log_document(const std::string& path);

// What a reader wants done with a line before it is parsed: parse it, skip it
// (no parse could change the reader's result), or defer it. A deferred line's
// only possible effect is to raise the reader's floor (see for_each) to `key`.
struct LineVerdict {
  enum Kind { parse, skip, defer } kind = parse;
  std::int64_t key = 0;
};

// Tells the lines that hold one of a few words, or a \u escape (which could
// spell any of them). At most eight words, each containing `anchor`; the texts
// must outlive the screen.
class WordScreen {
 public:
  WordScreen(char anchor, std::initializer_list<std::string_view> words);
  bool mentioned_in(std::string_view line) const;

 private:
  struct Word {
    std::string_view text;
    std::size_t lead;  // where the anchor first stands
  };
  char anchor_;
  Word words_[8];
  std::size_t count_ = 0;
  bool next_byte_[256] = {};     // a byte that follows the anchor in some word
  bool ends_at_anchor_ = false;  // some word has nothing after its anchor
};

// The JSON text whose opening quote stands at `at` when it holds no escape
// (its bytes are then the text), and `at` moved past its closing quote.
// Nothing at anything else, with `at` left anywhere.
std::optional<std::string_view> plain_json_text(std::string_view line, std::size_t& at);

// The text of the first top-level member named `key` of a line that holds one
// JSON object, told from the line's first members alone: nothing when the
// members before it are not all plain (a key or text with an escape, an
// object or array) or its value is no plain text. What a parse of a valid
// line would give there; the line's validity is not checked.
std::optional<std::string_view> leading_text_member(std::string_view line, std::string_view key);

// Reads a JSON-lines file line by line and parses each line on its own. A line
// ends at LF (a CR before it is dropped); a last line without LF still counts.
// Lines that are too long, not UTF-8 or not JSON are skipped. A read error
// ends the file, and so does the size it had when it was opened: a log that
// a CLI keeps appending to is read to there, never after its growing end. One reader serves many files one
// after the other.
class JsonLines {
 public:
  // for_each without a screen or without a floor.
  struct NoScreen {};
  struct NoFloor {};

  // Without `read_ahead_ring`, read_ahead opens nothing ahead.
  explicit JsonLines(bool read_ahead_ring = true);
  // The files that are opened next, in that order (null entries passed
  // over; at most FileReadAhead::kFiles): they are opened and their first
  // part read all at once.
  void read_ahead(std::span<const std::string* const> paths) { ahead_.start(paths); }
  // Opens the file read-only; false when it cannot be opened or is no
  // regular file (a FIFO is never waited on).
  bool open(const std::string& path);
  // Calls `each(value)` (true to go on) for every parsed line until it
  // returns false or the file ends. The value lives only during the call.
  // With a screen (a LineVerdict for a line), only the lines it lets through
  // are parsed; with a floor too (an integer), deferred lines are parsed
  // later, highest key first, while their key is above `floor()`, and handed
  // to `each` too. Inline, so that the calls for every line are not made
  // through pointers.
  template <class Each, class Screen = NoScreen, class Floor = NoFloor>
  void for_each(Each&& each, Screen&& screen = {}, Floor&& floor = {});
  // The text of the line `each` is called for; valid during that call.
  std::string_view line() const { return line_; }
  // The size of the file last opened: what was read when it was read to its
  // end, else taken now (the file stays open until the next open). Nothing
  // when it cannot be read.
  std::optional<std::uint64_t> file_size() const;
  // Closes the file and gives back room grown for long lines, so a reader
  // kept between listings holds little.
  void rest();

 private:
  struct Deferred {
    std::int64_t key;
    std::size_t start, length;
  };
  bool next_line(std::string_view& line);
  // Parses `line` (in the buffer) into `value`; false when it is no JSON.
  bool parse(std::string_view line, JsonElement& value);
  void make_room();
  // The open file's size now; the largest size when it cannot be taken.
  std::uint64_t size_now() const;

  UniqueFd fd_;
  // Grows toward the whole budget only while a line needs the room, unfilled:
  // only bytes read are looked at, and most logs hold short lines.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool eof_ = true;
  bool skipping_ = false;
  // Bytes read from the file, and whether its end was reached without error.
  std::uint64_t read_bytes_ = 0;
  bool read_whole_ = false;
  std::uint64_t stop_at_ = 0;  // the file's size when it was opened
  std::vector<Deferred> deferred_;
  // Hands the deferred lines on before the buffer moves (set by for_each).
  void (*settle_)(void*) = nullptr;
  void* settle_with_ = nullptr;
  std::string_view line_;
  simdjson::dom::parser parser_;
  FileReadAhead ahead_;
};

template <class Each, class Screen, class Floor>
void JsonLines::for_each(Each&& each, Screen&& screen, Floor&& floor) {
  constexpr bool screened = !std::is_same_v<std::decay_t<Screen>, NoScreen>;
  constexpr bool deferring = screened && !std::is_same_v<std::decay_t<Floor>, NoFloor>;
  deferred_.clear();
  bool going = true;
  auto settle = [&] {
    if constexpr (deferring) {
      if (deferred_.empty()) return;
      std::sort(deferred_.begin(), deferred_.end(),
                [](const Deferred& a, const Deferred& b) { return a.key > b.key; });
      for (const Deferred& d : deferred_) {
        if (d.key <= floor()) break;
        JsonElement value;
        line_ = std::string_view(buffer_.get() + d.start, d.length);
        if (parse(line_, value)) each(value);
      }
      deferred_.clear();
    }
  };
  if constexpr (deferring) {
    settle_ = [](void* with) { (*static_cast<decltype(settle)*>(with))(); };
    settle_with_ = &settle;
  }
  std::string_view line;
  while (going && next_line(line)) {
    if constexpr (screened) {
      const LineVerdict verdict = screen(line);
      if (verdict.kind == LineVerdict::skip) continue;
      if (deferring && verdict.kind == LineVerdict::defer) {
        deferred_.push_back(
            {verdict.key, static_cast<std::size_t>(line.data() - buffer_.get()), line.size()});
        continue;
      }
    }
    JsonElement value;
    line_ = line;
    if (parse(line, value)) going = each(value);
  }
  settle();
  settle_ = nullptr;
  settle_with_ = nullptr;
  line_ = {};
}

// Line readers for one listing, one per worker, taken from those earlier
// listings gave back: their buffers and parsers are made once rather than for
// every listing. Each rests when given back.
class LentJsonLines {
 public:
  explicit LentJsonLines(std::size_t count);
  ~LentJsonLines();
  LentJsonLines(const LentJsonLines&) = delete;
  LentJsonLines& operator=(const LentJsonLines&) = delete;
  JsonLines& operator[](std::size_t worker) { return *lines_[worker]; }

 private:
  std::vector<std::unique_ptr<JsonLines>> lines_;
};

// Runs `work(index, worker)` for every index below `count` on a few threads
// of this call (joined before it returns; the first exception is rethrown
// here). `worker` (below `reader_workers(count)`) lets each thread keep its
// own reader.
void for_each_file_index(std::size_t count,
                         const std::function<void(std::size_t index, std::size_t worker)>& work);
std::size_t reader_workers(std::size_t count);

// Newest `timestamp` first; equal times keep their order.
void sort_newest_first(std::vector<LocalUsageSession>& sessions);
// Lists of sessions, each newest first, as one list newest first; equal
// times keep the order of the lists (as `sort_newest_first` of the lists
// joined would). The lists are left with moved-from records. `room`, when it
// holds at least as many records as the lists, is what they move into.
std::vector<LocalUsageSession> merge_newest_first(std::vector<std::vector<LocalUsageSession>>& lists,
                                                  std::vector<LocalUsageSession> room = {});

// Keeps, in order and in place, the sessions whose flag in `found` (one per
// session) is set: readers fill one slot per file and drop the empty ones.
void keep_found(std::vector<LocalUsageSession>& sessions, const std::vector<std::uint8_t>& found);

// The value of the first member named `key`, as the library's lookup finds
// it. These three are always inline, so that a key written out is compared
// in place rather than by a call per member: the readers look up several
// keys on every line.
[[gnu::always_inline]] inline std::optional<JsonElement> member(JsonObject object, std::string_view key) {
  for (auto field = object.begin(), end = object.end(); field != end; ++field)
    if (field.key_length() == key.size() && (key.empty() || field.key_c_str()[0] == key[0]) &&
        std::memcmp(field.key_c_str(), key.data(), key.size()) == 0)
      return field.value();
  return std::nullopt;
}

// A text member, as it is; nothing when missing or not text.
[[gnu::always_inline]] inline std::optional<std::string_view> text_member(JsonObject object,
                                                                          std::string_view key) {
  std::string_view text;
  const auto value = member(object, key);
  if (!value || value->get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
  return text;
}

// An object member; nothing when missing or not an object.
[[gnu::always_inline]] inline std::optional<JsonObject> object_member(JsonObject object,
                                                                      std::string_view key) {
  JsonObject inner;
  const auto value = member(object, key);
  if (!value || value->get_object().get(inner) != simdjson::SUCCESS) return std::nullopt;
  return inner;
}

std::optional<JsonObject> as_object(JsonElement value);

// A token count from the first of `keys` present in the object: integers as
// they are (held to the signed 64-bit range), fractions cut toward zero, a
// decimal integer text; below zero, anything else, or no key present, 0.
// Counts are summed with saturating_add (platform/saturating_sum.hpp).
std::int64_t json_count_by_keys(JsonObject object, std::initializer_list<std::string_view> keys);

// Numbers held to the signed 64-bit range (fractions cut toward zero, NaN 0).
std::int64_t clamp_to_int64(double v);
std::int64_t clamp_to_int64(std::uint64_t v);

// Line feeds become blanks, the text is trimmed, nothing when empty; more than
// 45 characters are cut to 45 followed by "...".
std::optional<std::string> summarize_session_text(std::string_view text);

// True when `text` (trimmed) names `base` or a place inside it. Paths compare
// as POSIX paths: byte for byte, "/" the only separator, trailing "/" ignored.
bool path_is_same_or_inside(std::string_view text, std::string_view base);

// Milliseconds since the epoch of an RFC 3339 text, fractions of a
// millisecond dropped.
std::optional<std::int64_t> rfc3339_millis(std::string_view text);

// Now in milliseconds since the epoch; 0 before 1970.
std::int64_t clock_millis();

// $HOME when set and not empty.
std::optional<std::string> profile_folder();

// The size of a file, links followed; nothing when it cannot be read.
std::optional<std::uint64_t> file_size_of(const std::string& path);

// The path with every link resolved, as a CLI started there sees its working
// folder; nothing when it cannot be resolved.
std::optional<std::string> real_path_of(const std::string& path);

// The name without its last extension; a name whose only dot is its first
// character has none.
std::string_view file_stem(std::string_view name);
// The text after the last dot, under the same rule; empty when none.
std::string_view file_extension(std::string_view name);

// A name in a folder and what the listing tells of it.
struct FolderEntry {
  std::string name;
  // `other`: a FIFO, a device or a socket; `unknown`: a link, or a listing
  // that does not tell.
  enum Kind : unsigned char { folder, file, other, unknown } kind = unknown;
};
// The entries of a folder in byte order of the names ("." and ".." left out);
// nothing when it cannot be listed.
std::optional<std::vector<FolderEntry>> folder_entries(const std::string& folder);
// A folder, links followed; with the entry's form below.
using quarrow::is_folder;
// The entry at `path` is a folder, links followed; the listing's word taken
// where it is sure (links and unknown kinds are looked at).
bool is_folder(const FolderEntry& entry, const std::string& path);
// What the entry at `path` is, links followed: the listing's word where it is
// sure, else one look (never `unknown`). Only regular files are log files: the
// open of a FIFO would wait, a device never ends.
FolderEntry::Kind entry_kind(const FolderEntry& entry, const std::string& path);

// Walks a folder depth first in byte order of the names, entering links to
// folders. Each folder is entered once (by device and inode), so a cycle of
// links ends. Folders that cannot be listed and entries that cannot be read
// are passed over. `each_file(path, name, parent_folder_name)` sees every
// regular file (links followed).
class FolderWalk {
 public:
  using FileVisit =
      std::function<void(const std::string& path, std::string_view name, std::string_view parent)>;
  void walk(const std::string& folder, const FileVisit& each_file);

 private:
  std::set<std::pair<dev_t, ino_t>> entered_;
};

}  // namespace quarrow::history
