#include "history/internal/log_reading.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/file_kind.hpp"
#include "platform/outside_file.hpp"
#include "platform/poison_mutex.hpp"
#include "platform/present_pages.hpp"
#include "platform/time_text.hpp"
#include "records/json_text.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::history {

namespace {

// Room for one whole line of the limit plus the reads around it; simdjson
// reads up to its padding past a line's end, which stays inside the buffer.
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kBufferBytes = kMaxLogLineBytes + 4 * kReadChunk;
// Reading is bound by parsing; a few threads keep a large history quick.
constexpr std::size_t kMaxReaderThreads = 8;
// What a reader kept between listings may hold: two reads of room, as many
// for the files it reads ahead, and a parser for lines of 32 KB (about half a
// megabyte of parser).
constexpr std::size_t kKeptBufferBytes = 2 * kReadChunk;
constexpr std::size_t kKeptParserCapacity = 32 * 1024;

using KeptReaders = std::vector<std::unique_ptr<JsonLines>>;

PoisonMutex<KeptReaders>& kept_readers() {
  static PoisonMutex<KeptReaders> kept([] {
    KeptReaders readers;
    readers.reserve(kMaxReaderThreads);
    return readers;
  }());
  return kept;
}

std::int64_t decimal_text(std::string_view raw) {
  std::string text = records::trim_unicode_whitespace(raw);
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return 0;
  // Accumulated as a negative number so that the smallest value fits.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return 0;
    const int digit = c - '0';
    if (value < (kMin + digit) / 10) return 0;
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == kMin) return 0;
  return -value;
}

// Any RFC 3339 text, by the full reader.
std::optional<std::int64_t> parse_cli_time_slowly(std::string_view text) {
  auto parts = parse_rfc3339(text);
  if (!parts) return std::nullopt;
  return unix_seconds_of(*parts) * 1000 + static_cast<std::int64_t>(parts->nanos / 1000000);
}

}  // namespace

JsonLines::JsonLines(bool read_ahead_ring)
    : ahead_(2 * kReadChunk, simdjson::SIMDJSON_PADDING, read_ahead_ring) {}

void JsonLines::make_room() {
  if (capacity_ == kBufferBytes || capacity_ - end_ >= kReadChunk) return;
  const std::size_t grown = std::min(kBufferBytes, std::max(2 * capacity_, end_ + kReadChunk));
  std::unique_ptr<char[]> bigger(new char[grown + simdjson::SIMDJSON_PADDING]);
  if (end_ > 0) std::memcpy(bigger.get(), buffer_.get(), end_);
  buffer_ = std::move(bigger);
  capacity_ = grown;
}

bool JsonLines::open(const std::string& path) {
  start_ = end_ = 0;
  skipping_ = false;
  read_bytes_ = 0;
  read_whole_ = false;
  ahead_.close_later(std::move(fd_));
  if (auto opened = ahead_.take(path)) {
    // Its room, read into already, takes the place of the buffer.
    if (buffer_) ahead_.give_back({std::move(buffer_), capacity_});
    fd_ = std::move(opened->fd);
    buffer_ = std::move(opened->room.bytes);
    capacity_ = opened->room.capacity;
    const ssize_t got = opened->first_read;
    // As a read here would have ended: see next_line.
    end_ = got > 0 ? static_cast<std::size_t>(got) : 0;
    read_bytes_ = end_;
    eof_ = got < 0 || static_cast<std::size_t>(got) < opened->asked;
    read_whole_ = got >= 0 && eof_;
    skipping_ = got < 0;
    stop_at_ = std::max(size_now(), read_bytes_);
    if (got >= 0 && read_bytes_ >= stop_at_) eof_ = read_whole_ = true;
    return true;
  }
  auto opened = open_outside_file(path);
  if (opened) fd_ = std::move(opened->fd);
  eof_ = !fd_;
  stop_at_ = opened ? opened->size : 0;
  return static_cast<bool>(fd_);
}

std::uint64_t JsonLines::size_now() const {
  struct stat st {};
  if (!fd_ || ::fstat(fd_.get(), &st) != 0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<simdjson::padded_string> load_log_document(const std::string& path) {
  auto opened = open_outside_file(path);
  if (!opened || opened->size > kMaxLogDocumentBytes) return std::nullopt;
  simdjson::padded_string text(static_cast<std::size_t>(opened->size));
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(opened->fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A file that shrank since its size was taken is what was read of it.
  if (got < text.size()) return simdjson::padded_string(text.data(), got);
  return text;
}

bool JsonLines::next_line(std::string_view& line) {
  std::size_t scan = start_;
  for (;;) {
    // Nothing is held yet before the first read.
    if (const void* nl = scan < end_ ? std::memchr(buffer_.get() + scan, '\n', end_ - scan) : nullptr) {
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(nl) - buffer_.get());
      std::size_t len = at - start_;
      if (len > 0 && buffer_[at - 1] == '\r') --len;
      const bool skip = skipping_ || len > kMaxLogLineBytes;
      line = std::string_view(buffer_.get() + start_, len);
      start_ = at + 1;
      skipping_ = false;
      if (skip) {
        scan = start_;
        continue;
      }
      return true;
    }
    if (eof_) {
      if (start_ == end_ || skipping_) return false;
      line = std::string_view(buffer_.get() + start_, end_ - start_);
      const bool skip = line.size() > kMaxLogLineBytes;
      start_ = end_;
      if (skip) return false;
      return true;
    }
    // A pending line longer than the limit (a CR may still follow) is dropped.
    if (end_ - start_ > kMaxLogLineBytes + 1) {
      skipping_ = true;
      start_ = end_;
    }
    if (start_ > 0) {
      // Deferred lines point into the part about to move.
      if (!deferred_.empty() && settle_) settle_(settle_with_);
      std::memmove(buffer_.get(), buffer_.get() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
    }
    scan = end_;
    make_room();
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(
        std::min(kReadChunk * 2, capacity_ - end_), stop_at_ - std::min(stop_at_, read_bytes_)));
    if (room == 0 && read_bytes_ >= stop_at_) {
      eof_ = read_whole_ = true;
      continue;
    }
    ssize_t got;
    do {
      got = ::read(fd_.get(), buffer_.get() + end_, room);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      // A read error ends the file like its end would; what was read counts.
      eof_ = true;
      read_whole_ = got == 0;
      if (got < 0) skipping_ = true;
      continue;
    }
    end_ += static_cast<std::size_t>(got);
    read_bytes_ += static_cast<std::uint64_t>(got);
    // A file gives less than asked only at its end, as it is now: the read
    // that would say so again is spared (system calls are costly here).
    if (static_cast<std::size_t>(got) < room) eof_ = read_whole_ = true;
  }
}

bool parse_log_json(simdjson::dom::parser& parser, std::string_view text, bool padded, JsonElement& out) {
  if (parser.parse(text.data(), text.size(), !padded).get(out) == simdjson::SUCCESS) return true;
  if (text.find("\\u") == std::string_view::npos) return false;
  const auto mended = records::mend_surrogate_escapes(text);
  return mended && parser.parse(*mended).get(out) == simdjson::SUCCESS;
}

bool JsonLines::parse(std::string_view line, JsonElement& value) {
  return parse_log_json(parser_, line, true, value);
}

std::optional<std::uint64_t> JsonLines::file_size() const {
  if (read_whole_) return read_bytes_;
  struct stat st {};
  if (!fd_ || ::fstat(fd_.get(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

void JsonLines::rest() {
  fd_.reset();
  ahead_.drop_waiting();
  start_ = end_ = 0;
  eof_ = true;
  skipping_ = false;
  read_bytes_ = 0;
  read_whole_ = false;
  if (capacity_ > kKeptBufferBytes) {
    buffer_.reset();
    capacity_ = 0;
  }
  if (parser_.capacity() > kKeptParserCapacity) parser_ = simdjson::dom::parser();
  deferred_.clear();
  if (deferred_.capacity() > kReadChunk / sizeof(Deferred)) deferred_.shrink_to_fit();
}

LentJsonLines::LentJsonLines(std::size_t count) {
  lines_.reserve(count);
  if (auto kept = kept_readers().lock(); kept.ok()) {
    KeptReaders& readers = **kept;
    for (; lines_.size() < count && !readers.empty(); readers.pop_back())
      lines_.push_back(std::move(readers.back()));
  }
  while (lines_.size() < count) lines_.push_back(std::make_unique<JsonLines>());
}

LentJsonLines::~LentJsonLines() {
  auto kept = kept_readers().lock();
  if (!kept.ok()) return;
  KeptReaders& readers = **kept;
  for (std::unique_ptr<JsonLines>& lines : lines_) {
    if (readers.size() == kMaxReaderThreads) break;
    lines->rest();
    readers.push_back(std::move(lines));
  }
}

WordScreen::WordScreen(char anchor, std::initializer_list<std::string_view> words) : anchor_(anchor) {
  for (std::string_view word : words) {
    if (count_ == std::size(words_)) break;
    const std::size_t lead = word.find(anchor);
    if (lead == std::string_view::npos) continue;
    words_[count_++] = {word, lead};
    if (lead + 1 < word.size()) {
      next_byte_[static_cast<unsigned char>(word[lead + 1])] = true;
    } else {
      ends_at_anchor_ = true;
    }
  }
  if (ends_at_anchor_) std::fill(std::begin(next_byte_), std::end(next_byte_), true);
}

bool WordScreen::mentioned_in(std::string_view line) const {
  const char* const begin = line.data();
  const char* const end = begin + line.size();
  const char anchor = anchor_;
  // Each word is tried where its first anchor byte would stand; the byte
  // after the anchor rules most places out before a comparison. A \u escape
  // can spell any word; "\\u" is taken as one too.
  auto found_at = [&](const char* at) {
    if (*at == '\\' && at + 1 < end && at[1] == 'u') return true;
    if (*at != anchor) return false;
    if (at + 1 < end ? !next_byte_[static_cast<unsigned char>(at[1])] : !ends_at_anchor_) return false;
    const auto before = static_cast<std::size_t>(at - begin);
    const auto after = static_cast<std::size_t>(end - at);
    for (std::size_t i = 0; i < count_; ++i) {
      const Word& w = words_[i];
      if (before < w.lead || after < w.text.size() - w.lead) continue;
      if (w.lead + 1 < w.text.size() && at[1] != w.text[w.lead + 1]) continue;
      if (std::memcmp(at - w.lead, w.text.data(), w.text.size()) == 0) return true;
    }
    return false;
  };
  const char* at = begin;
#if defined(__SSE2__)
  // Sixteen bytes at a time, each anchor and backslash looked at in turn;
  // 64 bytes with neither are passed over at once.
  const __m128i anchors = _mm_set1_epi8(anchor);
  const __m128i backslashes = _mm_set1_epi8('\\');
  auto hits_in = [&](const char* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_or_si128(_mm_cmpeq_epi8(bytes, anchors), _mm_cmpeq_epi8(bytes, backslashes));
  };
  auto found_in = [&](const char* p, __m128i hits) {
    for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1)
      if (found_at(p + __builtin_ctz(mask))) return true;
    return false;
  };
  for (; end - at >= 64; at += 64) {
    const __m128i h0 = hits_in(at), h1 = hits_in(at + 16), h2 = hits_in(at + 32), h3 = hits_in(at + 48);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(h0, h1), _mm_or_si128(h2, h3))) == 0) continue;
    if (found_in(at, h0) || found_in(at + 16, h1) || found_in(at + 32, h2) || found_in(at + 48, h3))
      return true;
  }
  for (; end - at >= 16; at += 16)
    if (found_in(at, hits_in(at))) return true;
#endif
  for (; at < end; ++at)
    if (found_at(at)) return true;
  return false;
}

std::optional<std::string_view> plain_json_text(std::string_view line, std::size_t& at) {
  if (at >= line.size() || line[at] != '"') return std::nullopt;
  const std::size_t start = ++at;
  // A plain scan: find_first_of asks memchr once per byte here.
  while (at < line.size() && line[at] != '"' && line[at] != '\\') ++at;
  if (at >= line.size() || line[at] != '"') return std::nullopt;
  return line.substr(start, at++ - start);
}

std::optional<std::string_view> leading_text_member(std::string_view line, std::string_view key) {
  std::size_t at = 0;
  auto blanks = [&] {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r' || line[at] == '\n'))
      ++at;
  };
  auto plain_text = [&] { return plain_json_text(line, at); };
  blanks();
  if (at >= line.size() || line[at++] != '{') return std::nullopt;
  for (;;) {
    blanks();
    const auto name = plain_text();
    if (!name) return std::nullopt;
    blanks();
    if (at >= line.size() || line[at++] != ':') return std::nullopt;
    blanks();
    if (*name == key) return plain_text();
    // A value passed over: plain text, or a number or literal (its letters
    // and digits; a malformed one only makes the line fail its parse).
    if (at < line.size() && line[at] == '"') {
      if (!plain_text()) return std::nullopt;
    } else {
      const std::size_t start = at;
      while (at < line.size() && (std::isalnum(static_cast<unsigned char>(line[at])) || line[at] == '-' ||
                                  line[at] == '+' || line[at] == '.'))
        ++at;
      if (at == start) return std::nullopt;
    }
    blanks();
    if (at >= line.size() || line[at++] != ',') return std::nullopt;
  }
}

std::size_t reader_workers(std::size_t count) {
  // Asked once: the count is read from sysfs each time.
  static const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::max<std::size_t>(1, std::min({count, cores, kMaxReaderThreads}));
}

void for_each_file_index(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work) {
  const std::size_t workers = reader_workers(count);
  if (workers <= 1) {
    for (std::size_t i = 0; i < count; ++i) work(i, 0);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::mutex failed_lock;
  std::exception_ptr failed;
  {
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) {
      threads.emplace_back([&, w] {
        try {
          for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i, w);
        } catch (...) {
          std::lock_guard lock(failed_lock);
          if (!failed) failed = std::current_exception();
          next = count;
        }
      });
    }
  }
  if (failed) std::rethrow_exception(failed);
}

void sort_newest_first(std::vector<LocalUsageSession>& sessions) {
  // The times are sorted with their places, then the records move cycle by
  // cycle in place: each once, and no second array of records is touched.
  std::vector<std::pair<std::int64_t, std::size_t>> order(sessions.size());
  for (std::size_t i = 0; i < sessions.size(); ++i) order[i] = {sessions[i].timestamp, i};
  auto newer = [](const auto& a, const auto& b) {
    return a.first > b.first || (a.first == b.first && a.second < b.second);
  };
  if (std::is_sorted(order.begin(), order.end(), newer)) return;
  std::sort(order.begin(), order.end(), newer);
  // order[i].second: the record that goes to place i; a place done points at itself.
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start].second == start) continue;
    LocalUsageSession held = std::move(sessions[start]);
    for (std::size_t to = start;;) {
      const std::size_t from = order[to].second;
      order[to].second = to;
      if (from == start) {
        sessions[to] = std::move(held);
        break;
      }
      sessions[to] = std::move(sessions[from]);
      to = from;
    }
  }
}

std::vector<LocalUsageSession> merge_newest_first(std::vector<std::vector<LocalUsageSession>>& lists,
                                                  std::vector<LocalUsageSession> room) {
  if (lists.size() == 1) return std::move(lists.front());
  std::size_t total = 0;
  for (const auto& list : lists) total += list.size();
  // Where each place's record comes from: its list and its place there. On
  // equal times the earlier list goes first, as a stable sort of the lists
  // joined in order would have it.
  std::vector<std::pair<std::size_t, std::size_t>> from(total);
  std::vector<std::size_t> next(lists.size());
  for (std::size_t k = 0; k < total; ++k) {
    std::size_t pick = lists.size();
    for (std::size_t l = 0; l < lists.size(); ++l) {
      if (next[l] == lists[l].size()) continue;
      if (pick == lists.size() || lists[l][next[l]].timestamp > lists[pick][next[pick]].timestamp) pick = l;
    }
    from[k] = {pick, next[pick]++};
  }
  // The records move on a few threads, into room whose pages are present.
  std::vector<LocalUsageSession> merged = std::move(room);
  if (merged.size() < total) {
    merged.clear();
    reserve_present(merged, total);
    merged.resize(total);
  }
  constexpr std::size_t kPerTask = 512;
  for_each_file_index((total + kPerTask - 1) / kPerTask, [&](std::size_t task, std::size_t) {
    const std::size_t end = std::min(total, (task + 1) * kPerTask);
    for (std::size_t k = task * kPerTask; k < end; ++k)
      merged[k] = std::move(lists[from[k].first][from[k].second]);
  });
  merged.resize(total);
  return merged;
}

void keep_found(std::vector<LocalUsageSession>& sessions, const std::vector<std::uint8_t>& found) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    if (!found[i]) continue;
    if (kept != i) sessions[kept] = std::move(sessions[i]);
    ++kept;
  }
  sessions.resize(kept);
}

std::optional<JsonObject> as_object(JsonElement value) {
  JsonObject object;
  if (value.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
  return object;
}

namespace {

std::int64_t json_integer(JsonElement value) {
  switch (value.type()) {
    case simdjson::dom::element_type::INT64:
      return value.get_int64().value_unsafe();
    case simdjson::dom::element_type::UINT64:
      return clamp_to_int64(value.get_uint64().value_unsafe());
    case simdjson::dom::element_type::DOUBLE:
      return clamp_to_int64(value.get_double().value_unsafe());
    case simdjson::dom::element_type::STRING:
      return decimal_text(value.get_string().value_unsafe());
    default:
      return 0;
  }
}

}  // namespace

std::int64_t json_count_by_keys(JsonObject object, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    const auto found = member(object, key);
    if (!found) continue;
    // A count below zero counts nothing.
    return std::max<std::int64_t>(json_integer(*found), 0);
  }
  return 0;
}

std::int64_t clamp_to_int64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

std::int64_t clamp_to_int64(std::uint64_t v) {
  return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(v);
}

std::optional<std::string> summarize_session_text(std::string_view text) {
  std::string joined(text);
  for (char& c : joined)
    if (c == '\n') c = ' ';
  std::string trimmed = records::trim_unicode_whitespace(joined);
  if (trimmed.empty()) return std::nullopt;
  // Characters are counted as UTF-8 lead bytes.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    if ((static_cast<unsigned char>(trimmed[i]) & 0xC0) == 0x80) continue;
    if (chars == 45) return trimmed.substr(0, i) + "...";
    ++chars;
  }
  return trimmed;
}

bool path_is_same_or_inside(std::string_view text, std::string_view base) {
  std::string a = records::trim_unicode_whitespace(text);
  while (!a.empty() && a.back() == '/') a.pop_back();
  std::string_view b = base;
  while (!b.empty() && b.back() == '/') b.remove_suffix(1);
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  return a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '/';
}

std::optional<std::int64_t> rfc3339_millis(std::string_view text) {
  // The form the CLIs write, "YYYY-MM-DDTHH:MM:SS.mmmZ", is read here; every
  // other text by the full reader, which gives the same for this form.
  const char* t = text.data();
  if (text.size() != 24 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' ||
      t[19] != '.' || t[23] != 'Z')
    return parse_cli_time_slowly(text);
  // A byte that is no digit gives a value above 9.
  auto digit = [t](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(t[at])) - '0'; };
  const unsigned s1 = digit(17), s2 = digit(18), m1 = digit(20), m2 = digit(21), m3 = digit(22);
  if ((s1 | s2 | m1 | m2 | m3) > 9) return parse_cli_time_slowly(text);
  const int second = static_cast<int>(s1 * 10 + s2);
  const int millis = static_cast<int>(m1 * 100 + m2 * 10 + m3);
  // A log's times mostly share their minute with the time before them on
  // the same thread: the minute is worked out once for them.
  struct Minute {
    char text[16] = {};
    std::int64_t seconds = 0;  // at its start
    bool valid = false;
  };
  thread_local Minute last;
  if (std::memcmp(last.text, t, sizeof last.text) != 0) {
    bool digits = true;
    auto number = [&](std::size_t at, std::size_t count) {
      unsigned value = 0;
      for (std::size_t i = at; i < at + count; ++i) {
        digits = digits && digit(i) <= 9;
        value = value * 10 + digit(i);
      }
      return static_cast<int>(value);
    };
    Rfc3339Parts p;
    p.year = number(0, 4);
    p.month = number(5, 2);
    p.day = number(8, 2);
    p.hour = number(11, 2);
    p.minute = number(14, 2);
    if (!digits) return parse_cli_time_slowly(text);
    // The calendar's own check, without the general date type (much slower here).
    static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = p.year % 4 == 0 && (p.year % 100 != 0 || p.year % 400 == 0);
    std::memcpy(last.text, t, sizeof last.text);
    last.valid = p.month >= 1 && p.month <= 12 && p.day >= 1 &&
                 p.day <= kMonthDays[p.month - 1] + (p.month == 2 && leap ? 1 : 0) && p.hour <= 23 &&
                 p.minute <= 59;
    last.seconds = last.valid ? unix_seconds_of(p) : 0;
  }
  if (!last.valid || second > 60) return std::nullopt;
  return (last.seconds + second) * 1000 + millis;
}

std::int64_t clock_millis() {
  const std::int64_t now = now_unix_millis();
  return now < 0 ? 0 : now;
}

std::optional<std::string> profile_folder() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return std::string(home);
}

std::optional<std::uint64_t> file_size_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::string> real_path_of(const std::string& path) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return std::nullopt;
  return std::string(resolved);
}

std::string_view file_stem(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string_view file_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::optional<std::vector<FolderEntry>> folder_entries(const std::string& folder) {
  // Read from the kernel into room on the stack: a directory stream would
  // make and free a buffer of this size for every folder.
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::vector<FolderEntry> entries;
  alignas(dirent64) char listing[32 * 1024];
  // A read error ends the listing, as it would a directory stream's.
  for (ssize_t got; (got = ::getdents64(fd.get(), listing, sizeof listing)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(listing + at);
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      FolderEntry::Kind kind = FolderEntry::other;
      if (entry->d_type == DT_DIR) kind = FolderEntry::folder;
      if (entry->d_type == DT_REG) kind = FolderEntry::file;
      if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) kind = FolderEntry::unknown;
      entries.push_back({std::string(name), kind});
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

FolderEntry::Kind entry_kind(const FolderEntry& entry, const std::string& path) {
  if (entry.kind != FolderEntry::unknown) return entry.kind;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return FolderEntry::other;
  if (S_ISDIR(st.st_mode)) return FolderEntry::folder;
  return S_ISREG(st.st_mode) ? FolderEntry::file : FolderEntry::other;
}

bool is_folder(const FolderEntry& entry, const std::string& path) {
  return entry_kind(entry, path) == FolderEntry::folder;
}

void FolderWalk::walk(const std::string& folder, const FileVisit& each_file) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  if (!entered_.emplace(st.st_dev, st.st_ino).second) return;
  auto entries = folder_entries(folder);
  if (!entries) return;
  const std::size_t slash = folder.find_last_of('/');
  const std::string_view parent =
      slash == std::string::npos ? std::string_view(folder) : std::string_view(folder).substr(slash + 1);
  for (const FolderEntry& entry : *entries) {
    std::string path = folder + "/" + entry.name;
    const FolderEntry::Kind kind = entry_kind(entry, path);
    if (kind == FolderEntry::folder) {
      walk(path, each_file);
    } else if (kind == FolderEntry::file) {
      each_file(path, entry.name, parent);
    }
  }
}

}  // namespace quarrow::history
