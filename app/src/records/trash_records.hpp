#pragma once
// What a removal the page made put in a trash, as the page shows it and hands
// back to bring it back: a workspace's trash, a discard, a deleted CLI
// session's files.

#include <optional>
#include <string>
#include <vector>

#include "records/record_kit.hpp"

namespace quarrow::records {

// Where a removed item went.
struct TrashedItem {
  std::string path;        // the item as the page named it
  std::string trashed_to;  // where the user finds it now (on the host, for an SSH workspace)
  std::string entry;       // its name in that trash
  // "trash": the user's freedesktop trash (the host's, for an SSH workspace);
  // "workspace": the workspace's own .quarrow-trash folder.
  std::string bin;
  // A copy of the text a discard put back to git's: the item stayed, and
  // bringing the copy back replaces it only while it is as the discard left
  // it, the version `replaces` names.
  bool copy = false;
  std::optional<std::string> replaces;

  bool operator==(const TrashedItem&) const = default;
};

// What the page asks to bring back.
struct TrashedItems {
  std::vector<TrashedItem> items;

  bool operator==(const TrashedItems&) const = default;
};

// One item brought back, or why not.
struct RestoredItem {
  std::string path;
  bool restored = false;
  std::optional<std::string> error;

  bool operator==(const RestoredItem&) const = default;
};

template <>
struct Record<TrashedItem> {
  using T = TrashedItem;
  static constexpr std::string_view name = "TrashedItem";
  static constexpr auto fields() {
    return FieldList{field("path", &T::path),   field("trashedTo", &T::trashed_to),
                     field("entry", &T::entry), field("bin", &T::bin),
                     field("copy", &T::copy),   field("replaces", &T::replaces)};
  }
};

template <>
struct Record<TrashedItems> {
  using T = TrashedItems;
  static constexpr std::string_view name = "TrashedItems";
  static constexpr auto fields() { return FieldList{field("items", &T::items)}; }
};

template <>
struct Record<RestoredItem> {
  using T = RestoredItem;
  static constexpr std::string_view name = "RestoredItem";
  static constexpr auto fields() {
    return FieldList{field("path", &T::path), field("restored", &T::restored), field("error", &T::error)};
  }
};

}  // namespace quarrow::records
