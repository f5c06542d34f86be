/*
 * Builds the patch that shows an untracked file as newly added, from bytes read inside the work
 * tree. The reader resolves the path under the root, opens the resolved item and reads it up to a
 * size limit, with nothing returned when a step fails. The patch builder turns that outcome into a
 * note, a binary notice or a hunk of added lines.
 */
#include "workspace/git_file_reads.hpp"

#include "platform/outside_file.hpp"
#include "platform/path_text.hpp"
#include "process/utf8_text.hpp"
#include "workspace/workspace_paths.hpp"

namespace quarrow::workspace {

std::string build_untracked_file_patch(const std::string& workspace_root, const std::string& relative_path) {
  const std::string& path = relative_path;
  std::string patch = "diff --git a/" + path + " b/" + path + "\nnew file mode 100644\n";
  const auto bytes = read_text_file_under_root(workspace_root, relative_path);
  if (!bytes) return patch + "--- /dev/null\n+++ b/" + path + "\n+Unable to read file contents.";
  // A zero byte is looked for in the raw bytes, before decoding, and marks the file as binary.
  if (bytes->find('\0') != std::string::npos)
    return patch + "Binary files /dev/null and b/" + path + " differ";
  patch += "--- /dev/null\n+++ b/" + path;
  std::string text = decode_text_lf(*bytes);
  // An empty file has headers but no hunk.
  if (text.empty()) return patch;
  const std::size_t end = text.find_last_not_of('\n');
  text.resize(end == std::string::npos ? 0 : end + 1);
  std::string lines;
  std::size_t count = 0;
  // The text no longer ends in a line feed here, so a line without one is the last. For "a", an
  // empty line and "b" (four bytes), i goes 0, 2, 3 and then 5, past the size; count is 3 and the
  // hunk header says "+1,3".
  for (std::size_t i = 0; !text.empty() && i <= text.size(); ++count) {
    std::size_t lf = text.find('\n', i);
    std::size_t line_end = lf;
    if (lf == std::string::npos) {
      // Setting lf to the size makes i one more than the size, which ends the loop.
      lf = line_end = text.size();
    } else if (line_end > i && text[line_end - 1] == '\r') {
      --line_end;  // a CR the decoding left before a line feed goes with it
    }
    lines += "\n+";
    lines.append(text, i, line_end - i);
    i = lf + 1;
  }
  return patch + "\n@@ -0,0 +1," + std::to_string(count) + " @@" + lines;
}

std::optional<std::string> read_text_file_under_root(const std::string& workspace_root,
                                                     const std::string& relative_path) {
  // The name as git gives it: its bytes, resolved once and read through what was held.
  auto item = resolve_workspace_path(workspace_root, path_for_page(relative_path));
  if (!item) return std::nullopt;
  auto file = open_workspace_item(*item);
  if (!file) return std::nullopt;
  auto bytes = read_outside_file(*file, kOutsideFileBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// Only a CR directly before an LF is dropped. A lone CR stays, and CR CR LF becomes CR LF, which
// is why the patch builder trims once more.
std::string decode_text_lf(std::string_view bytes) {
  std::string text = process::decode_utf8_lossy(bytes);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

}  // namespace quarrow::workspace
