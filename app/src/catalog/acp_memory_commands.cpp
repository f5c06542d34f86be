/*
 * Carries out the commands that act on shared conversation memory, the task store and the project
 * folder. The memory commands lock the context part; those that change it save it to disk while
 * still holding the lock, then report the change along with the outcome of the save. Project
 * commands copy the root path first and work without the state lock. Compaction goes through the
 * task storage instead of the conversation memory.
 */
#include "catalog/acp_memory_commands.hpp"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/app_state_ops.hpp"
#include "core/state_files.hpp"
#include "platform/atomic_file.hpp"
#include "platform/data_dir.hpp"
#include "platform/outside_file.hpp"
#include "platform/saturating_sum.hpp"
#include "process/captured_run.hpp"
#include "storage/task_kernel.hpp"

namespace quarrow::catalog {

namespace {

// The memory changed either way; the page learns of it from the side effect.
AcpCommandResult after_save(const Status& saved, std::string output, AcpSideEffect effect) {
  if (!saved)
    return command_answer(false, output + " (context.json was not saved: " + saved.error() + ")", {effect});
  return command_answer(true, std::move(output), {effect});
}

// Unicode scalar values; a stray continuation byte is not one.
std::size_t char_count(std::string_view text) {
  // Counts the bytes that do not have the form 10xxxxxx. "é" is the two bytes C3 A9; only C3 is
  // counted, so the result is 1.
  std::size_t count = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Separators go only between items, so a closing line break appears only when the last item is
    // empty, as in the export.
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

Expected<std::string> project_root(core::AppStore& store) {
  auto state = store.state->lock();
  if (!state) return Error{state.error()};
  // Returns a copy of the path, because the lock ends with this function.
  return (*state)->workspace.project_root;
}

// "<name> (N chars):\n<content>", or "<name>: not found" when the file's
// metadata cannot be read.
std::string memory_file_part(const std::string& folder, const std::string& name) {
  const std::string path = join_path(folder, name);
  struct ::stat info {};
  if (::stat(path.c_str(), &info) != 0) return name + ": not found";
  auto text = read_outside_utf8(path, kSmallOutsideFileBytes);
  // A file that exists but cannot be read still gets a heading, with the placeholder counted as
  // its content: "CLAUDE.md (12 chars):" followed by "(unreadable)".
  const std::string content = text ? std::move(*text) : std::string("(unreadable)");
  // The count is taken from the content before it is cut, so the heading of a 3000-character file
  // says 3000 although the text is limited to 2000.
  return name + " (" + std::to_string(char_count(content)) + " chars):\n" +
         process::truncate_chars(content, kMemoryFileShownChars);
}

}  // namespace

Expected<AcpCommandResult> clear_conversation_memory(core::AppStore& store) {
  auto memory = store.context->lock();
  if (!memory) return Error{memory.error()};
  (*memory)->conversation_history.clear();
  // Agents keep their entries and lose only their turns and estimate, so "/cost" still lists them,
  // with zero tokens and zero turns.
  for (auto& [id, agent] : (*memory)->agents) {
    agent.conversation_history.clear();
    agent.total_token_estimate = 0;
  }
  // `memory` is still locked during the save, so no other holder of the lock can change the data
  // while it is written.
  return after_save(core::save_context_store(**memory), "Conversation history cleared for all CLIs.",
                    {AcpSideEffect::HistoryCleared{}});
}

Expected<AcpCommandResult> rewind_conversation_memory(core::AppStore& store) {
  auto memory = store.context->lock();
  if (!memory) return Error{memory.error()};
  auto& history = (*memory)->conversation_history;
  if (history.empty()) return command_answer(false, "No conversation turns to rewind.");
  // Taken out before pop_back destroys the element, since its agent id and turn id are needed
  // below to find the agent's own copy of the turn.
  const records::ConversationTurn removed = std::move(history.back());
  history.pop_back();
  // The agent's copy is found by turn id instead of by position. An agent missing from the map is
  // passed over, and the turn is still gone from the shared history.
  if (auto agent = (*memory)->agents.find(removed.agent_id); agent != (*memory)->agents.end())
    std::erase_if(agent->second.conversation_history,
                  [&](const records::ConversationTurn& turn) { return turn.id == removed.id; });
  return after_save(core::save_context_store(**memory), "Last conversation turn removed.",
                    {AcpSideEffect::ConversationRewound{1}});
}

Expected<AcpCommandResult> conversation_cost(core::AppStore& store) {
  auto memory = store.context->lock();
  if (!memory) return Error{memory.error()};
  std::vector<std::string> lines{"Token usage estimates:"};
  std::uint64_t total = 0;
  for (const auto& [id, agent] : (*memory)->agents) {
    lines.push_back("  " + id + ": ~" + std::to_string(agent.total_token_estimate) + " tokens (" +
                    std::to_string(agent.conversation_history.size()) + " turns)");
    // The stored estimates are added up as they are; nothing is counted again from the texts.
    total = saturating_add(total, agent.total_token_estimate);
  }
  lines.push_back("  Total: ~" + std::to_string(total) + " tokens");
  return command_answer(true, joined(lines));
}

Expected<AcpCommandResult> export_conversation(core::AppStore& store) {
  std::string text;
  {
    // The lock covers only the building of the text and is released at the closing brace, before
    // the counting and cutting below.
    auto memory = store.context->lock();
    if (!memory) return Error{memory.error()};
    std::vector<std::string> lines{"# Conversation Export", ""};
    for (const auto& turn : (*memory)->conversation_history) {
      lines.push_back("## [" + turn.agent_id + "] " + turn.timestamp + " - " + turn.user_prompt);
      // Each turn takes six lines: heading, blank, output, blank, rule, blank. The last blank
      // separates it from the next heading.
      lines.insert(lines.end(), {"", turn.raw_output, "", "---", ""});
    }
    text = joined(lines);
  }
  const std::size_t length = char_count(text);
  // Exactly 5000 characters are still shown whole. At 5001 the text is cut and the note gives
  // 5001, the length before the cut.
  if (length <= kExportShownChars) return command_answer(true, std::move(text));
  return command_answer(true, process::truncate_chars(text, kExportShownChars) + "\n\n... (" +
                                  std::to_string(length) + " total characters)");
}

Expected<AcpCommandResult> compact_active_tab(core::AppStore& store) {
  auto compacted = storage::compact_active_tab_context(store.storage);
  if (!compacted) return Error{compacted.error()};
  // Two levels of result: the outer one is a storage failure and becomes an Error, while an empty
  // inner one means there was nothing to compact and becomes a readable refusal.
  if (!*compacted)
    return command_answer(false, "Not enough completed turns in the active terminal tab to compact yet.");
  const auto& outcome = **compacted;
  return command_answer(true,
                        "Context compacted for task " + outcome.task_id + ". Summarized " +
                            std::to_string(outcome.compacted_turn_count) +
                            " turns into a snapshot and kept the latest " +
                            std::to_string(outcome.hot_turn_count) + " turns hot.",
                        {AcpSideEffect{AcpSideEffect::ContextCompacted{}}});
}

Expected<AcpCommandResult> show_project_memory_files(core::AppStore& store) {
  auto root = project_root(store);
  if (!root) return Error{root.error()};
  return command_answer(true,
                        memory_file_part(*root, "CLAUDE.md") + "\n\n" + memory_file_part(*root, "AGENTS.md"));
}

Expected<AcpCommandResult> show_project_diff(core::AppStore& store) {
  auto root = project_root(store);
  if (!root) return Error{root.error()};
  // When git gives no value, whatever the reason, the fixed text is the answer and `success` stays
  // true.
  auto diff = core::git_output_trimmed(*root, {"diff", "--stat"});
  return command_answer(true,
                        diff ? std::move(*diff) : std::string("No uncommitted changes (or not a git repo)."));
}

}  // namespace quarrow::catalog
