/*
 * Collects a CLI's standard error on a background thread and cuts it down to a short text fit for
 * an error message. The collector's thread appends decoded pieces to a bounded buffer under a
 * mutex; text() hands out that buffer without its noise lines. The owner calls finish() first when
 * it wants the complete output, since text() alone returns whatever has arrived. The tail is then
 * built from the last line backwards: echoed prompt lines are dropped, credentials replaced, and
 * lines taken until the byte limit is reached.
 */
#include "runtimes/internal/cli_stderr.hpp"

#include <regex>
#include <unordered_set>
#include <vector>

#include "platform/ascii_text.hpp"
#include "process/child_process.hpp"
#include "process/failure_headline.hpp"
#include "process/utf8_text.hpp"
#include "records/record_helpers.hpp"

extern char** environ;

namespace quarrow::runtimes {

namespace {

// Shorter environment values are not searched for: replacing a value such as "1" or "true"
// everywhere would ruin ordinary output.
constexpr std::size_t kShortestSecret = 8;
constexpr const char* kRedacted = "[redacted]";

// The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b": the final
// newline adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Matches anywhere in the name and in any case, so GITHUB_TOKEN counts and so does
// KEYBOARD_LAYOUT; a name too many only hides more.
bool secret_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  for (const char* word : {"key", "token", "secret", "password", "passwd", "credential"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

void replace_all(std::string& text, const std::string& needle) {
  // 10 is the length of "[redacted]". Going on behind the replacement keeps the loop finite even
  // when the needle occurs in the placeholder itself.
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 10))
    text.replace(at, needle.size(), kRedacted);
}

// Credentials the CLI could print: the secret-named values of the environment
// it inherited, and the shapes keys and tokens usually have.
std::string redact(std::string line) {
  // Exact values go first, while the line is unchanged: had a pattern already replaced part of a
  // value, the search for the whole value would miss the rest.
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const auto eq = text.find('=');
    if (eq == std::string_view::npos || !secret_name(text.substr(0, eq))) continue;
    const std::string value(text.substr(eq + 1));
    if (value.size() >= kShortestSecret) replace_all(line, value);
  }
  static const std::regex keys(R"((?:sk|pk|rk)-[A-Za-z0-9_\-]{16,}|AIza[0-9A-Za-z_\-]{20,})");
  static const std::regex schemes(R"(\b(Bearer|Basic|Token)\s+[A-Za-z0-9._~+/=\-]{8,})", std::regex::icase);
  static const std::regex named(
      R"(((?:api[_-]?key|access[_-]?token|auth[_-]?token|token|secret|password|passwd)["']?\s*[:=]\s*["']?)[^\s"',;]{4,})",
      std::regex::icase);
  static const std::regex url_user(R"((://)[^/\s:@]+:[^/\s@]+@)");
  line = std::regex_replace(line, keys, kRedacted);
  // Must run before `named`. In "token: Bearer abcdefghij" that pattern takes only the word
  // "Bearer" as the value; running first, it would remove the scheme and leave the credential
  // after it in place.
  line = std::regex_replace(line, schemes, "$1 [redacted]");
  // Group 1 keeps the name, the separator and an opening quote, so password="abcd1234" becomes
  // password="[redacted]" and still tells which setting was meant.
  line = std::regex_replace(line, named, "$1[redacted]");
  line = std::regex_replace(line, url_user, "$1[redacted]@");
  return line;
}

// The last `limit` bytes of `text`, from the start of a line when one begins
// within them, else from a character boundary.
void keep_last(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return;
  std::size_t start = text.size() - limit;
  // A newline that ends the text does not count as a line start, since cutting behind it would
  // leave nothing.
  if (const auto nl = text.find('\n', start); nl != std::string::npos && nl + 1 < text.size()) start = nl + 1;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  text.erase(0, start);
}

// The last `limit` bytes of a line, starting on a character boundary.
std::string line_end(const std::string& line, std::size_t limit) {
  // Needs a line of at least `limit` bytes, or the subtraction wraps around. The caller ensures
  // it: with nothing kept yet, a line that does not fit has size + 1 > limit.
  std::size_t start = line.size() - limit;
  while (start < line.size() && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80) ++start;
  return line.substr(start);
}

}  // namespace

std::string cli_stderr_tail(std::string_view stderr_text, std::string_view prompt, std::size_t limit) {
  std::unordered_set<std::string> prompt_lines;
  for (const auto line : split_lines(prompt)) {
    std::string trimmed = records::trim_unicode_whitespace(line);
    // Blank lines stay out of the set, so an empty line in the prompt does not remove the blank
    // lines between kept ones.
    if (!trimmed.empty()) prompt_lines.insert(std::move(trimmed));
  }
  // A failure shows the CLI's own words: its last lines, not its stack frames.
  const std::string decoded = process::cli_failure_headline(process::decode_utf8_lossy(stderr_text));
  // These views point into `decoded`, which has to stay alive through the loop.
  const auto lines = split_lines(decoded);
  std::vector<std::string> kept;
  std::size_t used = 0;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const std::string trimmed = records::trim_unicode_whitespace(*it);
    if (prompt_lines.contains(trimmed)) continue;
    if (trimmed.empty() && kept.empty()) continue;
    // Redacted before it is measured and cut: a credential cut in half might no longer match its
    // pattern.
    std::string line = redact(std::string(*it));
    // The extra byte is the newline that joins the lines. Only the last line may be shortened; an
    // earlier one that does not fit ends the walk, so the result has no gap from a skipped long
    // line.
    if (used + line.size() + 1 > limit) {
      if (kept.empty()) kept.push_back(line_end(line, limit));
      break;
    }
    used += line.size() + 1;
    kept.push_back(std::move(line));
  }
  std::string out;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) out += (out.empty() ? "" : "\n") + *it;
  return records::trim_unicode_whitespace(out);
}

std::string with_cli_stderr(const std::string& error, std::string_view stderr_text, std::string_view prompt) {
  const std::string tail = cli_stderr_tail(stderr_text, prompt);
  if (tail.empty()) return error;
  return error + "\n\nstderr:\n" + tail;
}

std::int64_t unix_now_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ms < 0 ? 0 : ms;
}

// Kept lines retain their newline, and an unfinished last line is tested like the others. An empty
// entry in `noise` would match every line.
std::string without_noise(std::string_view text, StderrNoise noise) {
  if (noise.empty()) return std::string(text);
  std::string out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    const std::string_view body = records::trim_unicode_whitespace_start(line);
    bool noisy = false;
    for (const std::string_view start : noise) noisy = noisy || body.starts_with(start);
    if (!noisy) out += line;
    text.remove_prefix(line.size());
  }
  return out;
}

// `noise` is a span, so the array behind it must outlive the collector. The thread starts in the
// initializer list and uses the other members at once, which is why `thread_` has to stay the last
// one declared.
StderrCollector::StderrCollector(UniqueFd fd, std::shared_ptr<std::atomic<std::int64_t>> activity,
                                 std::size_t kept, StderrNoise noise)
    : kept_(kept),
      noise_(noise),
      thread_([this, fd = std::move(fd), activity = std::move(activity)](std::stop_token stop) {
        process::Utf8StreamDecoder decoder;
        // Pieces, not lines: one endless line holds no more than the rest.
        const auto add = [&](const std::string& text) {
          std::lock_guard lock(mutex_);
          text_ += text;
          // Cut in steps of at least `kept_`, so each byte moves a bounded number of times.
          if (text_.size() > 2 * kept_) keep_last(text_, kept_);
        };
        process::read_pieces(
            fd.get(),
            [&](std::string_view piece) {
              if (activity) activity->store(unix_now_ms());
              add(decoder.feed(piece));
            },
            stop);
        add(decoder.finish());
        // Set after the decoder's remainder was added, so whoever sees true finds the whole text
        // in the buffer.
        done_.store(true);
      }) {}

// Joins the thread before the mutex and the buffer it uses are destroyed.
StderrCollector::~StderrCollector() { (void)finish(std::chrono::milliseconds(0)); }

bool StderrCollector::finish(std::chrono::milliseconds grace) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (!done_.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Read before the stop request, because a stopped thread sets `done_` as well and a cut-off
  // stream would then pass for an ended one.
  const bool ended = done_.load();
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  return ended;
}

std::string StderrCollector::text() {
  std::lock_guard lock(mutex_);
  // Between cuts the buffer may hold up to twice `kept_`, so it is brought down to the promised
  // size here.
  keep_last(text_, kept_);
  return without_noise(text_, noise_);
}

}  // namespace quarrow::runtimes
