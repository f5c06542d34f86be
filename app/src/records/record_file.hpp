#pragma once
// The program's own record files (the settings, the main view's state, the
// conversation memory, the approval rules, the automation stores, the
// session marks), read so that what one holds that cannot be read never
// costs the rest and is never lost or reset in silence: text that is not
// UTF-8 reads with U+FFFD, a record that reads only in part is repaired
// (record_kit.hpp, "repairing reads") and the file copied aside, and one that
// cannot be read at all is moved aside; each is named in a start-up notice.
// A repaired file is written again as it was read, so it is mended once.
// A process that does not own the folder only reads: it moves, copies and
// tells nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/expected.hpp"
#include "platform/utf8_text.hpp"
#include "records/record_helpers.hpp"
#include "records/record_kit.hpp"

namespace quarrow::records {

enum class RecordFileAccess { Owner, ReadOnly };

// What a file that holds only white space stands for.
enum class BlankFile {
  Unreadable,  // a file that lost its text: set aside like any other
  Empty,       // the record's empty value (a list file)
  Absent,      // as if there were no file
};

// The places a repairing read mended, as the notice names them.
std::string mended_places_text(const std::vector<std::string>& places);

// The record the file holds; none when there is no file, or when the file
// could not be read at all (an owner then has set it aside). A reader that
// does not own the folder gets the reason instead.
template <class T, class C = Codec<T>>
Expected<std::optional<T>> read_record_file(const std::string& path, RecordFileAccess access,
                                            BlankFile blank = BlankFile::Unreadable) {
  if (!path_exists(path)) return std::optional<T>();
  const bool owner = access == RecordFileAccess::Owner;
  auto unusable = [&](const std::string& why) -> Expected<std::optional<T>> {
    if (!owner) return Error{why};
    mark_unreadable(path);
    set_aside_unreadable(path);
    return std::optional<T>();
  };
  auto bytes = read_file_bytes(path);
  if (!bytes) return unusable(bytes.error());
  std::vector<std::string> places;
  std::string text;
  if (is_valid_utf8(*bytes)) {
    text = std::move(*bytes);
  } else {
    text = decode_utf8_lossy(*bytes);
    places.push_back("不是有效 UTF-8 的字节");
  }
  std::string_view body = text;
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  if (is_blank(body) && blank != BlankFile::Unreadable) {
    return blank == BlankFile::Empty ? std::optional<T>(T{}) : std::optional<T>();
  }
  auto value = read_json_text_repairing<T, C>(body, places);
  if (!value) return unusable(value.error());
  // What was read is written back in place of the file, whose copy is kept:
  // the next read finds nothing to mend and copies nothing again.
  if (!places.empty() && owner) {
    if (auto kept = keep_copy_aside(path, mended_places_text(places)); !kept) {
      mark_unreadable(path);
    } else {
      (void)write_file_atomically(path, to_json_pretty<T, C>(*value));
    }
  }
  return std::optional<T>(std::move(*value));
}

}  // namespace quarrow::records
