#pragma once
// The run console of a workspace: one run of the project's own run command at
// a time, its output streamed as events, its end reported once. However a run
// ends (its command exits, a stop, a replacing start), nothing it started is
// left running.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "platform/owned_threads.hpp"
#include "platform/poison_mutex.hpp"
#include "process/child_process.hpp"
#include "process/launch_profiles.hpp"
#include "process/workspace_target.hpp"
#include "records/page_event.hpp"
#include "records/record_kit.hpp"

namespace quarrow::process {

enum class RuntimeLogStatus { Idle, Starting, Running, Stopping, Stopped, Failed };

std::string_view serialize_runtime_log_status(RuntimeLogStatus status);

inline constexpr const char* kRuntimeConsoleTerminalId = "runtime-console";

struct RuntimeLogSession {
  std::string workspaceId;
  std::string terminalId;
  RuntimeLogStatus status = RuntimeLogStatus::Idle;
  std::optional<std::string> commandPreview;
  std::optional<std::string> profileId;
  std::optional<std::string> detectedStack;
  std::optional<std::uint64_t> startedAtMs;
  std::optional<std::uint64_t> stoppedAtMs;
  std::optional<std::int32_t> exitCode;
  std::optional<std::string> error;
};

std::string serialize_runtime_log_session(const RuntimeLogSession& session);

struct RuntimeLogLineEvent {
  std::string workspaceId;
  std::string terminalId;
  std::string data;
};

// The run's output as it comes, its changes of status, and its end once.
inline constexpr records::PageEvent<RuntimeLogLineEvent> kRuntimeLogLineEvent{"runtime-log:line-appended"};
inline constexpr records::PageEvent<RuntimeLogSession> kRuntimeLogStatusEvent{"runtime-log:status-changed"};
inline constexpr records::PageEvent<RuntimeLogSession> kRuntimeLogExitEvent{"runtime-log:session-exited"};

using SharedFlag = std::shared_ptr<std::atomic<bool>>;
using SharedProcess = std::shared_ptr<PoisonMutex<ProcessHandlePtr>>;

// The registry entry of one workspace; it stays after its run has ended.
struct RunConsoleSession {
  RuntimeLogSession session;
  SharedFlag stop_requested;
  SharedFlag finished;                  // identifies the run: set by whoever ends it first
  SharedProcess process;                // emptied when the run has ended
  std::shared_ptr<OpenStreams> output;  // its two output readers, waited for before the marker
  OwnedThreads workers;                 // the output readers and the watcher; last, so they stop first
};

using RunConsoleRegistry = PoisonMutex<std::map<std::string, std::shared_ptr<RunConsoleSession>>>;

std::uint64_t now_unix_ms();

void emit_runtime_log_line(EventSink& sink, const std::string& workspace_id, const std::string& terminal_id,
                           const std::string& data);
void emit_runtime_log_status(EventSink& sink, const RuntimeLogSession& session);

// Ends the run whose finished flag is `finished`, once: the first caller sets
// the final fields and sends the marker (when asked) and the two closing
// events; later callers, and a run that no longer owns the entry, change and
// send nothing.
RuntimeLogSession finish_runtime_log_session(EventSink& sink, RunConsoleRegistry& registry,
                                             const std::string& workspace_id, const SharedFlag& finished,
                                             RuntimeLogStatus status, std::int32_t exit_code,
                                             std::optional<std::string> error, bool append_marker);

Expected<std::vector<RuntimeLaunchProfile>> runtime_log_detect_profiles(const WorkspaceTargetSources& sources,
                                                                        const std::string& workspace_id);
Expected<RuntimeLogSession> runtime_log_start(const EventSinkPtr& sink,
                                              const std::shared_ptr<RunConsoleRegistry>& registry,
                                              const WorkspaceTargetSources& sources,
                                              const std::string& workspace_id,
                                              const std::optional<std::string>& profile_id,
                                              const std::optional<std::string>& command_override);
Expected<RuntimeLogSession> runtime_log_stop(const EventSinkPtr& sink,
                                             const std::shared_ptr<RunConsoleRegistry>& registry,
                                             const std::string& workspace_id);
Expected<std::optional<RuntimeLogSession>> runtime_log_get_session(RunConsoleRegistry& registry,
                                                                   const std::string& workspace_id);
Expected<RuntimeLogSession> runtime_log_mark_exit(RunConsoleRegistry& registry,
                                                  const std::string& workspace_id, std::int32_t exit_code);

// The child command of a run: locally `$SHELL -lc <text>` in the root; on an
// SSH host through `ssh -tt`, so the remote group gets a hang-up when the
// client ends.
Expected<LaunchSpec> runtime_command(const WorkspaceTarget& target, const std::string& text);

}  // namespace quarrow::process

namespace quarrow::records {

template <>
struct Codec<process::RuntimeLogStatus> {
  static std::string expecting() { return "a runtime log status"; }
  static process::RuntimeLogStatus from(const std::string& s) {
    using S = process::RuntimeLogStatus;
    for (S v : {S::Idle, S::Starting, S::Running, S::Stopping, S::Stopped, S::Failed}) {
      if (process::serialize_runtime_log_status(v) == s) return v;
    }
    fail_data("unknown variant `" + s +
              "`, expected one of `idle`, `starting`, `running`, `stopping`, `stopped`, `failed`");
  }
  static void read_text(TextReader& r, process::RuntimeLogStatus& out) {
    std::string s;
    Codec<std::string>::read_text(r, s);
    out = from(s);
  }
  static void read_value(const Json& v, process::RuntimeLogStatus& out) {
    std::string s;
    Codec<std::string>::read_value(v, s);
    out = from(s);
  }
  static void write(JsonWriter& w, process::RuntimeLogStatus v) {
    w.string(process::serialize_runtime_log_status(v));
  }
  static Json shape(ShapeBook&) {
    return one_of_shape({"idle", "starting", "running", "stopping", "stopped", "failed"});
  }
};

template <>
struct Record<process::RuntimeLogSession> {
  using T = process::RuntimeLogSession;
  static constexpr std::string_view name = "RuntimeLogSession";
  static constexpr auto fields() {
    return FieldList{field("workspaceId", &T::workspaceId), field("terminalId", &T::terminalId),
                     field("status", &T::status),           field("commandPreview", &T::commandPreview),
                     field("profileId", &T::profileId),     field("detectedStack", &T::detectedStack),
                     field("startedAtMs", &T::startedAtMs), field("stoppedAtMs", &T::stoppedAtMs),
                     field("exitCode", &T::exitCode),       field("error", &T::error)};
  }
};

}  // namespace quarrow::records

template <>
struct quarrow::records::Record<quarrow::process::RuntimeLogLineEvent> {
  using T = quarrow::process::RuntimeLogLineEvent;
  static constexpr std::string_view name = "RuntimeLogLineEvent";
  static constexpr auto fields() {
    return FieldList{field("workspaceId", &T::workspaceId), field("terminalId", &T::terminalId),
                     field("data", &T::data)};
  }
};
