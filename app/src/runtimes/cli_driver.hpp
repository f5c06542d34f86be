#pragma once
// The CLIs Quarrow drives, one row each: how a chat turn runs, the one-shot
// command line, the transport its sessions name, its words for the permission
// modes and the mode a failed turn's session records. A caller looks its CLI
// up once by id and keeps the row; nothing else tells the CLIs apart.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/skill_records.hpp"
#include "chat/chat_message_block.hpp"
#include "chat/chat_requests.hpp"
#include "core/app_store.hpp"
#include "platform/event_sink.hpp"
#include "process/active_turns.hpp"
#include "process/workspace_target.hpp"
#include "records/cli_facts.hpp"
#include "records/transport_session.hpp"
#include "runtimes/cli_turn.hpp"
#include "runtimes/codex_goal_command.hpp"
#include "runtimes/run_approvals.hpp"

namespace quarrow::runtimes {

// One chat turn as every CLI's runner receives it, built once when the turn
// starts.
struct TurnRequest {
  EventSink* app = nullptr;
  std::string cli_id;
  std::string program;  // the CLI's command path, or its name on an SSH host
  process::RunTarget target;
  // Who answers its permission requests: every run names it.
  RunApprovals approvals;
  std::string prompt;  // the composed prompt the CLI receives
  std::vector<std::string> image_attachments;
  std::vector<catalog::CliSkillItem> skills;  // Codex: the skill the prompt mentioned
  core::AcpSession session_options;
  std::optional<records::AgentTransportSession> previous_session;
  std::string terminal_tab_id;
  std::string message_id;
  bool write_mode = false;  // write mode on and plan mode off
  process::ActiveTurnPtr active_turn;
  std::uint64_t time_limit_ms = 0;  // 0: none; only for CLIs whose row keeps it
  std::vector<chat::ChatContextTurn> recent_turns;
  // Blocks shown before the runner's own (an orchestration's plan and step
  // blocks); the runner streams them ahead and returns only its own.
  std::vector<chat::ChatMessageBlock> leading_blocks;
  // Codex asks before every command it does not know as safe.
  bool ask_before_commands = false;
  // A turn nothing will resume leaves no session of the CLI behind, where the CLI can.
  bool keeps_session = true;
};

// What a one-shot run's command line is built from; the mode is the row's
// word for it (see one_shot_mode).
struct OneShotLine {
  std::string mode;
  const std::string* model = nullptr;
  const std::string* effort = nullptr;
  // Set: the prompt comes as this argument. Unset: on standard input, the run
  // leaves no session and, for Codex, writes its last message to the path.
  const std::string* prompt = nullptr;
  const std::string* last_message_path = nullptr;
};

// A prompt with the skill it mentions read out.
struct SkillMention {
  std::string prompt;
  std::vector<catalog::CliSkillItem> skills;  // handed to the CLI with the turn
  std::string command_prefix;                 // put before the framed prompt
};

struct CliDriver {
  std::string_view id;
  std::string_view transport_kind;
  // A kind its sessions were stored with before, replaced when read.
  std::string_view outdated_transport_kind;
  CliTurnOutcome (*run_turn)(const TurnRequest& request) = nullptr;
  std::vector<std::string> (*one_shot_args)(const OneShotLine& line) = nullptr;
  // The one-shot modes: writing (when the session names none), reading, and
  // whether plan mode keeps a write-mode run reading.
  std::string_view writing_mode;
  std::string_view reading_mode;
  bool plan_mode_reads = true;
  // Whether a silent run leaves its reply in a file named on its command
  // line rather than on standard output alone.
  bool silent_reply_in_file = false;
  // Whether the settings' process limit bounds its chat turns.
  bool turns_take_time_limit = true;
  // The permission (sandbox, approval) mode a failed turn's session records.
  std::string (*failed_turn_mode)(const TurnRequest& request) = nullptr;
  // Reads the skill a prompt mentions; none for a CLI without skills.
  SkillMention (*read_skill_mention)(EventSink* app, const std::string& program,
                                     const process::RunTarget& target, const std::string& prompt) = nullptr;
  // Whether a prompt that begins with "/goal" is a goal command.
  bool reads_goal_command = false;
  // The effort a handoff summary is asked at; empty: the CLI's own.
  std::string_view handoff_effort;
  // The starts of the lines it writes to its standard error on every run,
  // which stay out of a failure's cause.
  std::span<const std::string_view> stderr_noise;
};

// The row of `id` (compared exactly); nothing for an id no row has.
const CliDriver* find_cli_driver(std::string_view id);

// Adds a row for the rest of the process; for a CLI that tests stand in.
void add_cli_driver(const CliDriver& driver);

// A Codex "/goal" command run for the turn, ending as its chat turns end.
CliTurnOutcome run_codex_goal_turn(const TurnRequest& turn, const CodexGoalCommand& command);

}  // namespace quarrow::runtimes
