#pragma once
// Building and changing the main view's state: the seeded first state, the
// transcript and activity feeds with their caps, the git refresh, ids and
// time texts, deep copies, and how states and single lines reach the page.
// Callers hold the application-state lock around every operation on a state.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/app_store.hpp"
#include "platform/event_sink.hpp"
#include "records/app_state_records.hpp"
#include "records/page_event.hpp"

namespace quarrow::core {

inline constexpr std::size_t kMaxTerminalLinesPerAgent = 200;
inline constexpr std::size_t kMaxActivityItems = 12;
inline constexpr std::size_t kMaxArtifacts = 10;

records::AppStateDto seed_app_state(const std::string& project_root);

void append_agent_terminal_line(records::AppStateDto& state, const std::string& agent_id,
                                records::TerminalLine line);
void post_terminal_line(records::AppStateDto& state, const std::string& agent_id, const std::string& speaker,
                        const std::string& content);
void push_activity(records::AppStateDto& state, const std::string& tone, const std::string& title,
                   const std::string& detail);
// Puts the artifact first and keeps the newest kMaxArtifacts.
void push_artifact(records::AppStateDto& state, records::ReviewArtifact artifact);

void refresh_workspace_git_state(records::WorkspaceState& workspace);
// The same for the state's workspace with git run outside the lock, so a git
// that hangs holds no caller of the state; true when the branch or the dirty
// count changed (the state then wants publishing).
bool refresh_workspace_git_unlocked(PoisonMutex<records::AppStateDto>& state);
std::optional<std::string> git_output_trimmed(const std::string& folder,
                                              const std::vector<std::string>& args);
// Nothing when git failed or did not answer within kGitProbeDeadline.
std::optional<std::string> run_git_capture(const std::string& folder, const std::vector<std::string>& args);
inline constexpr std::chrono::milliseconds kGitProbeDeadline{std::chrono::seconds(10)};
// Entries of a "git status --porcelain" listing: lines not blank after trimming.
std::uint64_t count_status_entries(const std::string& listing);

std::string format_clock_time();
std::string format_local_timestamp();
std::string new_prefixed_id(const std::string& prefix);
std::string current_dir_or_dot();
// The last component of a root path, or "workspace" when it has none.
std::string project_name_for_root(const std::string& project_root);

records::AppStateDto clone_app_state(const records::AppStateDto& state);
records::AgentRuntime clone_agent_runtime(const records::AgentRuntime& runtime);

// The environment record as the desktop program reports it now.
records::EnvironmentState current_environment_state();

// One new line of an agent's transcript.
struct TerminalLineEvent {
  std::string agent_id;
  records::TerminalLine line;
};

inline constexpr records::PageEvent<TerminalLineEvent> kTerminalLineEvent{"terminal-line"};
inline constexpr records::PageEvent<records::AppStateDto> kAppStateEvent{"app-state"};

// Emits "terminal-line"; a missing sink or a failed emit is ignored.
void emit_terminal_line(EventSink* app, const std::string& agent_id, const records::TerminalLine& line);
// Emits "app-state" with the compact state.
void emit_app_state(EventSink* app, const records::AppStateDto& state);
// Appends the line and emits it, under the application-state lock; a
// poisoned lock drops the line.
void append_and_emit_terminal_line(AppStore& store, EventSink* app, const std::string& agent_id,
                                   records::TerminalLine line);
void append_and_emit_terminal_line(PoisonMutex<records::AppStateDto>& state, EventSink* app,
                                   const std::string& agent_id, records::TerminalLine line);
// A new line of `speaker` appended and emitted the same way.
void post_and_emit_terminal_line(PoisonMutex<records::AppStateDto>& state, EventSink* app,
                                 const std::string& agent_id, const std::string& speaker,
                                 const std::string& content);
// Under the application-state lock: a copy is saved to session.json (a
// failure is one line on standard error) and emitted as "app-state". A
// poisoned lock saves and emits nothing.
void publish_app_state(AppStore& store, EventSink* app);
void publish_app_state(PoisonMutex<records::AppStateDto>& state, EventSink* app);
// The same for a caller that already holds the lock.
void publish_locked_state(const records::AppStateDto& state, EventSink* app);

}  // namespace quarrow::core

template <>
struct quarrow::records::Record<quarrow::core::TerminalLineEvent> {
  using T = quarrow::core::TerminalLineEvent;
  static constexpr std::string_view name = "TerminalLineEvent";
  static constexpr auto fields() {
    return FieldList{field("agentId", &T::agent_id), field("line", &T::line)};
  }
};
