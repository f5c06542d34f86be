#pragma once
// One folder of a workspace read for the file tree: its names into one text,
// sorted in the tree entry order by their places there, the page asked cut
// out, and the answer written from those rows straight.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"
#include "workspace/workspace_records.hpp"
#include "workspace/workspace_tree.hpp"

namespace quarrow::workspace {

// One folder's page as read: the page's form of its names back to back and
// the rows of the page in the tree entry order, not yet records. A folder of
// many thousands would otherwise be as many records made, grown, moved
// through the sort and written one field at a time.
class FolderPage {
 public:
  struct Row {
    std::size_t name_at;
    std::size_t lower_at;  // in `lowered`, or in `names` when the name is its own lower case
    std::uint32_t name_size;
    std::uint32_t lower_size;
    bool own_lower;
    bool plain;  // written as it is: no byte to escape or check
    bool directory;
    bool children;  // before the page is cut: whether the folder may be read
  };

  std::string base;  // the folder's path and "/", empty for the root
  std::string names;
  std::string lowered;
  std::vector<Row> rows;

  std::string_view name(const Row& r) const { return std::string_view(names).substr(r.name_at, r.name_size); }
  std::string_view lower(const Row& r) const {
    return std::string_view(r.own_lower ? names : lowered).substr(r.lower_at, r.lower_size);
  }

  std::vector<WorkspaceTreeEntry> entries() const;

  // The bytes of the answer's text, exactly as text() writes it.
  std::size_t text_bytes() const;

  // The text the record writer gives for entries(), written from the rows
  // into a buffer of its exact size: most of it is short constant pieces,
  // which a string's appends would each check and grow for.
  std::string text() const;

 private:
  // A name's bytes in the text, without its quotes, and a row's with its keys.
  std::size_t name_bytes(const Row& r) const;
  std::size_t row_bytes(const Row& r, std::size_t base_bytes) const;

  static constexpr std::string_view kRowKeys = R"({"name":,"path":,"kind":,"hasChildren":})";
};

// The page of the folder's entries; a missing root or folder is an empty page,
// a folder outside the root is refused, and so is a page whose answer would
// pass `answer_bound` bytes.
Expected<FolderPage> read_folder_page(const std::string& workspace_root,
                                      const std::optional<std::string>& relative_path, const EntryPage& page,
                                      std::size_t answer_bound);

// The refusal of a listing of `entries` entries past `bound` bytes, which says
// how to ask for it.
std::string past_bound_text(std::size_t entries, std::size_t bound);
// The same check of a listing made elsewhere (an SSH host's).
Status within_answer_bound(const std::vector<WorkspaceTreeEntry>& entries, std::size_t bound);

}  // namespace quarrow::workspace
