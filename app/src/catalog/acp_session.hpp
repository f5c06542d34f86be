#pragma once
// The choices of the in-app slash commands (model and permission mode per CLI
// id, one effort level, the plan and fast switches): one state for the whole
// program, in memory only. A chat turn builds its own value of the same record
// from its request instead of reading the shared one.

#include <optional>
#include <string>

#include "core/app_store.hpp"
#include "core/app_store_parts.hpp"
#include "platform/expected.hpp"
#include "platform/poison_mutex.hpp"
#include "records/record_kit.hpp"

namespace quarrow::catalog {

// The record lives in the core, which holds the shared value as a part of
// the store; the catalog gives it its writers and its JSON form.
using AcpSession = core::AcpSession;

using AcpSessionPart = PoisonMutex<AcpSession>;

// The shared state of the store.
SharedPart<AcpSession> acp_session_part(const core::AppStore& store);

// A copy of the shared state.
Expected<AcpSession> get_acp_session(core::AppStore& store);

// The writers of the in-app commands, each one change under the lock. The
// texts are stored as given; nothing is checked here.
Status set_session_model(AcpSessionPart& part, const std::string& cli_id, const std::string& model);
Status set_session_permission_mode(AcpSessionPart& part, const std::string& cli_id, const std::string& mode);
Status set_session_effort_level(AcpSessionPart& part, const std::string& level);
// The new value of the switch.
Expected<bool> toggle_session_plan_mode(AcpSessionPart& part);
Expected<bool> toggle_session_fast_mode(AcpSessionPart& part);

}  // namespace quarrow::catalog

namespace quarrow::records {

template <>
struct Record<core::AcpSession> {
  static constexpr std::string_view name = "AcpSession";
  static constexpr auto fields() {
    using S = core::AcpSession;
    return FieldList{field("model", &S::model), field("permissionMode", &S::permission_mode),
                     field("effortLevel", &S::effort_level), field("planMode", &S::plan_mode),
                     field("fastMode", &S::fast_mode)};
  }
};

}  // namespace quarrow::records
