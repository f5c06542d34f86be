#pragma once
// Run targets for tests that start a CLI themselves, made as every run's is:
// by the one resolution, from a stored workspace row that names the folder
// (or the host and its connection).

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "process/workspace_target.hpp"

namespace quarrow_test {

inline quarrow::process::RunTarget run_target(const quarrow::process::WorkspaceTarget& where) {
  namespace qp = quarrow::process;
  qp::WorkspaceTargetSources sources;
  sources.load_workspace = [where](const std::string&) -> quarrow::Expected<std::optional<qp::WorkspaceRow>> {
    if (const auto* local = std::get_if<qp::LocalTarget>(&where))
      return std::optional(qp::WorkspaceRow{local->root, "local", std::nullopt, std::nullopt});
    const auto& remote = std::get<qp::RemoteTarget>(where);
    return std::optional(qp::WorkspaceRow{remote.remote_path, "ssh", "test", remote.remote_path});
  };
  sources.find_connection =
      [where](const std::string&) -> quarrow::Expected<std::optional<qp::SshConnectionConfig>> {
    return std::optional(std::get<qp::RemoteTarget>(where).connection);
  };
  sources.project_root = []() -> quarrow::Expected<std::string> { return std::string("/"); };
  auto resolved = qp::resolve_run_target(sources, std::string("test"), std::nullopt);
  return std::move(*resolved);
}

// A folder of this machine.
inline quarrow::process::RunTarget run_target(const std::string& folder) {
  return run_target(quarrow::process::WorkspaceTarget{quarrow::process::LocalTarget{folder}});
}

}  // namespace quarrow_test
