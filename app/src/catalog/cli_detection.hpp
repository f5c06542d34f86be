#pragma once
// Finding the CLIs of the CLI rows: where each executable is (the
// configured path, else the search path), which version it reports and, when
// it cannot be used, why; with each CLI's resource inventory, as the runtime
// record of its agent card.

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_store.hpp"
#include "platform/expected.hpp"
#include "records/app_state_records.hpp"
#include "records/cli_facts.hpp"
#include "records/record_kit.hpp"

namespace quarrow::catalog {

// A version run gets this long before its group is killed.
inline constexpr std::chrono::milliseconds kVersionRunLimit{30000};

inline constexpr const char* kNodeMissingText =
    "Node.js is not reachable from the app process. On macOS, install Node.js in a global bin directory or "
    "launch the app from a shell that exports node.";

// One element of the detect_engines answer.
struct EngineStatus {
  std::string engine_type;
  bool installed = false;
  std::optional<std::string> version;
  std::optional<std::string> bin_path;
  std::optional<std::string> error;

  bool operator==(const EngineStatus&) const = default;
};

struct DetectionOptions {
  std::chrono::milliseconds version_limit = kVersionRunLimit;
  // The rows detected, in this order; each is asked with its own version flag.
  std::span<const records::CliFacts* const> clis = records::kKnownClis;
  // Told each CLI's runtime as soon as it is known, from the thread that asked
  // it: a CLI that answers at once is not held back by one that does not.
  std::function<void(std::string_view cli_id, const records::AgentRuntime& runtime)> on_detected;
};

// Detects the CLIs of the rows at once and gives every card of a CLI's id its own
// copy of that CLI's runtime; other cards stay as they are. Never fails: each
// problem is its runtime's `lastError`. One refresh runs at a time in the
// process; an unchanged executable's version comes from the cache. A stop
// request kills the runs and leaves the cards untouched.
void refresh_agent_runtimes(std::vector<records::AgentCard>& agents, const std::stop_token& stop = {},
                            const DetectionOptions& options = {});

// What the last refresh stored, one status per card of a CLI id, in card order.
Expected<std::vector<EngineStatus>> detect_engines(core::AppStore& store);

}  // namespace quarrow::catalog

namespace quarrow::records {

template <>
struct Record<catalog::EngineStatus> {
  static constexpr std::string_view name = "EngineStatus";
  static constexpr auto fields() {
    using S = catalog::EngineStatus;
    return FieldList{field("engineType", &S::engine_type), field("installed", &S::installed),
                     field("version", &S::version), field("binPath", &S::bin_path),
                     field("error", &S::error)};
  }
};

}  // namespace quarrow::records
