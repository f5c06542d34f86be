#pragma once
// The records of every skill list and the one order they all share.

#include <optional>
#include <string>
#include <vector>

#include "platform/expected.hpp"
#include "records/record_kit.hpp"

namespace quarrow::catalog {

struct CliSkillItem {
  std::string name;
  std::optional<std::string> display_name;  // only the Codex app-server listing fills it
  std::optional<std::string> description;
  std::string path;
  std::optional<std::string> scope;
  std::optional<std::string> source;

  bool operator==(const CliSkillItem&) const = default;
};

// A local folder of skill folders and the labels its skills receive.
struct SkillRoot {
  std::string path;
  std::string source;
  std::string scope;
};

// The same root for the listing script on an SSH host: `kind` "workspace" or
// "home", `path` relative with "/" separators.
struct SkillRootSpec {
  std::string kind;
  std::string path;
  std::string source;
  std::string scope;

  bool operator==(const SkillRootSpec&) const = default;
};

// Keeps the first item of each Unicode-lower-cased name, then sorts stably by
// `displayName` when present (even empty), else `name`, byte by byte.
std::vector<CliSkillItem> dedupe_and_sort_skills(std::vector<CliSkillItem> items);

// A JSON array of items (each an object or an array of the fields); `name`
// and `path` are required.
Expected<std::vector<CliSkillItem>> deserialize_cli_skill_item_list_from_value(const records::Json& value);

}  // namespace quarrow::catalog

namespace quarrow::records {

template <>
struct Record<catalog::CliSkillItem> {
  static constexpr std::string_view name = "CliSkillItem";
  static constexpr auto fields() {
    using I = catalog::CliSkillItem;
    return FieldList{field("name", &I::name),
                     field("displayName", &I::display_name),
                     field("description", &I::description),
                     field("path", &I::path),
                     field("scope", &I::scope),
                     field("source", &I::source)};
  }
};

template <>
struct Record<catalog::SkillRootSpec> {
  static constexpr std::string_view name = "SkillRootSpec";
  static constexpr auto fields() {
    using S = catalog::SkillRootSpec;
    return FieldList{field("kind", &S::kind), field("path", &S::path), field("source", &S::source),
                     field("scope", &S::scope)};
  }
};

}  // namespace quarrow::records
