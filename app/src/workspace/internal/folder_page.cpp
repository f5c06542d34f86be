#include "workspace/internal/folder_page.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include "platform/call_progress.hpp"
#include "platform/child_path.hpp"
#include "platform/file_kind.hpp"
#include "platform/job_tree.hpp"
#include "platform/large_buffers.hpp"
#include "platform/mount_points.hpp"
#include "platform/os_error.hpp"
#include "platform/path_text.hpp"
#include "records/case_mapping.hpp"
#include "records/json_text.hpp"
#include "workspace/internal/workspace_order.hpp"
#include "workspace/workspace_paths.hpp"

namespace quarrow::workspace {

namespace {

using DirHandle = std::unique_ptr<DIR, int (*)(DIR*)>;

bool is_link(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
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

}  // namespace

std::string past_bound_text(std::size_t entries, std::size_t bound) {
  return "要列出的 " + std::to_string(entries) + " 个条目超过了一次回答的上限（" + bound_text(bound) +
         "）；请分页请求（offset、limit）。";
}

Status within_answer_bound(const std::vector<WorkspaceTreeEntry>& entries, std::size_t bound) {
  if (listing_text_bytes(entries) > bound) return Error{past_bound_text(entries.size(), bound)};
  return {};
}

std::vector<WorkspaceTreeEntry> FolderPage::entries() const {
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

std::size_t FolderPage::name_bytes(const Row& r) const {
  return r.plain ? r.name_size : records::json_string_bytes(name(r)) - 2;
}

std::size_t FolderPage::row_bytes(const Row& r, std::size_t base_bytes) const {
  return kRowKeys.size() + 2 * (name_bytes(r) + 2) + base_bytes +
         std::string_view(r.directory ? kDirectoryKind : kFileKind).size() + 2 + (r.children ? 4 : 5);
}

std::size_t FolderPage::text_bytes() const {
  const std::size_t base_bytes = records::json_string_bytes(base) - 2;
  std::size_t bytes = 2 + (rows.empty() ? 0 : rows.size() - 1);
  for (const Row& r : rows) bytes += row_bytes(r, base_bytes);
  return bytes;
}

std::string FolderPage::text() const {
  using namespace std::string_view_literals;
  std::string base_text;
  records::append_json_string_body(base_text, base);
  // Each row's place in the answer, so that runs of rows are written on
  // several threads straight into it: a long folder's text is megabytes of
  // short pieces.
  std::vector<std::size_t> at(rows.size() + 1, 1);
  for (std::size_t i = 0; i < rows.size(); ++i)
    at[i + 1] = at[i] + (i ? 1 : 0) + row_bytes(rows[i], base_text.size());
  std::string out;
  reserve_large(out, at.back() + 1);
  out.resize(at.back() + 1);
  out.front() = '[';
  out.back() = ']';
  // The count is exact; should it ever be off, a run writes nothing past its
  // own place and the answer comes from the record writer instead.
  std::atomic<bool> miscounted{false};
  for_each_piece(
      rows.size(), job_tree_threads(0),
      [&](std::size_t begin, std::size_t end) {
        char* to = out.data() + at[begin];
        char* const limit = out.data() + at[end];
        auto put = [&](std::string_view piece) {
          if (piece.size() > static_cast<std::size_t>(limit - to)) {
            miscounted = true;
            return;
          }
          std::memcpy(to, piece.data(), piece.size());
          to += piece.size();
        };
        std::string escaped;
        auto put_text = [&](const Row& r) {
          if (r.plain) return put(name(r));
          escaped.clear();
          records::append_json_string_body(escaped, name(r));
          put(escaped);
        };
        for (std::size_t i = begin; i < end; ++i) {
          const Row& r = rows[i];
          if (i) put(","sv);
          put(R"({"name":")"sv);
          put_text(r);
          put(R"(","path":")"sv);
          put(base_text);
          put_text(r);
          put(r.directory ? R"(","kind":"directory","hasChildren":)"sv
                          : R"(","kind":"file","hasChildren":)"sv);
          put(r.children ? "true}"sv : "false}"sv);
        }
        if (to != limit) miscounted = true;
      },
      4096);
  if (miscounted) return records::to_json_compact(entries());
  return out;
}

Expected<FolderPage> read_folder_page(const std::string& workspace_root,
                                      const std::optional<std::string>& relative_path, const EntryPage& page,
                                      std::size_t answer_bound) {
  FolderPage listed;
  auto held = resolve_workspace_folder(workspace_root, relative_path.value_or(""));
  if (!held) return Error{held.error()};
  if (!*held) return listed;
  const std::string* real = &(*held)->path;
  const int folder_fd = ::openat((*held)->folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DirHandle dir(folder_fd < 0 ? nullptr : ::fdopendir(folder_fd), &::closedir);
  if (!dir) {
    const int err = errno;
    if (folder_fd >= 0) ::close(folder_fd);
    return Error{"Unable to read workspace directory: " + os_error_text(err)};
  }
  const std::string* root = &(*held)->canonical_root;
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
    note_call_progress();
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
  // Equal keys keep the order the folder gave, as the tree order's stable
  // sort does. On the threads of a walk: the sort is most of a long folder's
  // time. Only the page's rows are kept.
  {
    const auto positions = positions_in_order(rows.size(), job_tree_threads(0), [&](std::size_t i) {
      return std::pair<bool, std::string_view>(!rows[i].directory, listed.lower(rows[i]));
    });
    const std::size_t begin = std::min(page.offset, rows.size());
    const std::size_t end = begin + std::min(page.limit.value_or(rows.size()), rows.size() - begin);
    std::vector<FolderPage::Row> kept(end - begin);
    for (std::size_t i = begin; i < end; ++i) kept[i - begin] = rows[positions[i]];
    rows = std::move(kept);
  }
  // A folder another file system is mounted on is offered as one that may
  // have entries, unread: a mount that stopped answering holds only the calls
  // into it, never the listing of the folder it sits in.
  std::set<std::string> mounts;
  if (std::any_of(rows.begin(), rows.end(), [](const FolderPage::Row& r) { return r.children; }))
    mounts = mount_points();
  for (auto& row : rows) {
    if (!row.children) continue;
    const std::string child = child_path(*real, path_from_page(listed.name(row)));
    if (!mounts.count(child)) row.children = directory_has_children(child);
  }
  // Every entry's path is the folder's own and its name: a file's full path
  // is never made.
  if (*real != *root) listed.base = workspace_relative_path(*root, *real) + "/";
  if (listed.text_bytes() > answer_bound) return Error{past_bound_text(rows.size(), answer_bound)};
  return listed;
}

}  // namespace quarrow::workspace
