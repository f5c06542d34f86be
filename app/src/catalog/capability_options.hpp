#pragma once
// What the model, permission and effort pickers offer: the option record, the
// curated catalog used when a CLI cannot tell, the descriptions of values a
// CLI reports itself, and the reader of an option's allowed values in a CLI's
// "--help" text.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_kit.hpp"

namespace quarrow::catalog {

inline constexpr const char* kRuntimeSource = "runtime";    // found on this machine
inline constexpr const char* kFallbackSource = "fallback";  // curated

struct AcpCapabilityOption {
  std::string value;
  std::string label;  // always the value
  std::optional<std::string> description;
  std::string source;

  bool operator==(const AcpCapabilityOption&) const = default;
};

AcpCapabilityOption make_capability_option(std::string value, std::optional<std::string> description,
                                           std::string source);
AcpCapabilityOption make_fallback_option(std::string value, std::string description);

// Appends the trimmed candidate as a runtime option unless it is absent,
// blank or already in `seen`.
void push_runtime_option(std::vector<AcpCapabilityOption>& options, std::set<std::string>& seen,
                         const std::optional<std::string>& candidate, std::optional<std::string> description);

// One runtime option per distinct value (first kept, untrimmed), described
// from the curated tables of the same CLI: `kind` "permissions" or "effort".
std::vector<AcpCapabilityOption> build_runtime_options(std::string_view cli_id, std::string_view kind,
                                                       const std::vector<std::string>& values);

// The curated lists: "default" and the CLI's own model presets; the CLI's
// permission modes (none for another id); the effort levels.
std::vector<AcpCapabilityOption> fallback_model_options(std::string_view cli_id);
std::vector<AcpCapabilityOption> fallback_permission_options(std::string_view cli_id);
std::vector<AcpCapabilityOption> fallback_effort_options();

// The allowed values of `flag` in a help text, looked for on the first line
// that names the flag and the 7 lines after it: "[possible values: ...]",
// "[choices: ...]", a "Possible values:" list of "- value" lines, or a
// parenthesis holding a comma-separated list (also when the help wraps it over
// several lines). Nothing rather than an empty list.
std::optional<std::vector<std::string>> parse_help_option_values(std::string_view help_text,
                                                                 std::string_view flag);

}  // namespace quarrow::catalog

namespace quarrow::records {

template <>
struct Record<catalog::AcpCapabilityOption> {
  static constexpr std::string_view name = "AcpCapabilityOption";
  static constexpr auto fields() {
    using O = catalog::AcpCapabilityOption;
    return FieldList{field("value", &O::value), field("label", &O::label),
                     field("description", &O::description), field("source", &O::source)};
  }
};

}  // namespace quarrow::records
