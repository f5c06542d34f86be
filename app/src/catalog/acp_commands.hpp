#pragma once
// The fifteen in-app slash commands of a chat tab: a constant of the program,
// in the order of the command menu, of "/help" and of the support check.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"
#include "records/record_kit.hpp"

namespace quarrow::catalog {

struct AcpCommandDescriptor {
  std::string kind;  // without the slash
  std::string slash;
  std::string label;
  std::string description;
  std::optional<std::string> args_hint;
  std::string execution;  // "local", "native-chat", "flag-inject" or "git-local"
  std::vector<std::string> supported_clis;

  bool operator==(const AcpCommandDescriptor&) const = default;
};

// A new copy every call.
std::vector<AcpCommandDescriptor> build_acp_command_catalog();

// Exact, case-sensitive.
bool supports_cli(const AcpCommandDescriptor& command, std::string_view cli_id);

// The commands offered for `cli_id`, in catalog order; none for an unknown id.
Expected<std::vector<AcpCommandDescriptor>> get_acp_commands(const std::string& cli_id);

}  // namespace quarrow::catalog

namespace quarrow::records {

template <>
struct Record<catalog::AcpCommandDescriptor> {
  static constexpr std::string_view name = "AcpCommandDescriptor";
  static constexpr auto fields() {
    using D = catalog::AcpCommandDescriptor;
    return FieldList{field("kind", &D::kind),
                     field("slash", &D::slash),
                     field("label", &D::label),
                     field("description", &D::description),
                     field("argsHint", &D::args_hint),
                     field("execution", &D::execution),
                     field("supportedClis", &D::supported_clis)};
  }
};

}  // namespace quarrow::records
