#pragma once
// What the page may offer in one CLI's model, permission and effort pickers:
// what the installed CLI's "--help" lists, the models of Claude's own
// settings file, else the curated catalog; each group says where its options
// came from.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "catalog/capability_options.hpp"
#include "catalog/cli_detection.hpp"
#include "platform/expected.hpp"
#include "records/record_kit.hpp"

namespace quarrow::catalog {

// A help run gets as long as a version run before its group is killed.
inline constexpr std::chrono::milliseconds kHelpRunLimit = kVersionRunLimit;

struct AcpCapabilityGroup {
  bool supported = true;
  std::vector<AcpCapabilityOption> options;
  std::optional<std::string> note;

  bool operator==(const AcpCapabilityGroup&) const = default;
};

struct AcpCapabilities {
  std::string cli_id;
  AcpCapabilityGroup model;
  AcpCapabilityGroup permissions;
  AcpCapabilityGroup effort;

  bool operator==(const AcpCapabilities&) const = default;
};

// Never fails: whatever cannot be found falls back to the curated catalog.
// At most one help run, bounded by `help_limit`.
AcpCapabilities capabilities_for_cli(const std::string& cli_id, std::chrono::milliseconds help_limit);
Expected<AcpCapabilities> get_acp_capabilities(const std::string& cli_id);

}  // namespace quarrow::catalog

namespace quarrow::records {

template <>
struct Record<catalog::AcpCapabilityGroup> {
  static constexpr std::string_view name = "AcpCapabilityGroup";
  static constexpr auto fields() {
    using G = catalog::AcpCapabilityGroup;
    return FieldList{field("supported", &G::supported), field("options", &G::options),
                     field("note", &G::note)};
  }
};

template <>
struct Record<catalog::AcpCapabilities> {
  static constexpr std::string_view name = "AcpCapabilities";
  static constexpr auto fields() {
    using C = catalog::AcpCapabilities;
    return FieldList{field("cliId", &C::cli_id), field("model", &C::model),
                     field("permissions", &C::permissions), field("effort", &C::effort)};
  }
};

}  // namespace quarrow::records
