/*
 * Finds a readable name for a tab, from its own id or from a message's, falling back to the id
 * given when no title can be had.
 */
#include "storage/internal/tables.hpp"

namespace quarrow::storage {

std::string tab_title(sqlite3* db, const std::string& tab_id) {
  Statement stmt(db, "SELECT title FROM terminal_tabs WHERE id = ?1");
  stmt.bind(1, tab_id);
  std::string title = stmt.step() && !stmt.is_null(0) ? stmt.text(0) : tab_id;
  (void)stmt.take_repaired();  // the name given is what could be read
  return title;
}

std::string tab_title_of_message(sqlite3* db, const std::string& message_id) {
  // The left join keeps a message whose tab row is gone, so the tab's id can replace the title.
  Statement stmt(db,
                 "SELECT coalesce(t.title, m.terminal_tab_id) FROM chat_messages m "
                 "LEFT JOIN terminal_tabs t ON t.id = m.terminal_tab_id WHERE m.id = ?1");
  stmt.bind(1, message_id);
  std::string title = stmt.step() && !stmt.is_null(0) ? stmt.text(0) : message_id;
  (void)stmt.take_repaired();
  return title;
}

}  // namespace quarrow::storage
