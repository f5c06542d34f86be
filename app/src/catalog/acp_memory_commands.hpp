#pragma once
// The in-app commands over what every CLI shares: the conversation memory
// ("/clear", "/rewind", "/cost", "/export"), the task kernel ("/compact") and
// the project folder ("/memory", "/diff").

#include <optional>

#include "catalog/acp_command_result.hpp"
#include "core/app_store.hpp"
#include "platform/expected.hpp"

namespace quarrow::catalog {

// The longest export and memory file shown whole, in characters.
inline constexpr std::size_t kExportShownChars = 5000;
inline constexpr std::size_t kMemoryFileShownChars = 2000;

// A failed write of context.json leaves the memory changed and answers
// `success` false with the save error after the text.
Expected<AcpCommandResult> clear_conversation_memory(core::AppStore& store);
Expected<AcpCommandResult> rewind_conversation_memory(core::AppStore& store);
Expected<AcpCommandResult> conversation_cost(core::AppStore& store);
Expected<AcpCommandResult> export_conversation(core::AppStore& store);
// The stored active tab's task, whatever tab the command came from.
Expected<AcpCommandResult> compact_active_tab(core::AppStore& store);
// The project root is copied under the application-state lock, which is
// released before the files are read or git runs.
Expected<AcpCommandResult> show_project_memory_files(core::AppStore& store);
Expected<AcpCommandResult> show_project_diff(core::AppStore& store);

}  // namespace quarrow::catalog
