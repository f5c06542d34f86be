/*
 * Turns the source CLI's raw reply into a summary of fixed layout and bounded length. Terminal
 * codes and tags go first, then each required heading is searched for in the whole text and
 * rewritten in place; the first one missing ends the work with an error. The rewrite has to come
 * before the length limit, because the splitter knows a heading line only by its exact rewritten
 * form. The patterns are compiled on first use and then shared between calls, which only read
 * them.
 */
#include "turns/handoff_summary.hpp"

#include <pcre2.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "records/record_helpers.hpp"
#include "records/text_cut.hpp"
#include "turns/handoff_prompt.hpp"

namespace quarrow::turns {

namespace {

constexpr std::size_t kExcerptChars = 300;

// Byte offsets into the searched text, with `end` one past the last matched byte.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
};

// One compiled pattern: UTF-8 with Unicode classes ("\s" takes the line feed
// and every Unicode space), leftmost-first, "\n" the only line end.
class Pattern {
 public:
  Pattern(const std::string& pattern, std::uint32_t options) {
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
        pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                              options | PCRE2_UTF | PCRE2_UCP, &error, &offset, context.get()));
    // The patterns come from constants in the program, not from a reply, so a failure here is a
    // programming error and not an `Error` for the caller.
    if (!code_) throw std::logic_error("pattern does not compile: " + pattern);
  }

  // The first match at or after `from`; none also when the engine gives up.
  // Match data per call: one compiled pattern serves hand-overs on many threads.
  std::optional<Span> find(std::string_view text, std::size_t from = 0) const {
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code_.get(), nullptr), &pcre2_match_data_free);
    if (!data) return std::nullopt;
    const int rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0,
                               data.get(), nullptr);
    // Negative stands for "no match" and for errors alike. Text that is not valid UTF-8 is such an
    // error, so it ends up treated as text without a match.
    if (rc < 0) return std::nullopt;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
    return Span{ov[0], ov[1]};
  }

  // Copies the stretches between matches and resumes each search where the last match ended:
  // "a\x1b[31mb" without its colour code gives "ab".
  std::string remove_all(std::string_view text) const {
    std::string out;
    std::size_t at = 0;
    while (auto m = find(text, at)) {
      out.append(text.substr(at, m->start - at));
      at = m->end > m->start ? m->end : m->end + 1;
      if (at > text.size()) break;
    }
    if (at < text.size()) out.append(text.substr(at));
    return out;
  }

 private:
  std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code_{nullptr, &pcre2_code_free};
};

std::string escape_literal(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Letters and digits stay bare because a backslash can give them a meaning of their own, as in
    // "\d". Bytes from 0x80 up stay bare because a backslash between the bytes of one character
    // would break the pattern's UTF-8.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == ' ' || static_cast<unsigned char>(c) >= 0x80;
    if (!plain) out += '\\';
    out += c;
  }
  return out;
}

// A heading line: one to six "#", blanks, the name (maybe in bold), nothing after it.
Pattern heading_pattern(std::string_view heading) {
  // "\s" also takes line feeds, so a match covers blank lines around the heading but stops before
  // a line feed or at the end of the text. Rewritten, "done\n\n## **Validation**\n\nok" becomes
  // "done\n### Validation\nok", with the heading still on its own line.
  return Pattern("^\\s*#{1,6}\\s+(?:\\*\\*)?" + escape_literal(heading) + "(?:\\*\\*)?\\s*$",
                 PCRE2_CASELESS | PCRE2_MULTILINE);
}

// Same order as kHandoffHeadings, so one index serves both lists.
const std::vector<Pattern>& heading_patterns() {
  static const std::vector<Pattern> patterns = [] {
    std::vector<Pattern> out;
    for (std::string_view heading : kHandoffHeadings) out.push_back(heading_pattern(heading));
    return out;
  }();
  return patterns;
}

void remove_every(std::string& text, std::string_view piece) {
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at))
    text.erase(at, piece.size());
}

std::string one_line_excerpt(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return cut_text(text, kExcerptChars);
}

// The summary's parts: what stands before its first heading, then each of the
// six headings with the text up to the next one.
struct Section {
  std::string heading;  // "### <Heading>\n", empty for the head
  std::string body;
};

std::vector<Section> sections_of(std::string_view summary) {
  // The head section is there from the start, so `out.back()` is valid even when the first line is
  // no heading. Joined in order, the sections give the input back unchanged; a repeated heading
  // opens a further section.
  std::vector<Section> out{Section{}};
  std::size_t at = 0;
  while (at < summary.size()) {
    std::size_t end = summary.find('\n', at);
    end = end == std::string_view::npos ? summary.size() : end + 1;
    const std::string_view line = summary.substr(at, end - at);
    bool heading = false;
    for (std::string_view name : kHandoffHeadings)
      heading = heading || records::trim_unicode_whitespace_view(line) == "### " + std::string(name);
    if (heading)
      out.push_back(Section{std::string(line), {}});
    else
      out.back().body += line;
    at = end;
  }
  return out;
}

// Within `max_chars`, every heading kept: the sections that fit their share of
// the room stay whole, the rest share what is left, each cut where a line
// ends. The next step (the target CLI) needs every heading, so none is cut.
std::string fit_sections(const std::string& summary, std::size_t max_chars) {
  if (records::character_count(summary) <= max_chars) return summary;
  std::vector<Section> sections = sections_of(summary);
  std::size_t fixed = 0;
  for (const auto& s : sections) fixed += records::character_count(s.heading);
  // Headings are paid for first; if they alone pass the limit, the bodies get no room.
  std::size_t room = max_chars > fixed ? max_chars - fixed : 0;
  std::vector<std::size_t> order(sections.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<std::size_t> sizes(sections.size());
  for (std::size_t i = 0; i < sections.size(); ++i) sizes[i] = records::character_count(sections[i].body);
  // Shortest first, so that room a short section does not need passes on to longer ones. With room
  // 900 and sizes 100, 500 and 600, the shares are 100 (of 300), then 400 (800 / 2), then 400.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] < sizes[b]; });
  std::vector<std::size_t> shares(sections.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t i = order[k];
    shares[i] = std::min(sizes[i], room / (order.size() - k));
    room -= shares[i];
  }
  std::string out;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    out += sections[i].heading;
    if (shares[i] >= sizes[i]) {
      out += sections[i].body;
      continue;
    }
    // The cut may take the body's last line feed with it; it is put back so that the next heading
    // starts on a line of its own.
    const bool ends_line = sections[i].body.ends_with('\n');
    out += records::cut_text_at_line(sections[i].body, shares[i]).text;
    if (ends_line || i + 1 < sections.size()) out += '\n';
  }
  return out;
}

}  // namespace

Expected<std::string> extract_handoff_summary(std::string_view output) {
  static const Pattern terminal_codes("\\x1b\\[[0-9;?]*[ -/]*[@-~]", 0);
  std::string text = records::trim_unicode_whitespace(terminal_codes.remove_all(output));
  // Tested after the codes and outer whitespace are gone, so a reply of colour codes alone counts
  // as empty.
  if (text.empty()) return Error{"The source CLI returned an empty handoff summary."};
  for (std::string_view tag :
       {"<quarrow-handoff>", "</quarrow-handoff>", "<current-user-request>", "</current-user-request>"})
    remove_every(text, tag);

  std::optional<std::size_t> first_heading;
  for (std::size_t i = 0; i < kHandoffHeadings.size(); ++i) {
    const std::string_view heading = kHandoffHeadings[i];
    auto match = heading_patterns()[i].find(text);
    if (!match) {
      return Error{"The source CLI returned an incomplete handoff summary (missing '" + std::string(heading) +
                   "'). Output: " + one_line_excerpt(text)};
    }
    // The smallest start stays valid through the rewrites: a later one either lies behind it or
    // becomes the smallest itself.
    if (!first_heading || match->start < *first_heading) first_heading = match->start;
    text.replace(match->start, match->end - match->start, "### " + std::string(heading));
  }

  static const Pattern top_heading("^\\s*#{1,6}\\s+(?:\\*\\*)?Previous Session Handoff(?:\\*\\*)?\\s*$",
                                   PCRE2_CASELESS | PCRE2_MULTILINE);
  const auto top = top_heading.find(text);
  // A top heading in the reply is replaced by the one added below, and text between it and the
  // first section is kept. Without one, the body starts at the earliest section heading.
  const std::string body =
      records::trim_unicode_whitespace(std::string_view(text).substr(top ? top->end : *first_heading));
  return fit_sections("## Previous Session Handoff\n\n" + body, kHandoffSummaryChars);
}

}  // namespace quarrow::turns
