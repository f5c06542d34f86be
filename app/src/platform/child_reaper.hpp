#pragma once
// This program holds the processes its children leave behind. It is their
// subreaper, so a grandchild that forks twice and calls setsid is adopted by
// it instead of by init and stays among its descendants, where quitting finds
// and ends it; and it reaps those orphans of its own trees once they exit.
// The children it starts and waits for itself are named here first, so the
// reaper never takes the exit status their owner waits for. Once a library may
// start children of its own (the window's web processes), an orphan is reaped
// only when it was seen carrying a tree's mark while it ran.

#include <sys/types.h>

namespace quarrow {

// Makes this process the subreaper of its descendants and starts the reaper
// of the orphans it adopts; once, at start-up, in a program that holds its
// children's trees. Without it nothing here is adopted and nothing is reaped.
void hold_orphans();

// From now on children may be started that no one here names (the window
// toolkit's): the reaper takes only orphans of this program's own trees.
void children_may_be_foreign();

// Held around starting a child this program waits for itself: until the
// child is named, or the start failed, the reaper takes no orphan, so a child
// that ends at once is never taken for one. Nothing is locked while the start
// runs (a child entering a dead mount may take long).
class ChildBeingStarted {
 public:
  ChildBeingStarted();
  ~ChildBeingStarted();
  ChildBeingStarted(const ChildBeingStarted&) = delete;
  ChildBeingStarted& operator=(const ChildBeingStarted&) = delete;
  // The child started: named until child_reaped.
  void started(pid_t pid);
};
void child_reaped(pid_t pid);

// Every child this program starts, and what they start, carry this variable
// (its value names the tree), whatever session or group they move to and
// whoever becomes their parent.
inline constexpr const char* kTreeMarkVariable = "QUARROW_TREE";

// The variable a program opened for the user carries (an editor, a browser):
// it is the user's, and quitting leaves it and what it starts running.
inline constexpr const char* kOpenedProgramVariable = "QUARROW_OPENED";

}  // namespace quarrow
