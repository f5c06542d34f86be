/*
 * Prepares an agent job without starting it. plan_prompt_job copies the parts of the store one
 * after another, checks the lane against those copies and fills a plan that includes the composed
 * prompt. The prompt builders work on the records they are given and take no locks, so they can
 * run on copies while other tasks change the store.
 */
#include "core/prompt_jobs.hpp"

#include <algorithm>

#include "records/prompt_frame.hpp"

namespace quarrow::core {

using records::AppStateDto;

namespace {

// Caps the past turns put in a prompt, so a long conversation does not make it grow without end.
constexpr std::size_t kHistoryTurns = 5;

// Puts newlines between the entries and none after the last; an empty entry therefore shows as a
// blank line.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

// Holds the lock just for the copy. The caller then works on its own value, which later changes of
// the store do not reach.
template <class T>
Expected<T> copy_part(PoisonMutex<T>& part) {
  auto guard = part.lock();
  if (!guard.ok()) return Error{guard.error()};
  return **guard;
}

}  // namespace

std::string compose_agent_prompt(const AppStateDto& state, const records::ContextStore& context,
                                 const std::string& agent_id, const std::string& user_prompt) {
  const auto& ws = state.workspace;
  const bool writer = agent_id == ws.current_writer;
  std::vector<std::string> lines = {
      std::string(records::kPromptLead),
      "Project: " + ws.project_name,
      "Root: " + ws.project_root,
      "Branch: " + ws.branch,
      "Current writer: " + ws.current_writer,
      // Follows the writer alone: a review by the writer lane still reads "writer".
      std::string("Your role: ") + (writer ? "writer (can modify files)" : "read-only (planning and review)"),
      "Target agent: " + agent_id,
  };
  // A lane with no entry or an empty history gets no history heading at all.
  if (auto it = context.agents.find(agent_id);
      it != context.agents.end() && !it->second.conversation_history.empty()) {
    const auto& history = it->second.conversation_history;
    lines.push_back("");
    lines.push_back("--- Your recent conversation history ---");
    // With 8 turns this starts at index 3 and takes turns 3 to 7; with 2 turns it starts at 0.
    // Taking the min first keeps the unsigned subtraction from wrapping below zero. The loop then
    // lists them in stored order.
    const std::size_t first = history.size() - std::min(history.size(), kHistoryTurns);
    for (std::size_t i = first; i < history.size(); ++i)
      lines.push_back("User asked: " + history[i].user_prompt +
                      "\nYou responded: " + history[i].output_summary);
  }
  lines.push_back("");
  lines.push_back("--- Current workspace ---");
  lines.push_back("Dirty files: " + records::dirty_files_text(ws.dirty_files));
  lines.push_back("Failing checks: " + std::to_string(ws.failing_checks));
  lines.push_back("Last snapshot: " + ws.last_snapshot.value_or("not captured"));
  lines.push_back("");
  lines.push_back(std::string(records::kUserRequestHeading));
  lines.push_back(user_prompt);
  return join_lines(lines);
}

// Takes the front of the artifact list as the latest one, and says "none" when the list is empty.
std::string build_review_prompt(const AppStateDto& state, const std::string& agent_id) {
  const auto& ws = state.workspace;
  return join_lines({
      "Review the current workspace from the perspective of " + agent_id +
          ". Focus on the active work, the main risks, and the next best move.",
      "",
      "Current writer: " + ws.current_writer,
      "Active agent: " + ws.active_agent,
      "Dirty files: " + records::dirty_files_text(ws.dirty_files),
      "Failing checks: " + std::to_string(ws.failing_checks),
      "Latest artifact: " + (state.artifacts.empty() ? std::string("none") : state.artifacts.front().summary),
  });
}

Expected<AppStateDto> copy_app_state(AppStore& store) { return copy_part(*store.state); }

Expected<PromptJobPlan> plan_prompt_job(AppStore& store, const std::string& agent_id,
                                        const std::string& user_prompt, bool review) {
  // Since the copies are taken in turn, a change between two of them can show in the later one
  // alone.
  auto state = copy_part(*store.state);
  if (!state) return std::move(state).take_error();
  auto context = copy_part(*store.context);
  if (!context) return std::move(context).take_error();
  auto settings = copy_part(*store.settings);
  if (!settings) return std::move(settings).take_error();

  auto card = std::find_if(state->agents.begin(), state->agents.end(),
                           [&](const records::AgentCard& c) { return c.id == agent_id; });
  if (card == state->agents.end()) return Error{"Unknown agent"};
  // Tested before the path is dereferenced for plan.program below; a lane whose CLI has no known
  // path stops here.
  if (!card->runtime.command_path) return Error{card->label + " is not available on this machine"};

  PromptJobPlan plan;
  plan.agent_id = agent_id;
  plan.agent_label = card->label;
  plan.program = *card->runtime.command_path;
  plan.project_root = state->workspace.project_root;
  plan.user_prompt = user_prompt;
  plan.review = review;
  plan.write_mode = agent_id == state->workspace.current_writer && !review;
  plan.composed_prompt = compose_agent_prompt(*state, *context, agent_id, user_prompt);
  plan.process_timeout_ms = settings->process_timeout_ms;

  // Copied last, after the lane checks, so a refused job never takes this lock.
  auto session = copy_part(*store.acp_session);
  if (!session) return std::move(session).take_error();
  plan.overrides = std::move(*session);
  return plan;
}

}  // namespace quarrow::core
