#pragma once
// The frame every prompt handed to a CLI travels in (where it works, which CLI
// it is, whether it may change files, how to answer, how dirty the workspace
// is), and the files one turn changed, read from its blocks.

#include <string>
#include <vector>

#include "chat/chat_message_block.hpp"
#include "records/app_state_records.hpp"

namespace quarrow::runtimes {

std::string build_workspace_context_prompt(const records::WorkspaceState& workspace, const std::string& cli,
                                           const std::string& request, bool full_write);

// The paths of the file-change blocks, untrimmed, in order of first
// appearance; blank paths and exact repeats are left out.
std::vector<std::string> collect_round_changed_files(const std::vector<chat::ChatMessageBlock>& blocks);

}  // namespace quarrow::runtimes
