// Command bodies of the auto orchestration.

#include "commands/command_bodies.hpp"
#include "commands/request_records.hpp"

namespace quarrow::commands {

QUARROW_RECORD_ARGUMENT(AutoOrchestrationRequest);

QUARROW_NOT_AVAILABLE_YET(run_auto_orchestration);

}  // namespace quarrow::commands
