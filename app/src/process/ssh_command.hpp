#pragma once
// ssh command lines for remote workspaces: connection options, password logins
// through a private askpass script, and the remote script that one plain POSIX
// sh runs whatever the account's login shell is.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "process/child_process.hpp"
#include "process/remote_script.hpp"
#include "records/settings_records.hpp"

namespace quarrow::process {

// A saved connection (the settings' record); ssh command lines read its host,
// port, username, auth_mode, identity_file, password, proxy_jump and remote_shell.
using SshConnectionConfig = records::SshConnectionConfig;

// "~" and "~/..." expand to the home folder ($HOME, else the account's home,
// else "."); blank gives nothing.
std::optional<std::string> expand_tilde_path(std::string_view path);

// The 0700 folder of this process under $TMPDIR (else /tmp), made with mkdtemp.
// It holds a lock for as long as the process lives and is removed when the
// program ends by returning, exit() or quick_exit().
Expected<std::string> private_temp_dir();
// Removes the private folders of processes that have ended without removing
// theirs (killed, crashed); run once at start-up.
void remove_stale_private_dirs();

// The askpass script in the private folder: created exclusively with mode 0700,
// replaced only by temp file + rename, checked with lstat before each use.
Expected<std::string> ensure_askpass_script();
std::string_view askpass_script_body();

// Host, user and jump host must not begin with "-" nor hold white space or
// control characters; `what` names the value in the error text.
Status check_ssh_word(std::string_view value, std::string_view what);

// Appends the options of the connection (and, for passwords, the askpass
// environment of the ssh child only).
Status add_ssh_connection_options(LaunchSpec& command, const SshConnectionConfig& connection);

// Trimmed user "@" trimmed host, after the checks.
Expected<std::string> ssh_destination(const SshConnectionConfig& connection);

std::string sh_single_quote(std::string_view text);
std::string remote_shell_selector(std::string_view remote_shell);

// The last words of a remote script, after remote_shell_selector: $REMOTE_SHELL
// as an interactive login shell (tcsh and csh take "-l" only as their one flag,
// every other shell "-il"), or running `command` as `ssh host cmd` runs it
// ("-c", in the environment the script exported: a login shell would read the
// files again, where /etc/profile resets PATH and a ~/.profile may exec another
// shell).
std::string exec_remote_login_shell();
std::string exec_remote_shell_command(std::string_view command);

// The one remote-command argument for ssh: "sh -c " and the single-quoted
// bootstrap that hands the whole script to that sh, as `ssh host cmd` runs a
// command: no shell file is read into it. The script is
// carried with printf %b octal escapes for the characters that some login
// shells treat specially even inside single quotes (fish: backslash; tcsh: line
// feed), so every login shell only unquotes the word.
std::string remote_command_argument(const RemoteScript& script);

// Every ssh Quarrow runs gives up on a connection that does not open within
// the timeout, and on a host that stops answering its keep-alives.
inline constexpr int kSshConnectTimeoutSeconds = 10;
inline constexpr int kSshAliveIntervalSeconds = 5;
inline constexpr int kSshAliveCountMax = 3;

// ssh [-tt] <options> <timeout and keep-alive options> -- <destination>
// <remote command for the script>.
Expected<LaunchSpec> build_ssh_command(const SshConnectionConfig& connection, const RemoteScript& script,
                                       bool force_tty);

// The ssh of a remote terminal or run console: "-tt", so the remote side gets a
// hang-up when the client ends, and "LogLevel=ERROR", so ssh's own
// "Connection to ... closed." line stays out of the output.
Expected<LaunchSpec> build_interactive_ssh_command(const SshConnectionConfig& connection,
                                                   const RemoteScript& script);

}  // namespace quarrow::process
