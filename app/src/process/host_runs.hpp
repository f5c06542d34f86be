#pragma once
// Every program Quarrow starts on an SSH host runs as a tree it owns there
// (scripts/host_run.py): a session of its own, each process marked, the whole
// tree ended with TERM and then KILL when the program ends, is stopped, or
// its connection goes; what an earlier life of this installation left on a
// host is ended at its first connection.

#include <string>
#include <string_view>
#include <vector>

namespace quarrow::process {

// What a dropped connection does to the run: a write (a save, a git commit)
// is let finish; anything else ends with it.
enum class HostRun { ends_with_connection, finishes_writes };

// The end of a remote script that runs `words` (a program and its arguments,
// already quoted for sh) as an owned tree: through python3 where the host has
// it, else a plain exec.
std::string exec_owned_on_host(std::string_view words, HostRun kind = HostRun::ends_with_connection);

// This installation's name on hosts (the first part of every run's mark).
const std::string& host_runs_owner();
// This life of it: the owner, this process and its start, the machine's boot.
const std::string& host_run_life();

// A shell line printing, on one line, the lives of this installation that
// have runs recorded on the host (some may be repeated).
std::string list_host_run_lives();
// Whether a life of this installation has ended here (its process is gone,
// or the machine restarted since): what it left on a host is no one's.
bool host_run_life_ended(std::string_view life);
// The line ending every run those lives left on the host.
std::string sweep_host_runs_of(const std::vector<std::string>& lives);

}  // namespace quarrow::process
