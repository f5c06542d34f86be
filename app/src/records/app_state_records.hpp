/*
 * Plain value structs come first, followed by one Record descriptor for each, which pairs JSON
 * keys with member pointers. AppStateDto is the root, and its descriptor leads to the nested ones.
 * A new member must be added to its descriptor by hand, while the defaulted equality picks it up
 * by itself. Modes, statuses and times are plain strings, so the types themselves do not limit
 * which words they hold.
 */
#pragma once
// The main view's state: the project, the agent lanes with their CLI runtimes,
// artifacts, activity, transcripts and environment (session.json, "app-state").

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/expected.hpp"
#include "records/record_kit.hpp"

namespace quarrow::records {

// The project-wide part of the state. Equality covers each member, so a change of branch or of a
// count alone makes two states differ.
struct WorkspaceState {
  std::string project_name;
  std::string project_root;
  std::string branch;
  std::string current_writer;
  std::string active_agent;
  // None while no `git status` has finished: unknown is not clean.
  std::optional<std::uint64_t> dirty_files;
  // Unlike dirty_files this has no unknown state: it starts at 0, and 0 does not tell whether
  // checks have run.
  std::uint64_t failing_checks = 0;
  // Empty when there is no snapshot to name, which stays distinct from an empty string.
  std::optional<std::string> last_snapshot;

  bool operator==(const WorkspaceState&) const = default;
};

// One entry of a resource group. Only the name and the enabled flag are plain values; the optional
// details can be absent without being confused with blank text.
struct AgentResourceItem {
  std::string name;
  bool enabled = false;
  std::optional<std::string> version;
  std::optional<std::string> source;
  std::optional<std::string> detail;

  bool operator==(const AgentResourceItem&) const = default;
};

// Keeps three cases apart: not supported, supported with no items, and an error. The error sits
// beside the items rather than replacing them, so a group can carry both.
struct AgentResourceGroup {
  bool supported = false;
  std::vector<AgentResourceItem> items;
  std::optional<std::string> error;

  bool operator==(const AgentResourceGroup&) const = default;
};

// The four kinds are fixed members rather than a map, so a further kind needs a member here and an
// entry in the descriptor.
struct AgentRuntimeResources {
  AgentResourceGroup mcp;
  AgentResourceGroup plugin;
  AgentResourceGroup extension;
  AgentResourceGroup skill;

  bool operator==(const AgentRuntimeResources&) const = default;
};

// What is known of one agent's CLI. The default value describes a CLI that is not installed, with
// no path, version or error.
struct AgentRuntime {
  bool installed = false;
  std::optional<std::string> command_path;
  std::optional<std::string> version;
  std::optional<std::string> last_error;
  AgentRuntimeResources resources;  // four unsupported, empty groups by default

  bool operator==(const AgentRuntime&) const = default;
};

// One agent lane. The runtime is held by value, so copying a card copies its resource lists too,
// and comparing cards compares them.
struct AgentCard {
  std::string id;
  std::string label;
  std::string mode;
  std::string status;
  std::string specialty;
  std::string summary;
  std::string pending_action;
  std::string session_ref;
  // Takes part in equality, so two cards that differ only in this text are unequal.
  std::string last_sync;
  AgentRuntime runtime;

  bool operator==(const AgentCard&) const = default;
};

// The kind and confidence are free words here; for review jobs CliFacts holds such words, for
// example "ui-note" and "medium" in the Gemini row.
struct ReviewArtifact {
  std::string id;
  std::string source;
  std::string title;
  std::string kind;
  std::string summary;
  std::string confidence;
  std::string created_at;

  bool operator==(const ReviewArtifact&) const = default;
};

// One entry of the activity list. The time is text, so the default comparison is by characters and
// not by moment.
struct ActivityItem {
  std::string id;
  std::string time;
  std::string tone;
  std::string title;
  std::string detail;

  bool operator==(const ActivityItem&) const = default;
};

// One line of a transcript. It does not name its agent; that comes from the key it is filed under
// in terminal_by_agent.
struct TerminalLine {
  std::string id;
  std::string speaker;
  std::string content;
  std::string time;

  bool operator==(const TerminalLine&) const = default;
};

// Both readiness flags start false, so an environment that was never filled in does not read as
// ready.
struct EnvironmentState {
  std::string backend;
  bool shell_ready = false;
  bool toolchain_ready = false;
  std::vector<std::string> notes;

  bool operator==(const EnvironmentState&) const = default;
};

// The root record, owning everything below it by value: a copy is independent of its source. The
// vectors keep their order, and that order counts in equality.
struct AppStateDto {
  WorkspaceState workspace;
  std::vector<AgentCard> agents;
  std::vector<ReviewArtifact> artifacts;
  std::vector<ActivityItem> activity;
  std::map<std::string, std::vector<TerminalLine>> terminal_by_agent;  // written in ascending key order
  EnvironmentState environment;

  bool operator==(const AppStateDto&) const = default;
};

// The count a prompt tells a CLI: an unknown count is said as such, never as 0.
inline std::string dirty_files_text(const std::optional<std::uint64_t>& dirty_files) {
  // The test is for presence, not for the number: a known 0 gives "0", 3 gives "3", and only an
  // empty optional gives the unknown text.
  return dirty_files ? std::to_string(*dirty_files) : std::string("unknown (git status has not answered)");
}

// The `backend` the native program writes into the environment record.
inline constexpr const char* kEnvironmentBackend = "quarrow";

// ---- descriptors ----

template <>
struct Record<WorkspaceState> {
  static constexpr std::string_view name = "WorkspaceState";
  static constexpr auto fields() {
    using W = WorkspaceState;
    // The two counts name their codecs explicitly. They must fit the members: dirtyFiles needs the
    // optional form to keep "unknown" apart from 0, failingChecks the plain one.
    return FieldList{field("projectName", &W::project_name),
                     field("projectRoot", &W::project_root),
                     field("branch", &W::branch),
                     field("currentWriter", &W::current_writer),
                     field("activeAgent", &W::active_agent),
                     field_as<OptionalUsizeCodec>("dirtyFiles", &W::dirty_files),
                     field_as<UsizeCodec>("failingChecks", &W::failing_checks),
                     field("lastSnapshot", &W::last_snapshot)};
  }
};

template <>
struct Record<AgentResourceItem> {
  static constexpr std::string_view name = "AgentResourceItem";
  static constexpr auto fields() {
    using I = AgentResourceItem;
    // The three optional members use the same field() as the plain ones; the member's type tells
    // them apart.
    return FieldList{field("name", &I::name), field("enabled", &I::enabled), field("version", &I::version),
                     field("source", &I::source), field("detail", &I::detail)};
  }
};

template <>
struct Record<AgentResourceGroup> {
  static constexpr std::string_view name = "AgentResourceGroup";
  static constexpr auto fields() {
    using G = AgentResourceGroup;
    // "items" is a list of AgentResourceItem, so it relies on the descriptor above.
    return FieldList{field("supported", &G::supported), field("items", &G::items), field("error", &G::error)};
  }
};

template <>
struct Record<AgentRuntimeResources> {
  static constexpr std::string_view name = "AgentRuntimeResources";
  static constexpr auto fields() {
    using R = AgentRuntimeResources;
    // The keys are singular, like the members, although each holds a whole group.
    return FieldList{field("mcp", &R::mcp), field("plugin", &R::plugin), field("extension", &R::extension),
                     field("skill", &R::skill)};
  }
};

template <>
struct Record<AgentRuntime> {
  static constexpr std::string_view name = "AgentRuntime";
  static constexpr auto fields() {
    using R = AgentRuntime;
    // "resources" is the only field in these descriptors marked use_default; its member's default
    // is the four unsupported, empty groups.
    return FieldList{field("installed", &R::installed), field("commandPath", &R::command_path),
                     field("version", &R::version), field("lastError", &R::last_error),
                     field("resources", &R::resources, use_default)};
  }
};

template <>
struct Record<AgentCard> {
  static constexpr std::string_view name = "AgentCard";
  static constexpr auto fields() {
    using C = AgentCard;
    // The keys are camelCase while the members use underscores, so renaming a member leaves the
    // JSON alone, but changing a key changes the stored form.
    return FieldList{field("id", &C::id),
                     field("label", &C::label),
                     field("mode", &C::mode),
                     field("status", &C::status),
                     field("specialty", &C::specialty),
                     field("summary", &C::summary),
                     field("pendingAction", &C::pending_action),
                     field("sessionRef", &C::session_ref),
                     field("lastSync", &C::last_sync),
                     field("runtime", &C::runtime)};
  }
};

template <>
struct Record<ReviewArtifact> {
  static constexpr std::string_view name = "ReviewArtifact";
  static constexpr auto fields() {
    using A = ReviewArtifact;
    // "createdAt" is passed on as text; no date is parsed here.
    return FieldList{field("id", &A::id),
                     field("source", &A::source),
                     field("title", &A::title),
                     field("kind", &A::kind),
                     field("summary", &A::summary),
                     field("confidence", &A::confidence),
                     field("createdAt", &A::created_at)};
  }
};

template <>
struct Record<ActivityItem> {
  static constexpr std::string_view name = "ActivityItem";
  static constexpr auto fields() {
    using A = ActivityItem;
    // Five plain strings, none of them optional, so an item has no way to mark a part as absent
    // other than blank text.
    return FieldList{field("id", &A::id), field("time", &A::time), field("tone", &A::tone),
                     field("title", &A::title), field("detail", &A::detail)};
  }
};

template <>
struct Record<TerminalLine> {
  static constexpr std::string_view name = "TerminalLine";
  static constexpr auto fields() {
    using L = TerminalLine;
    return FieldList{field("id", &L::id), field("speaker", &L::speaker), field("content", &L::content),
                     field("time", &L::time)};
  }
};

template <>
struct Record<EnvironmentState> {
  static constexpr std::string_view name = "EnvironmentState";
  static constexpr auto fields() {
    using E = EnvironmentState;
    // "notes" is a list of plain strings and needs no descriptor of its own.
    return FieldList{field("backend", &E::backend), field("shellReady", &E::shell_ready),
                     field("toolchainReady", &E::toolchain_ready), field("notes", &E::notes)};
  }
};

template <>
struct Record<AppStateDto> {
  static constexpr std::string_view name = "AppStateDto";
  static constexpr auto fields() {
    using S = AppStateDto;
    // Ties the descriptors above together. "terminalByAgent" is the one map among them: agent keys
    // "codex" and "claude" are written with "claude" first, whatever order they were added in.
    return FieldList{field("workspace", &S::workspace),
                     field("agents", &S::agents),
                     field("artifacts", &S::artifacts),
                     field("activity", &S::activity),
                     field("terminalByAgent", &S::terminal_by_agent),
                     field("environment", &S::environment)};
  }
};

// session.json text (only white space may follow the record).
Expected<AppStateDto> deserialize_app_state_dto_from_json_text(std::string_view text);

}  // namespace quarrow::records
