#pragma once
// The host's own environment for the programs Quarrow runs there: read by the
// user's login shell ($SHELL; interactive, as most installers put their PATH
// line after ~/.bashrc's "not interactive" guard), once per connection, its
// answer framed so nothing a shell file prints mixes into it.

#include <chrono>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "process/child_process.hpp"
#include "process/remote_script.hpp"
#include "records/settings_records.hpp"

namespace quarrow::process {

// The probe's script: the login shell's exports, then what it finds there
// (platform, python3, the CLIs), between frames of its own.
RemoteScript environment_probe_script();

struct EnvironmentProbe {
  std::optional<RemoteEnvironment> environment;  // none when no way of the shell answered
  std::string shell;                             // $SHELL on the host
  // platform, python, codex, claude, gemini: what the probe found (may be empty).
  std::map<std::string, std::string> found;
  // When no environment: what the host's shell said, in words for the user.
  std::string failure;
};

// Reads the probe's output; an error when its frame is missing (the script
// never ran to its end).
Expected<EnvironmentProbe> read_environment_probe(std::string_view stdout_text, std::string_view stderr_text);

// Ends on the host every run that a life of this installation which has
// ended here left there (the probe lists them): a connection that dropped
// unseen by the host, a wrapper killed there.
void end_runs_of_ended_lives(const records::SshConnectionConfig& connection, const EnvironmentProbe& probe);

// Keeps `environment` as the connection's for this process's life.
void remember_remote_environment(const records::SshConnectionConfig& connection,
                                 const RemoteEnvironment& environment);

// How long a probe run may take: interactive start-up files can be slow.
inline constexpr std::chrono::milliseconds kEnvironmentProbeLimit{std::chrono::seconds(45)};

// The connection's environment: the kept one, else probed now (one probe per
// connection at a time; a failed one is not kept, so a mended host is read
// again). Fails with the host's words; `stop` (the page's stop of the run
// that asks) ends the wait and the probe with kRemoteCallCancelled.
Expected<RemoteEnvironment> remote_environment(const records::SshConnectionConfig& connection,
                                               std::stop_token stop = {});

// Forgets every kept environment (tests that change a host's files).
void forget_remote_environments();

}  // namespace quarrow::process
