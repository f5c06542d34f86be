#pragma once
// Interactive shells on pseudo-terminals, one per terminal tab: the local
// $SHELL, or the login shell of the workspace's SSH host.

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
#include "records/record_kit.hpp"

namespace quarrow::process {

struct PtySession {
  std::shared_ptr<PoisonMutex<UniqueFd>> writer;  // the master's input side
  UniqueFd master;                                // resized; closing it ends the terminal
  ProcessHandlePtr child;
  OwnedThreads reader;  // the output reader; last, so it stops first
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

}  // namespace quarrow::process

namespace quarrow::records {

template <>
struct Record<process::PtyEnsureRequest> {
  using T = process::PtyEnsureRequest;
  static constexpr std::string_view name = "PtyEnsureRequest";
  static constexpr auto fields() {
    return std::tuple{field("terminalTabId", &T::terminalTabId), field("workspaceId", &T::workspaceId),
                      field("cwd", &T::cwd), field("cols", &T::cols), field("rows", &T::rows)};
  }
};

template <>
struct Record<process::PtyInputRequest> {
  using T = process::PtyInputRequest;
  static constexpr std::string_view name = "PtyInputRequest";
  static constexpr auto fields() {
    return std::tuple{field("terminalTabId", &T::terminalTabId), field("data", &T::data)};
  }
};

template <>
struct Record<process::PtyResizeRequest> {
  using T = process::PtyResizeRequest;
  static constexpr std::string_view name = "PtyResizeRequest";
  static constexpr auto fields() {
    return std::tuple{field("terminalTabId", &T::terminalTabId), field("cols", &T::cols),
                      field("rows", &T::rows)};
  }
};

}  // namespace quarrow::records

namespace quarrow::process {

// The record readers of the three requests (object or array form).
Expected<PtyEnsureRequest> read_pty_ensure_request(const nlohmann::json& value);
Expected<PtyInputRequest> read_pty_input_request(const nlohmann::json& value);
Expected<PtyResizeRequest> read_pty_resize_request(const nlohmann::json& value);

void emit_pty_output(EventSink& sink, const std::string& terminal_tab_id, const std::string& data,
                     const std::string& stream);

Status ensure_pty_session(const EventSinkPtr& sink, PtySessionRegistry& registry,
                          const WorkspaceTargetSources& sources, const PtyEnsureRequest& request);
Status write_pty_input(PtySessionRegistry& registry, const PtyInputRequest& request);
Status resize_pty_session(PtySessionRegistry& registry, const PtyResizeRequest& request);
Status close_pty_session(PtySessionRegistry& registry, const std::string& terminal_tab_id);

}  // namespace quarrow::process
