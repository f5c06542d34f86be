#pragma once
// The members of one child's process tree, found in /proc, so a kill ends all
// of it: background jobs in their own groups, double-forked children, children
// that called setsid and grandchildren that outlived the leader. No process
// here becomes a subreaper: orphans go to init, which reaps them, so no exit
// status of another waiter in this program is ever taken. Signals go through a
// pidfd checked against the start time seen, so none reaches a reused id.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_reaper.hpp"

namespace quarrow::process {

using quarrow::kTreeMarkVariable;  // platform/child_reaper.hpp

// A mark that no other tree of this or any other run of the program carries;
// it starts with the run's own "<pid>.<start time>". The mark of a run that
// writes the user's files or repository (`writes`) says so: such a run is
// never ended by this program's death (see LaunchSpec::finishes_after_owner).
std::string new_tree_mark(bool writes = false);

// Whether a tree's mark is that of a run that writes the user's files.
bool is_write_run_mark(std::string_view mark);

// How long a run that writes the user's files or repository may take to end
// by itself when the program quits, or when a later start finds it left by a
// program that was killed, before it is asked to stop (SIGTERM, on which git
// removes its lock files), and how long it then has to stop before anything
// goes on. Such a run is never killed outright from there: a git held in the
// kernel when a SIGKILL came would leave its lock behind.
inline constexpr std::chrono::milliseconds kWriteRunGrace{1000};
inline constexpr std::chrono::milliseconds kWriteRunStopWait{500};

// Kills what is left of trees whose program ended without ending them (killed
// by SIGKILL, crashed): its children died with it, but not always theirs.
// Runs that write the user's files get kWriteRunGrace to finish first. Only
// processes of this user; run once at start-up.
void end_trees_of_ended_runs();

// Ends every tree this run started, whatever owns it: runs that write the
// user's files get kWriteRunGrace to finish first, then each process carrying
// one of this run's marks and every descendant of those get SIGTERM, and what
// is still there after `grace` gets SIGKILL. For quitting: gives how many
// processes were signalled.
std::size_t end_trees_of_this_run(std::chrono::milliseconds grace);

// True from start_no_more_runs (quitting, before end_trees_of_this_run) or
// end_trees_of_this_run on: a CLI that ends from then on was ended by the
// quit, and its turn says so; and no program starts (kRunEndingText): a call
// that was waiting for a place would otherwise start one after the trees were
// ended, and it would outlive the program.
void start_no_more_runs();
bool this_run_is_ending();
inline constexpr std::string_view kRunEndingText = "Quarrow 正在退出，不再启动新的程序。";

struct TreeRoots {
  pid_t leader = 0;      // 0 once the leader is reaped: its ids may be in use again
  bool session = false;  // the leader leads its own session (a terminal)
  std::string mark;      // the tree's mark; empty for none
};

struct TreeMember {
  pid_t pid = 0;
  unsigned long long start_time = 0;  // clock ticks after boot, from /proc/<pid>/stat
};

// Live members (not zombies, never this process): the leader, its group and its
// session while it is not reaped, every process carrying the mark, and every
// descendant of those.
std::vector<TreeMember> collect_tree_members(const TreeRoots& roots);

// Sends `sig` to each member that is still the process that was seen; gives
// how many were signalled.
std::size_t signal_tree_members(const std::vector<TreeMember>& members, int sig);

}  // namespace quarrow::process
