#include "workspace/workspace_tree.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "core/workspace_sources.hpp"
#include "platform/child_path.hpp"
#include "platform/file_kind.hpp"
#include "platform/job_tree.hpp"
#include "platform/os_error.hpp"
#include "platform/path_text.hpp"
#include "platform/reply_bounds.hpp"
#include "process/utf8_text.hpp"
#include "records/case_mapping.hpp"
#include "workspace/internal/remote_scripts.hpp"
#include "workspace/internal/workspace_order.hpp"
#include "workspace/internal/workspace_walk.hpp"
#include "workspace/workspace_paths.hpp"

namespace quarrow::workspace {

namespace {

using DirHandle = std::unique_ptr<DIR, int (*)(DIR*)>;

DirHandle open_dir(const std::string& path) { return DirHandle(::opendir(path.c_str()), &::closedir); }

bool is_link(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool entry_precedes(const WalkedEntry* a, const WalkedEntry* b) {
  return key_precedes_parts(!a->is_directory, a->lower_path, !b->is_directory, b->lower_path);
}

std::vector<WorkspaceTreeEntry> tree_list(const WorkspaceWalk& walk,
                                          const std::vector<const WalkedEntry*>& sorted) {
  std::vector<WorkspaceTreeEntry> list;
  list.reserve(sorted.size());
  for (const WalkedEntry* e : sorted) {
    const bool children =
        e->folder >= 0 && !walk.folders[static_cast<std::size_t>(e->folder)].entries.empty();
    list.push_back({e->name, e->path, e->is_directory ? kDirectoryKind : kFileKind, children});
  }
  return list;
}

// About what one entry adds to the answer: its tree row and its candidate.
std::size_t answer_bytes(const WalkedEntry& e, std::size_t root_bytes) {
  return 2 * e.name.size() + 5 * e.path.size() + root_bytes + 160;
}

// How many of each folder's sorted entries the answer holds: all while they
// fit kAnswerBytes, else whole folders, shallowest first, then a part of the
// one that spends the bound. None when nothing had to be left out.
std::optional<std::vector<std::size_t>> capped_counts(const WorkspaceWalk& walk, std::size_t root_bytes,
                                                      std::size_t bound) {
  std::size_t total = 0;
  for (const auto& folder : walk.folders)
    for (const auto& e : folder.entries) total += answer_bytes(e, root_bytes);
  if (total <= bound) return std::nullopt;
  std::vector<std::size_t> order(walk.folders.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto depth = [&](std::size_t i) {
    const std::string& path = walk.folders[i].path;
    return path.empty() ? 0 : 1 + std::count(path.begin(), path.end(), '/');
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const auto da = depth(a), db = depth(b);
    return da != db ? da < db : walk.folders[a].path < walk.folders[b].path;
  });
  std::vector<std::size_t> counts(walk.folders.size(), 0);
  std::size_t spent = 0;
  for (std::size_t i : order) {
    for (const auto& e : walk.folders[i].entries) {
      spent += answer_bytes(e, root_bytes);
      if (spent > bound) return counts;
      ++counts[i];
    }
  }
  return counts;
}

// The record of a finished walk, built on the walk's threads: what a one-thread
// walk followed by one stable sort per folder and one of the candidates gives.
WorkspaceFileIndexResponse index_of_walk(const WorkspaceWalk& walk, unsigned threads, std::size_t bound) {
  const std::string root = process::decode_utf8_lossy(walk.root);
  const std::string prefix = root == "/" ? root : root + "/";
  // One sort of every entry: each folder's entries then come in its order as
  // well, for within a folder the walk meets them as the folder yielded them.
  std::vector<WalkedItem> order = items_in_walk_order(walk);
  parallel_stable_sort(
      order, threads,
      [](const WalkedItem& a, const WalkedItem& b) { return entry_precedes(a.entry, b.entry); },
      [](std::size_t, std::size_t) {});
  const WalkedFolder* first = walk.folders.data();
  std::vector<std::vector<const WalkedEntry*>> sorted(walk.folders.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i].reserve(walk.folders[i].entries.size());
  for (const WalkedItem& item : order)
    sorted[static_cast<std::size_t>(item.folder - first)].push_back(item.entry);
  const auto counts = capped_counts(walk, prefix.size(), bound);
  // Whether each entry is in the answer, by folder and position in the folder.
  std::vector<std::vector<char>> kept(walk.folders.size());
  if (counts) {
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      kept[i].assign(walk.folders[i].entries.size(), 0);
      sorted[i].resize((*counts)[i]);
      for (const WalkedEntry* e : sorted[i])
        kept[i][static_cast<std::size_t>(e - walk.folders[i].entries.data())] = 1;
    }
  }
  // Made on one thread, as the candidates below.
  std::vector<std::vector<WorkspaceTreeEntry>> lists(walk.folders.size());
  for (std::size_t i = 0; i < lists.size(); ++i) lists[i] = tree_list(walk, sorted[i]);
  WorkspaceFileIndexResponse index;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    // A capped answer lists no folder it kept none of.
    if (counts && lists[i].empty() && !walk.folders[i].entries.empty()) continue;
    // A folder the walk did not enter still has its member, with no children.
    for (const WalkedEntry* e : sorted[i])
      if (e->is_directory && e->folder < 0) index.entries_by_parent.try_emplace(e->path);
    auto [member, added] = index.entries_by_parent.try_emplace(walk.folders[i].path, std::move(lists[i]));
    if (!added) {
      // Two names that read the same once made text share one member.
      for (auto& entry : lists[i]) member->second.push_back(std::move(entry));
      sort_tree_entries(member->second);
    }
  }

  // Made on one thread: the many small texts made on every thread at once
  // waited on the allocator's locks longer than they took to make.
  index.files.reserve(order.size());
  for (const WalkedItem& item : order) {
    if (counts) {
      const auto f = static_cast<std::size_t>(item.folder - first);
      if (!kept[f][static_cast<std::size_t>(item.entry - item.folder->entries.data())]) continue;
    }
    const WalkedEntry& e = *item.entry;
    index.files.push_back(
        {e.path, e.name, e.path, prefix + e.path, e.is_directory ? kDirectoryKind : kFileKind});
  }
  if (counts) index.truncated = true;
  return index;
}

// The bytes of a listing's answer exactly as the writer makes it: the keys and
// punctuation of each row, its texts escaped, a comma between rows.
std::size_t listing_text_bytes(const std::vector<WorkspaceTreeEntry>& entries) {
  constexpr std::size_t kRowKeys = std::string_view(R"({"name":,"path":,"kind":,"hasChildren":})").size();
  std::size_t bytes = 2 + (entries.empty() ? 0 : entries.size() - 1);
  for (const auto& e : entries)
    bytes += kRowKeys + records::json_string_bytes(e.name) + records::json_string_bytes(e.path) +
             records::json_string_bytes(e.kind) + (e.has_children ? 4 : 5);
  return bytes;
}

std::string bound_text(std::size_t bound) {
  constexpr std::size_t kMb = std::size_t{1} << 20;
  return bound >= kMb && bound % kMb == 0 ? std::to_string(bound / kMb) + " MB"
                                          : std::to_string(bound) + " 字节";
}

std::string past_bound_text(std::size_t entries, std::size_t bound) {
  return "要列出的 " + std::to_string(entries) + " 个条目超过了一次回答的上限（" + bound_text(bound) +
         "）；请分页请求（offset、limit）。";
}

Status within_answer_bound(const std::vector<WorkspaceTreeEntry>& entries, std::size_t bound) {
  if (listing_text_bytes(entries) > bound) return Error{past_bound_text(entries.size(), bound)};
  return {};
}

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

  std::vector<WorkspaceTreeEntry> entries() const {
    std::vector<WorkspaceTreeEntry> list;
    list.reserve(rows.size());
    for (const Row& r : rows) {
      const std::string_view n = name(r);
      std::string path;
      path.reserve(base.size() + n.size());
      path += base;
      path += n;
      list.push_back({std::string(n), std::move(path), r.directory ? kDirectoryKind : kFileKind, r.children});
    }
    return list;
  }

  // The bytes of the answer's text, exactly as text() writes it.
  std::size_t text_bytes() const {
    const std::size_t base_bytes = records::json_string_bytes(base) - 2;
    std::size_t bytes = 2 + (rows.empty() ? 0 : rows.size() - 1);
    for (const Row& r : rows) {
      const std::size_t name_bytes = r.plain ? r.name_size + 2 : records::json_string_bytes(name(r));
      bytes += kRowKeys.size() + 2 * name_bytes + base_bytes +
               std::string_view(r.directory ? kDirectoryKind : kFileKind).size() + 2 + (r.children ? 4 : 5);
    }
    return bytes;
  }

  // The text the record writer gives for entries(), written from the rows
  // into a buffer of its exact size: most of it is short constant pieces,
  // which a string's appends would each check and grow for.
  std::string text() const {
    using namespace std::string_view_literals;
    std::string out(text_bytes(), '\0');
    char* at = out.data();
    auto put = [&](std::string_view piece) {
      // The count is exact; should it ever fall short, the text grows rather than overrun.
      if (piece.size() > static_cast<std::size_t>(out.data() + out.size() - at)) {
        const auto used = static_cast<std::size_t>(at - out.data());
        out.resize(std::max(2 * out.size(), used + piece.size()));
        at = out.data() + used;
      }
      std::memcpy(at, piece.data(), piece.size());
      at += piece.size();
    };
    std::string escaped;
    auto put_text = [&](const Row& r) {
      if (r.plain) return put(name(r));
      escaped.clear();
      records::append_json_string_body(escaped, name(r));
      put(escaped);
    };
    std::string base_text;
    records::append_json_string_body(base_text, base);
    put("["sv);
    for (const Row& r : rows) {
      if (&r != rows.data()) put(","sv);
      put(R"({"name":")"sv);
      put_text(r);
      put(R"(","path":")"sv);
      put(base_text);
      put_text(r);
      put(r.directory ? R"(","kind":"directory","hasChildren":)"sv : R"(","kind":"file","hasChildren":)"sv);
      put(r.children ? "true}"sv : "false}"sv);
    }
    put("]"sv);
    out.resize(static_cast<std::size_t>(at - out.data()));
    return out;
  }

 private:
  static constexpr std::string_view kRowKeys = R"({"name":,"path":,"kind":,"hasChildren":})";
};

Expected<FolderPage> read_folder_page(const std::string& workspace_root,
                                      const std::optional<std::string>& relative_path, const EntryPage& page,
                                      std::size_t answer_bound) {
  FolderPage listed;
  if (!is_folder(workspace_root)) return listed;
  auto root = canonical_path(workspace_root);
  if (!root) return Error{"Unable to resolve workspace root: " + root.error()};
  const std::string cleaned = clean_request_path(relative_path.value_or(""));
  const std::string folder = cleaned.empty() ? *root : join_request_path(*root, cleaned);
  if (!is_folder(folder)) return listed;
  auto real = canonical_path(folder);
  if (!real) return Error{"Unable to resolve target directory: " + real.error()};
  if (!is_within_root(*root, *real)) return Error{"Requested directory is outside the workspace root."};
  DirHandle dir = open_dir(*real);
  if (!dir) return Error{"Unable to read workspace directory: " + os_error_text(errno)};
  std::string& names = listed.names;
  std::vector<FolderPage::Row>& rows = listed.rows;
  // The folder's size is about the bytes of its entries on most file systems
  // (at least 12 an entry): room reserved past what is used is never touched,
  // and a long folder's texts are not grown and copied many times over.
  struct stat folder_st {};
  if (::fstat(::dirfd(dir.get()), &folder_st) == 0 && folder_st.st_size > 0) {
    const auto hint =
        std::min<std::size_t>(static_cast<std::size_t>(folder_st.st_size), std::size_t{256} << 20);
    names.reserve(hint);
    rows.reserve(hint / 12);
  }
  while (const dirent* d = ::readdir(dir.get())) {
    const std::string_view raw(d->d_name);
    if (raw == "." || raw == "..") continue;
    bool ascii = true, plain = true, upper = false;
    for (const char ch : raw) {
      const auto c = static_cast<unsigned char>(ch);
      ascii &= c < 0x80;
      plain &= c >= 0x20 && c != '"' && c != '\\';
      upper |= c >= 'A' && c <= 'Z';
    }
    const std::size_t name_at = names.size();
    if (ascii)
      names += raw;
    else
      names += path_for_page(raw);
    const std::string_view name = std::string_view(names).substr(name_at);
    if (is_ignored_directory_name(name)) {
      names.resize(name_at);
      continue;
    }
    // The folder tells most entries' kinds itself; only a link, or an entry
    // whose kind it does not tell, is looked up.
    const bool looked_up = d->d_type == DT_LNK || d->d_type == DT_UNKNOWN;
    const bool directory = looked_up ? is_folder(child_path(*real, raw)) : d->d_type == DT_DIR;
    // A link out of the workspace is listed but never read. Whether a folder
    // has children is read below, for the entries of the page only.
    bool readable = directory;
    if (directory && looked_up) {
      const std::string full = child_path(*real, raw);
      if (is_link(full)) {
        auto resolved = canonical_path(full);
        readable = resolved && is_within_root(*root, *resolved);
      }
    }
    // Every path starts with the folder's, so the names alone order them;
    // a lower-case ASCII name is its own key.
    const auto size = static_cast<std::uint32_t>(name.size());
    FolderPage::Row row{name_at, name_at, size, size, true, ascii && plain, directory, readable};
    if (!ascii || upper) {
      row.own_lower = false;
      row.lower_at = listed.lowered.size();
      records::append_unicode_case(listed.lowered, name, records::UnicodeCase::Lower);
      row.lower_size = static_cast<std::uint32_t>(listed.lowered.size() - row.lower_at);
    }
    rows.push_back(row);
  }
  // Equal keys keep the order the folder gave (a later name is further along
  // in `names`), as the tree order's stable sort does.
  // On the threads of a walk: the sort is most of a long folder's time.
  parallel_stable_sort(
      rows, job_tree_threads(0),
      [&](const FolderPage::Row& a, const FolderPage::Row& b) {
        const std::string_view la = listed.lower(a), lb = listed.lower(b);
        if (a.directory != b.directory || la != lb)
          return key_precedes_parts(!a.directory, la, !b.directory, lb);
        return a.name_at < b.name_at;
      },
      [](std::size_t, std::size_t) {});
  const std::size_t begin = std::min(page.offset, rows.size());
  const std::size_t end = begin + std::min(page.limit.value_or(rows.size()), rows.size() - begin);
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(end), rows.end());
  rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(begin));
  for (auto& row : rows)
    if (row.children)
      row.children = directory_has_children(child_path(*real, path_from_page(listed.name(row))));
  // Every entry's path is the folder's own and its name: a file's full path
  // is never made.
  if (*real != *root) listed.base = workspace_relative_path(*root, *real) + "/";
  if (listed.text_bytes() > answer_bound) return Error{past_bound_text(rows.size(), answer_bound)};
  return listed;
}

// The answer's text written into one buffer of about its size, which a long
// listing would otherwise grow and copy many times over.
template <class T>
records::Written<T> written_in(const T& value, std::size_t bytes) {
  records::JsonWriter w(false);
  w.out().reserve(bytes);
  records::Codec<T>::write(w, value);
  return {w.take()};
}

// About the bytes of an entry's row: its texts and its keys.
std::size_t row_bytes(const WorkspaceTreeEntry& e) { return e.name.size() + e.path.size() + 64; }

std::size_t text_bytes(const std::vector<WorkspaceTreeEntry>& entries) {
  std::size_t bytes = 2;
  for (const auto& e : entries) bytes += row_bytes(e);
  return bytes;
}

std::size_t text_bytes(const WorkspaceFileIndexResponse& index) {
  std::size_t bytes = 64;
  for (const auto& [parent, entries] : index.entries_by_parent)
    bytes += parent.size() + 4 + text_bytes(entries);
  for (const auto& f : index.files)
    bytes += f.id.size() + f.name.size() + f.relative_path.size() + f.absolute_path.value_or("").size() + 80;
  return bytes;
}

WorkspaceFileIndexResponse empty_index() {
  WorkspaceFileIndexResponse index;
  index.entries_by_parent.try_emplace("");
  return index;
}

}  // namespace

bool directory_has_children(const std::string& folder) {
  DirHandle dir = open_dir(folder);
  if (!dir) return false;
  while (const dirent* d = ::readdir(dir.get())) {
    const std::string_view name(d->d_name);
    if (name != "." && name != ".." && name != ".git") return true;
  }
  return false;
}

Expected<std::vector<WorkspaceTreeEntry>> list_local_workspace_entries(
    const std::string& workspace_root, const std::optional<std::string>& relative_path, const EntryPage& page,
    std::size_t answer_bound) {
  auto read = read_folder_page(workspace_root, relative_path, page, answer_bound);
  if (!read) return Error{read.error()};
  return read->entries();
}

Expected<WorkspaceFileIndexResponse> build_local_file_index(const std::string& workspace_root,
                                                            std::size_t answer_bound) {
  if (!is_folder(workspace_root)) return empty_index();
  auto root = canonical_path(workspace_root);
  if (!root) return Error{"Unable to resolve workspace root: " + root.error()};
  WorkspaceWalkOptions options;
  options.skip_directory = is_ignored_directory_name;
  options.lower_case_paths = true;
  auto walk = walk_workspace(*root, options);
  if (!walk) return Error{walk.error()};
  return index_of_walk(*walk, job_tree_threads(options.threads), answer_bound);
}

Expected<std::vector<WorkspaceTreeEntry>> list_target_workspace_entries(
    const process::WorkspaceTarget& target, const std::optional<std::string>& relative_path,
    const EntryPage& page) {
  if (const auto* local = std::get_if<process::LocalTarget>(&target))
    return list_local_workspace_entries(local->root, relative_path, page);
  auto value =
      process::run_workspace_python_helper(target, scripts::item_script(scripts::list_workspace_entries_py),
                                           {relative_path.value_or(""), std::to_string(page.offset),
                                            page.limit ? std::to_string(*page.limit) : ""});
  if (!value) return Error{value.error()};
  // The script measures the page as it would send it and sends only its count
  // when that passes the bound.
  if (value->is_object() && value->contains("pastBound") && (*value)["pastBound"].is_number_unsigned())
    return Error{past_bound_text((*value)["pastBound"].get<std::size_t>(), kAnswerBytes)};
  auto entries = records::read_json_value<std::vector<WorkspaceTreeEntry>>(*value);
  if (!entries) return Error{"Failed to decode remote workspace tree entries: " + entries.error()};
  if (auto fits = within_answer_bound(*entries, kAnswerBytes); !fits) return Error{fits.error()};
  return entries;
}

Expected<WorkspaceFileIndexResponse> build_target_file_index(const process::WorkspaceTarget& target) {
  if (const auto* local = std::get_if<process::LocalTarget>(&target))
    return build_local_file_index(local->root);
  auto value = process::run_workspace_python_helper(
      target, scripts::item_script(scripts::workspace_file_index_py), {});
  if (!value) return Error{value.error()};
  auto index = records::read_json_value<WorkspaceFileIndexResponse>(*value);
  if (!index) return Error{"Failed to decode remote workspace file index: " + index.error()};
  return index;
}

Expected<records::Written<std::vector<WorkspaceTreeEntry>>> list_workspace_entries(
    core::AppStore& store, const std::string& project_root, const std::optional<std::string>& relative_path,
    const std::optional<std::string>& workspace_id, std::optional<std::uint32_t> offset,
    std::optional<std::uint32_t> limit) {
  auto target =
      process::resolve_workspace_target(core::workspace_target_sources(store), workspace_id, project_root);
  if (!target) return Error{target.error()};
  EntryPage page;
  page.offset = offset.value_or(0);
  if (limit) page.limit = *limit;
  if (const auto* local = std::get_if<process::LocalTarget>(&*target)) {
    auto read = read_folder_page(local->root, relative_path, page, kAnswerBytes);
    if (!read) return Error{read.error()};
    return records::Written<std::vector<WorkspaceTreeEntry>>{read->text()};
  }
  auto entries = list_target_workspace_entries(*target, relative_path, page);
  if (!entries) return Error{entries.error()};
  return written_in(*entries, text_bytes(*entries));
}

Expected<records::Written<WorkspaceFileIndexResponse>> get_workspace_file_index(
    core::AppStore& store, const std::string& project_root, const std::optional<std::string>& workspace_id) {
  auto target =
      process::resolve_workspace_target(core::workspace_target_sources(store), workspace_id, project_root);
  if (!target) return Error{target.error()};
  auto index = build_target_file_index(*target);
  if (!index) return Error{index.error()};
  return written_in(*index, text_bytes(*index));
}

}  // namespace quarrow::workspace
