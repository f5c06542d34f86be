/*
 * Dispatches a slash command to its handler and turns the outcome into chat text plus side
 * effects. execute_acp_command first checks the catalog for CLI support, then finds the handler by
 * kind in a table. Handlers for session choices are written here and go through the shared session
 * part, while those for memory, tasks and project files are adapted from functions that need only
 * the store. An Error carries an internal failure, whereas a refusal the user should read is a
 * normal result with `success` false.
 */
#include "catalog/acp_executor.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string_view>

#include "catalog/acp_commands.hpp"
#include "catalog/acp_memory_commands.hpp"
#include "catalog/acp_session.hpp"
#include "catalog/capability_options.hpp"
#include "records/cli_facts.hpp"

namespace quarrow::catalog {

namespace {

std::string on_off(bool value) { return value ? "ON" : "OFF"; }

// The first argument, when there is one and it is not empty.
const std::string* first_argument(const chat::AcpCommand& command) {
  // The returned pointer refers into `command`, so it is good only as long as the command lives.
  // An empty first argument counts as none, which makes the handlers show the current value
  // instead of storing an empty one.
  if (command.args.empty() || command.args.front().empty()) return nullptr;
  return &command.args.front();
}

std::string entry_or(const std::map<std::string, std::string>& map, const std::string& key,
                     std::string fallback) {
  const auto found = map.find(key);
  return found != map.end() ? found->second : std::move(fallback);
}

std::string default_permission_mode(const std::string& cli_id) {
  // An id without facts gives a null pointer here, hence the literal fallback.
  const records::CliFacts* cli = records::find_cli_facts(cli_id);
  return cli ? std::string(cli->writing_mode) : "default";
}

using Handler = std::function<Expected<AcpCommandResult>(core::AppStore&, const chat::AcpCommand&,
                                                         const std::string& cli_id)>;

Expected<AcpCommandResult> plan(core::AppStore& store, const chat::AcpCommand&, const std::string&) {
  // The switch is flipped and its new value returned in one step, so the text and the side effect
  // both report the state this call produced, even if another toggle follows at once.
  auto active = toggle_session_plan_mode(*acp_session_part(store));
  if (!active) return Error{active.error()};
  return command_answer(true, "Plan mode: " + on_off(*active), {{AcpSideEffect::PlanModeToggled{*active}}});
}

// The argument is not looked at: "on" and "off" toggle as well.
Expected<AcpCommandResult> fast(core::AppStore& store, const chat::AcpCommand&, const std::string&) {
  auto active = toggle_session_fast_mode(*acp_session_part(store));
  if (!active) return Error{active.error()};
  return command_answer(
      true, "Fast mode: " + on_off(*active),
      {{AcpSideEffect::UiNotification{std::string("Fast mode ") + (*active ? "enabled" : "disabled")}}});
}

Expected<AcpCommandResult> model(core::AppStore& store, const chat::AcpCommand& command,
                                 const std::string& cli_id) {
  auto part = acp_session_part(store);
  // With an argument the command writes and reports a side effect; without one it only reads and
  // reports none. The name is stored unchecked, under this CLI's id alone.
  if (const std::string* name = first_argument(command)) {
    if (auto set = set_session_model(*part, cli_id, *name); !set) return Error{set.error()};
    return command_answer(true, "Model for " + cli_id + " set to: " + *name,
                          {{AcpSideEffect::ModelChanged{cli_id, *name}}});
  }
  // `part` is only a handle and holds no lock, so get_acp_session can take the lock itself. It
  // returns a copy, and the text is built after the lock is released.
  auto session = get_acp_session(store);
  if (!session) return Error{session.error()};
  return command_answer(true,
                        "Current model for " + cli_id + ": " + entry_or(session->model, cli_id, "default"));
}

Expected<AcpCommandResult> permissions(core::AppStore& store, const chat::AcpCommand& command,
                                       const std::string& cli_id) {
  auto part = acp_session_part(store);
  if (const std::string* mode = first_argument(command)) {
    if (auto set = set_session_permission_mode(*part, cli_id, *mode); !set) return Error{set.error()};
    return command_answer(true, "Permission mode for " + cli_id + " set to: " + *mode,
                          {{AcpSideEffect::PermissionChanged{cli_id, *mode}}});
  }
  // A CLI without an entry in the session map is shown with the writing mode from its facts.
  // Reading does not store that default.
  auto session = get_acp_session(store);
  if (!session) return Error{session.error()};
  return command_answer(true,
                        "Current permission mode for " + cli_id + ": " +
                            entry_or(session->permission_mode, cli_id, default_permission_mode(cli_id)));
}

Expected<AcpCommandResult> effort(core::AppStore& store, const chat::AcpCommand& command,
                                  const std::string&) {
  auto part = acp_session_part(store);
  if (const std::string* level = first_argument(command)) {
    // The level is checked here because the session setter accepts any text. The comparison is
    // exact, so "High" is refused while "high" passes.
    const std::vector<AcpCapabilityOption> levels = fallback_effort_options();
    if (std::none_of(levels.begin(), levels.end(),
                     [&](const auto& option) { return option.value == *level; })) {
      std::string valid;
      // The separator is chosen while `valid` still lacks the new value: the first pass adds ""
      // and "low", the second ", " and "medium", ending in "low, medium, high, max".
      for (const auto& option : levels) (valid += valid.empty() ? "" : ", ") += option.value;
      return command_answer(false, "Invalid effort level '" + *level + "'. Valid: " + valid);
    }
    if (auto set = set_session_effort_level(*part, *level); !set) return Error{set.error()};
    return command_answer(true, "Effort level set to: " + *level, {{AcpSideEffect::EffortChanged{*level}}});
  }
  auto session = get_acp_session(store);
  if (!session) return Error{session.error()};
  return command_answer(true, "Current effort level: " + session->effort_level.value_or("default"));
}

Expected<AcpCommandResult> status(core::AppStore& store, const chat::AcpCommand&, const std::string& cli_id) {
  // The application state first, then the session.
  auto state = store.state->lock();
  if (!state) return Error{state.error()};
  // Both locks stay held until the return, so the text describes one moment. Other code that needs
  // both must take them in this same order, or two threads could each wait for the other.
  auto session = acp_session_part(store)->lock();
  if (!session) return Error{session.error()};
  // Points into the locked application state and must not outlive `state`. It stays null when no
  // agent has this id, which is then reported as not installed with version "unknown".
  const records::AgentCard* card = nullptr;
  for (const auto& agent : (*state)->agents)
    if (agent.id == cli_id) {
      card = &agent;
      break;
    }
  const AcpSession& s = **session;
  return command_answer(
      true, "CLI: " + cli_id + "\nInstalled: " + (card && card->runtime.installed ? "yes" : "no") +
                "\nVersion: " + (card ? card->runtime.version.value_or("unknown") : "unknown") +
                "\nModel: " + entry_or(s.model, cli_id, "default") + "\nPermission mode: " +
                entry_or(s.permission_mode, cli_id, "default") + "\nPlan mode: " + on_off(s.plan_mode) +
                "\nFast mode: " + on_off(s.fast_mode) + "\nEffort: " + s.effort_level.value_or("default"));
}

Expected<AcpCommandResult> help(core::AppStore&, const chat::AcpCommand&, const std::string& cli_id) {
  std::string text = "Available commands:";
  // Walks the whole catalog instead of the filtered one, so commands of other CLIs are listed too,
  // with a mark. A row with a hint reads "/model <model-name> - Change the model for the active
  // CLI".
  for (const auto& entry : build_acp_command_catalog()) {
    text += "\n  " + entry.slash + " " + entry.args_hint.value_or("") + " - " + entry.description;
    if (!supports_cli(entry, cli_id)) text += " (not available)";
  }
  return command_answer(true, std::move(text));
}

// The goal runs inside the Codex conversation, as the prompt of a chat turn.
Expected<AcpCommandResult> goal(core::AppStore&, const chat::AcpCommand&, const std::string&) {
  return command_answer(false, "Use /goal directly in a Codex conversation.");
}

// Adapts a function that needs only the store to the Handler signature. The function is a template
// argument, so each use in the table is a plain function of its own with nothing captured.
template <Expected<AcpCommandResult> (*Fn)(core::AppStore&)>
Expected<AcpCommandResult> shared(core::AppStore& store, const chat::AcpCommand&, const std::string&) {
  return Fn(store);
}

// The keys are views of string literals, which live as long as the program, so the table can keep
// them without copies. They must match the catalog's kinds exactly.
const std::map<std::string_view, Handler>& handlers() {
  static const std::map<std::string_view, Handler> table{
      {"plan", plan},
      {"goal", goal},
      {"model", model},
      {"compact", shared<compact_active_tab>},
      {"clear", shared<clear_conversation_memory>},
      {"rewind", shared<rewind_conversation_memory>},
      {"diff", shared<show_project_diff>},
      {"permissions", permissions},
      {"cost", shared<conversation_cost>},
      {"help", help},
      {"export", shared<export_conversation>},
      {"status", status},
      {"effort", effort},
      {"fast", fast},
      {"memory", shared<show_project_memory_files>},
  };
  return table;
}

}  // namespace

Expected<AcpCommandResult> execute_acp_command(core::AppStore& store, const chat::AcpCommand& command,
                                               const std::string& cli_id) {
  // Support is checked before the handler runs, so a refused command changes nothing: "fast" for
  // "claude" answers that /fast is not available for the claude CLI. A kind missing from the
  // catalog passes through the loop and is left to the handler lookup.
  for (const auto& entry : build_acp_command_catalog()) {
    if (entry.kind != command.kind) continue;
    if (!supports_cli(entry, cli_id))
      return command_answer(false,
                            "The /" + command.kind + " command is not available for " + cli_id + " CLI");
    break;
  }
  const auto handler = handlers().find(command.kind);
  if (handler == handlers().end()) return command_answer(false, "Unknown command: /" + command.kind);
  return handler->second(store, command, cli_id);
}

}  // namespace quarrow::catalog
