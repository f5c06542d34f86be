#pragma once
// Links from a YAML property path (app.mail.host-name) to the Java code that
// binds it: classes annotated with @ConfigurationProperties whose prefix
// covers the path, their fields for the first level below the prefix, and the
// single lookups (@Value placeholders, getProperty and its kin). Regular
// expressions over whole texts, nothing parsed; the links run from YAML to
// Java only.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/code_intel_records.hpp"
#include "workspace/internal/code_intel_finders.hpp"

namespace quarrow::workspace {

// Definition mode also looks for the configuration class's fields.
enum class ConfigPropertiesMode { definition, usage };

// The field names that stand for one segment of a path: the segment, its
// ASCII lower case, and its camel form ("-", "_" and "." dropped, the next
// character upper-cased by Unicode's full mapping) when that is not empty.
std::set<std::string> property_name_variants(std::string_view segment);

// What the configuration annotations of one file (`text`, the content of
// `file_path`) give for `property_path`: for each annotation whose prefix
// covers it, the prefix, the first class or record after the annotation and,
// in definition mode, the fields named after the first level below the
// prefix.
std::vector<CodeIntelLocation> map_configuration_properties(std::string_view root, std::string_view file_path,
                                                            std::string_view text,
                                                            std::string_view property_path,
                                                            ConfigPropertiesMode mode);

// Per candidate in order: map_configuration_properties in definition mode.
std::vector<CodeIntelLocation> find_yaml_key_definitions(std::string_view root,
                                                         std::string_view property_path,
                                                         const CodeCandidates& candidates);

// Per candidate in order: the placeholders, then the lookups of the path,
// then map_configuration_properties in usage mode.
std::vector<CodeIntelLocation> find_config_key_usages(std::string_view root, std::string_view property_path,
                                                      const CodeCandidates& candidates);

// Both finders' answers from one read of each candidate.
struct ConfigKeyFindings {
  std::vector<CodeIntelLocation> definitions;
  std::vector<CodeIntelLocation> usages;
};
ConfigKeyFindings find_config_key_links(std::string_view root, std::string_view property_path,
                                        const CodeCandidates& candidates);

}  // namespace quarrow::workspace
