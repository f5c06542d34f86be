#pragma once
// The page state every page saves, and every page hears of: each change of it
// (a page's save, a turn that starts or ends in a tab) goes to every open page
// as "terminal-state-changed" with the stored state and its revision, so all
// pages show the same workspaces and tabs; a page's save names the revision
// its state was read at, and is merged on it.

#include <cstdint>
#include <optional>

#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "records/page_event.hpp"
#include "records/record_kit.hpp"
#include "storage/store_connection.hpp"
#include "storage/terminal_records.hpp"

namespace quarrow::core {

struct PageStateRevision {
  std::uint64_t revision = 0;
};

// The stored workspaces, tabs and active tab (no conversations) at their revision.
struct PageStateChange {
  std::uint64_t revision = 0;
  storage::PersistedTerminalState state;
};

inline constexpr records::PageEvent<PageStateChange> kTerminalStateEvent{"terminal-state-changed"};

// Saves the page's state merged on the revision it was read at, and tells
// every page when the stored state changed.
Status save_page_state(const EventSinkPtr& app, const storage::TerminalStorage& storage,
                       const storage::PersistedTerminalState& state,
                       const std::optional<std::uint64_t>& revision);

// The revision of the stored state now: read before the state, it is never newer than what was read.
Expected<PageStateRevision> load_page_state_revision(const storage::TerminalStorage& storage);

// Tells every page the stored state, after a change made outside a page.
void announce_page_state(EventSink* app, const storage::TerminalStorage& storage);

}  // namespace quarrow::core

template <>
struct quarrow::records::Record<quarrow::core::PageStateRevision> {
  using T = quarrow::core::PageStateRevision;
  static constexpr std::string_view name = "PageStateRevision";
  static constexpr auto fields() { return FieldList{field("revision", &T::revision)}; }
};

template <>
struct quarrow::records::Record<quarrow::core::PageStateChange> {
  using T = quarrow::core::PageStateChange;
  static constexpr std::string_view name = "PageStateChange";
  static constexpr auto fields() {
    return FieldList{field("revision", &T::revision), field("state", &T::state)};
  }
};
