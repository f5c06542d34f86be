// The events the core pushes to the page, each from its own declaration.

#include "automation/definition_changes.hpp"
#include "automation/rule_profile_commands.hpp"
#include "chat/stream_chunk_event.hpp"
#include "commands/command_table.hpp"
#include "core/app_state_ops.hpp"
#include "core/page_state.hpp"
#include "core/settings_revisions.hpp"
#include "core/settings_secrets.hpp"
#include "git/work_tree_watch.hpp"
#include "process/pty_session.hpp"
#include "process/run_console.hpp"
#include "providers/api_chat_records.hpp"
#include "turns/prompt_queue.hpp"
#include "turns/reply_records.hpp"

namespace quarrow::commands {

namespace {

// Each row pairs an event's name with the shape function of its payload. Payload is deduced from
// the event's own declaration, so the described shape cannot drift from the declared type.
template <class Payload>
constexpr EventSpec event_row(const records::PageEvent<Payload>& event) {
  // Only the function's address is stored; the shape is built when a caller passes in its
  // ShapeBook.
  return {event.name, &records::Codec<Payload>::shape};
}

// An event missing here is also missing from the default contract JSON. A templated event needs
// one row per payload type, as kDefinitionEvent has for jobs and workflows.
constexpr EventSpec kEvents[] = {
    event_row(core::kAppStateEvent),
    event_row(core::kTerminalLineEvent),
    event_row(chat::kStreamChunkEvent),
    event_row(providers::kApiChatStreamEvent),
    event_row(git::kWorkTreeChangedEvent),
    event_row(process::kPtyOutputEvent),
    event_row(process::kRuntimeLogLineEvent),
    event_row(process::kRuntimeLogStatusEvent),
    event_row(process::kRuntimeLogExitEvent),
    event_row(core::kTerminalStateEvent),
    event_row(core::kSecretsStatusEvent),
    event_row(turns::kChatQueueEvent),
    event_row(turns::kReplyRecordEvent),
    event_row(core::kSettingsEvent),
    event_row(automation::kDefinitionEvent<automation::AutomationJob>),
    event_row(automation::kDefinitionEvent<automation::AutomationWorkflow>),
    event_row(automation::kRuleProfileEvent),
};

}  // namespace

// The span views a static array, so it stays valid for the whole run.
std::span<const EventSpec> event_table() { return kEvents; }

}  // namespace quarrow::commands
