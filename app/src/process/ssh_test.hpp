#pragma once
// The SSH connection test: one login with the command line real work uses and
// the probe of the host's environment, which the connection keeps.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"
#include "process/ssh_command.hpp"

namespace quarrow::process {

struct SshConnectionTestResult {
  bool reachable = false;
  bool authOk = false;
  bool pythonOk = false;
  std::optional<std::string> shell;
  std::optional<std::string> platform;
  records::CliPathsDetection detectedCliPaths;
  std::vector<std::string> errors;
};

// When ssh refused a host whose key it does not know: the words for the user,
// in Chinese, with the key's fingerprint as ssh saw it and the command that
// checks and accepts it once.
std::optional<std::string> unknown_host_key(const SshConnectionConfig& connection,
                                            std::string_view ssh_stderr);

inline constexpr std::uint64_t kSshTestLimitMs = 15000;

// Works on its own normalised copy of the connection; stores nothing.
Expected<SshConnectionTestResult> test_ssh_connection(SshConnectionConfig connection);
Expected<SshConnectionTestResult> test_ssh_connection_within(SshConnectionConfig connection,
                                                             std::uint64_t limit_ms);

// Compact JSON, keys in the result's order.
std::string serialize_ssh_connection_test_result(const SshConnectionTestResult& result);

}  // namespace quarrow::process

template <>
struct quarrow::records::Record<quarrow::process::SshConnectionTestResult> {
  using T = quarrow::process::SshConnectionTestResult;
  static constexpr std::string_view name = "SshConnectionTestResult";
  static constexpr auto fields() {
    return FieldList{field("reachable", &T::reachable), field("authOk", &T::authOk),
                     field("pythonOk", &T::pythonOk),   field("shell", &T::shell),
                     field("platform", &T::platform),   field("detectedCliPaths", &T::detectedCliPaths),
                     field("errors", &T::errors)};
  }
};
