#pragma once
// Interactive shells on pseudo-terminals, one per terminal tab: the local
// $SHELL, or the login shell of the workspace's SSH host.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "platform/owned_threads.hpp"
#include "platform/poison_mutex.hpp"
#include "process/child_process.hpp"
#include "process/workspace_target.hpp"
#include "records/page_event.hpp"
#include "records/record_kit.hpp"
#include "records/word_codec.hpp"

namespace quarrow::process {

// Input the terminal has not taken yet. The session's thread writes it out as
// the terminal accepts it, so no caller ever blocks on a terminal that does
// not read, and one such tab holds up no other.
struct PtyInput {
  std::string pending;
  bool closed = false;  // the session is closing: nothing more is written
};

// The most input one terminal holds back; a write past it is refused.
inline constexpr std::size_t kPtyInputLimit = std::size_t{4} * 1024 * 1024;

// What a terminal printed last, kept so a page that reloads or opens later shows
// it; each piece sent is numbered, so a page joins the kept text and the pieces
// after it without a gap or a double.
struct PtyHistory {
  std::string text;        // the newest output, at most kPtyHistoryBytes, from a line's start
  std::uint64_t last = 0;  // the number of the newest piece in `text`
};
inline constexpr std::size_t kPtyHistoryBytes = std::size_t{2} * 1024 * 1024;

// While the slowest page has more than this of events still to take, the
// terminal is not read, so its program waits as it would on a terminal's flow
// control, and no page falls so far behind that it is closed.
inline constexpr std::size_t kPtyPaceBytes = std::size_t{1} * 1024 * 1024;

struct PtySession {
  UniqueFd master;  // non-blocking; resized; closing it ends the terminal
  ProcessHandlePtr child;
  std::shared_ptr<PoisonMutex<PtyInput>> input;
  UniqueFd wake;                        // an eventfd: input waits, or the session closes
  std::shared_ptr<OpenStreams> output;  // ends with the "[process exited]" marker
  std::shared_ptr<PoisonMutex<PtyHistory>> history;
  OwnedThreads io;  // reads the output, writes the input; last, so it stops first
};

using PtySessionRegistry = PoisonMutex<std::map<std::string, std::shared_ptr<PtySession>>>;

struct PtyEnsureRequest {
  std::string terminalTabId;
  std::optional<std::string> workspaceId;
  std::optional<std::string> cwd;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
};

struct PtyInputRequest {
  std::string terminalTabId;
  std::string data;
};

struct PtyResizeRequest {
  std::string terminalTabId;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
};

// One piece of a terminal's output; the last of a session is its end marker, on "exit".
struct PtyStreams {
  static constexpr std::string_view name = "PtyStream";
  static constexpr std::array<std::string_view, 3> words{"stdout", "stderr", "exit"};
};

struct PtyOutputEvent {
  std::string terminalTabId;
  std::string data;
  std::string stream;     // one of PtyStreams
  std::uint64_t seq = 0;  // the piece's number in its session, from 1
};

// What ensure answers: the terminal's kept output, up to and with piece `last`.
struct PtyAttachment {
  std::string output;
  std::uint64_t last = 0;
};

inline constexpr records::PageEvent<PtyOutputEvent> kPtyOutputEvent{"pty-output"};

}  // namespace quarrow::process

namespace quarrow::records {

template <>
struct Record<process::PtyEnsureRequest> {
  using T = process::PtyEnsureRequest;
  static constexpr std::string_view name = "PtyEnsureRequest";
  static constexpr auto fields() {
    return FieldList{field("terminalTabId", &T::terminalTabId), field("workspaceId", &T::workspaceId),
                     field("cwd", &T::cwd), field("cols", &T::cols), field("rows", &T::rows)};
  }
};

template <>
struct Record<process::PtyInputRequest> {
  using T = process::PtyInputRequest;
  static constexpr std::string_view name = "PtyInputRequest";
  static constexpr auto fields() {
    return FieldList{field("terminalTabId", &T::terminalTabId), field("data", &T::data)};
  }
};

template <>
struct Record<process::PtyOutputEvent> {
  using T = process::PtyOutputEvent;
  static constexpr std::string_view name = "PtyOutputEvent";
  static constexpr auto fields() {
    return FieldList{field("terminalTabId", &T::terminalTabId), field("data", &T::data),
                     field_as<WordCodec<process::PtyStreams>>("stream", &T::stream), field("seq", &T::seq)};
  }
};

template <>
struct Record<process::PtyAttachment> {
  using T = process::PtyAttachment;
  static constexpr std::string_view name = "PtyAttachment";
  static constexpr auto fields() { return FieldList{field("output", &T::output), field("last", &T::last)}; }
};

template <>
struct Record<process::PtyResizeRequest> {
  using T = process::PtyResizeRequest;
  static constexpr std::string_view name = "PtyResizeRequest";
  static constexpr auto fields() {
    return FieldList{field("terminalTabId", &T::terminalTabId), field("cols", &T::cols),
                     field("rows", &T::rows)};
  }
};

}  // namespace quarrow::records

namespace quarrow::process {

// The record readers of the three requests (object or array form).
Expected<PtyEnsureRequest> read_pty_ensure_request(const nlohmann::json& value);
Expected<PtyInputRequest> read_pty_input_request(const nlohmann::json& value);
Expected<PtyResizeRequest> read_pty_resize_request(const nlohmann::json& value);

// Keeps the piece in the session's history and sends it to the pages, numbered.
void emit_pty_output(EventSink& sink, PoisonMutex<PtyHistory>& history, const std::string& terminal_tab_id,
                     const std::string& data, const std::string& stream);

// Starts the tab's shell, or finds the one running; either way answers what it printed so far.
Expected<PtyAttachment> ensure_pty_session(const EventSinkPtr& sink, PtySessionRegistry& registry,
                                           const WorkspaceTargetSources& sources,
                                           const PtyEnsureRequest& request);
Status write_pty_input(PtySessionRegistry& registry, const PtyInputRequest& request);
Status resize_pty_session(PtySessionRegistry& registry, const PtyResizeRequest& request);
Status close_pty_session(PtySessionRegistry& registry, const std::string& terminal_tab_id);
// Every terminal the program holds, by its tab id, so a page can end one it does not show.
Expected<std::vector<std::string>> list_pty_sessions(PtySessionRegistry& registry);

}  // namespace quarrow::process
