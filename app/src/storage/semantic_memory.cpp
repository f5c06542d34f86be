/*
 * Fills and searches a full-text table of finished messages. index_semantic_memory_chunks cuts one
 * message into typed chunks and inserts each as its own row through a single reused statement.
 * semantic_recall goes the other way: it turns free text into a MATCH expression with
 * build_recall_match_expression, then reads the best-ranked rows, for one tab or for the whole
 * store. Query text reaches FTS5 only as quoted terms, so what a user types is searched for and
 * not parsed as query syntax.
 */
#include "storage/semantic_memory.hpp"

#include <algorithm>

#include "storage/internal/connection.hpp"
#include "storage/internal/recall_index.hpp"
#include "storage/internal/tables.hpp"
#include "storage/kernel_records.hpp"

namespace quarrow::storage {

namespace {

// Decodes the code point at i and leaves its byte length in len, which the caller uses to advance;
// i must be below s.size(). For the bytes E3 80 80 the length is 3, the lead byte gives 3, and two
// shifts by six bits make 0x3000, the ideographic space.
bool white_space_at(std::string_view s, std::size_t i, std::size_t& len) {
  auto c = static_cast<unsigned char>(s[i]);
  len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the text counts as one byte, so the reads of s[i + k] below
  // stay inside the view.
  if (i + len > s.size()) len = 1;
  // A broken sequence is taken byte by byte, so a NUL behind a stray lead
  // byte still separates words instead of reaching the query parser.
  for (std::size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) len = 1;
  std::uint32_t cp = c;
  if (len > 1) {
    // The shifted mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three,
    // 0x07 for four.
    cp = c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  // U+0000 ends a C string inside FTS5's query parser; it separates words here.
  return cp == 0 || (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// The FTS5 syntax characters go. A double quote is dropped; the others split
// the word like the tokenizer splits the stored text, so "run-tests" searches
// the phrase "run tests" instead of the token "runtests" that no text holds.
void add_term(std::string& expression, std::string word) {
  std::string cleaned;
  for (char c : word) {
    if (c == '"') continue;
    cleaned.push_back(std::string_view("()*-:^{}").find(c) != std::string_view::npos ? ' ' : c);
  }
  auto first = cleaned.find_first_not_of(' ');
  // A word made up of syntax characters, such as "(*)", is now all spaces and adds no term.
  if (first == std::string::npos) return;
  cleaned = cleaned.substr(first, cleaned.find_last_not_of(' ') - first + 1);
  // Compared after cleaning and with case, so "(AND)" is dropped too while "and" stays a search
  // term.
  if (cleaned == "AND" || cleaned == "OR" || cleaned == "NOT" || cleaned == "NEAR") return;
  if (!expression.empty()) expression += " OR ";
  // Cleaning removed every double quote, so the word cannot close this phrase early. The words foo
  // and bar give "foo" OR "bar".
  expression += '"' + cleaned + '"';
}

}  // namespace

std::string build_recall_match_expression(std::string_view query) {
  std::string expression;
  std::string word;
  for (std::size_t i = 0; i < query.size();) {
    std::size_t len = 1;
    if (white_space_at(query, i, len)) {
      if (!word.empty()) add_term(expression, std::move(word));
      // add_term took the word by move, which leaves its content unspecified, so it is cleared
      // before the next word is gathered.
      word.clear();
    } else {
      word.append(query.substr(i, len));
    }
    i += len;
  }
  // The last word has no separator behind it and would be lost without this call.
  if (!word.empty()) add_term(expression, std::move(word));
  return expression;
}

void index_semantic_memory_chunks(sqlite3* db, const std::string& tab, const std::string& cli,
                                  const std::string& message, const std::string& user_prompt,
                                  const std::string& assistant_summary,
                                  const std::optional<BlockList>& blocks, const std::string& created_at) {
  Statement insert(db, insert_sql<SemanticRecallHit>());
  // The tab, CLI, message and time stay the same for all chunks of the message; the lambda below
  // swaps just the type and the content.
  SemanticRecallHit row{tab, cli, message, "", "", created_at, 0};
  auto chunk = [&](const char* type, std::string content) {
    row.chunk_type = type;
    row.content = std::move(content);
    // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset
    // comes before the bind.
    insert.reset();
    bind_row(insert, row);
    insert.run();
  };
  if (!is_blank(user_prompt)) chunk("user_prompt", user_prompt);
  if (!is_blank(assistant_summary)) chunk("assistant_summary", assistant_summary);
  if (!blocks) return;
  for (const auto& block : *blocks) {
    using B = ChatMessageBlock;
    if (const auto* text = block.get_if<B::Text>()) {
      // The length is in bytes: a text of 80 is skipped and one of 81 is stored.
      if (text->text.size() > 80) chunk("text", single_line_excerpt(text->text, 600));
    } else if (const auto* status = block.get_if<B::Status>()) {
      if (status->level == "error") chunk("error", "error: " + single_line_excerpt(status->text, 300));
    } else if (const auto* change = block.get_if<B::FileChange>()) {
      chunk("file_change", change->change_type + " file: " + change->path);
    } else if (const auto* tool = block.get_if<B::Tool>()) {
      std::string content = "tool " + tool->tool;
      if (tool->summary && !is_blank(*tool->summary))
        content += ": " + single_line_excerpt(*tool->summary, 200);
      chunk("tool_use", content);
    } else if (const auto* command = block.get_if<B::Command>()) {
      // Failure needs an exit code that is present and not zero; a command without one is labelled
      // ok.
      bool failed = command->exit_code && *command->exit_code != 0;
      std::string content = std::string("command ") + (failed ? "failed" : "ok") + ": " +
                            (is_blank(command->label) ? command->command : command->label);
      if (command->output) {
        auto excerpt = single_line_excerpt(*command->output, 300);
        if (!excerpt.empty()) content += "\n" + excerpt;
      }
      chunk("command", content);
    }
  }
}

Expected<std::vector<SemanticRecallHit>> semantic_recall(const TerminalStorage& storage,
                                                         const SemanticRecallRequest& request) {
  return guarded([&] {
    auto db = connect(storage);
    // No limit means 20, and 200 becomes 50. A limit of 0 stays 0 and finds nothing.
    std::uint64_t limit = request.limit ? std::min<std::uint64_t>(*request.limit, 50) : 20;
    std::vector<SemanticRecallHit> hits;
    std::string expression = build_recall_match_expression(request.query);
    if (expression.empty()) return hits;
    // The tab filter sits before LIMIT so a tab's own hits are never crowded
    // out by better-ranked hits of other tabs.
    std::string sql = select_from<SemanticRecallHit>() + " WHERE semantic_memory_fts MATCH ?1";
    // Numbered parameters let this clause stand before ?2 in the text. ?3 exists just when the
    // clause does, so its bind below has the same condition.
    if (request.terminal_tab_id) sql += " AND terminal_tab_id = ?3";
    // FTS5 gives better matches a lower rank, so ascending order puts the best first.
    sql += " ORDER BY rank LIMIT ?2";
    Statement stmt(db.get(), sql);
    stmt.bind(1, expression).bind(2, static_cast<std::int64_t>(limit));
    if (request.terminal_tab_id) stmt.bind(3, *request.terminal_tab_id);
    return read_rows<SemanticRecallHit>(stmt);
  });
}

}  // namespace quarrow::storage
