#pragma once
// A tree whose leader has exited is ended at once. The leader of a CLI is
// often a wrapper (npm's script for Codex and Gemini) whose worker keeps the
// pipes open when the wrapper dies, and an owner reading them would wait for
// as long as the worker lives. One thread watches every such leader; it holds
// no handle alive and never signals a reaped leader's id.

#include "process/child_process.hpp"

namespace quarrow::process {

// From now on the leader's exit (of its own, by a signal, after a crash) ends
// the rest of its tree: TERM, and KILL a short while later to what is left.
// To be called by the owner before it waits for the child.
void end_tree_with_leader(const ProcessHandlePtr& process);

}  // namespace quarrow::process
