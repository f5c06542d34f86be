/*
 * Finds the Java places tied to a YAML property path by running regular expressions over file
 * texts. The public finders share one routine that compiles the patterns, visits the candidates
 * and keeps separate results per candidate before joining them in file order. Within a file, an
 * annotation whose prefix covers the path yields the prefix, the class name after it and, for
 * definitions, matching fields. Usages add the placeholders and lookup calls that name the whole
 * path.
 */
#include "workspace/internal/code_intel_config.hpp"

#include <optional>

#include "platform/ascii_text.hpp"
#include "records/case_mapping.hpp"
#include "workspace/code_intel_location.hpp"
#include "workspace/code_intel_text.hpp"
#include "workspace/internal/code_intel_pattern.hpp"
#include "workspace/internal/code_intel_scan.hpp"

namespace quarrow::workspace {
namespace {

constexpr std::string_view kAnnotation = "@ConfigurationProperties";
// Takes a prefix argument at any position among the annotation's arguments, over several lines if
// need be. Excluding ")" keeps the match from running on into later code.
constexpr std::string_view kPrefixArgument =
    R"re(@ConfigurationProperties\s*\((?s:[^)]*?)prefix\s*=\s*"([A-Za-z0-9_.-]+)"(?s:[^)]*?)\))re";
// The literal has to be the sole argument here, so one annotation cannot match both this pattern
// and the one above and be reported twice.
constexpr std::string_view kValueOnly = R"re(@ConfigurationProperties\s*\(\s*"([A-Za-z0-9_.-]+)"\s*\))re";
constexpr std::string_view kClass = R"re(\b(class|record)\s+([A-Za-z_][A-Za-z0-9_]*)\b)re";
// Needs an access modifier at the start of the line and "=" or ";" after the name, so "private
// final String hostName;" gives hostName, while a method, with "(" after its name, gives nothing.
// The type has to be written without spaces.
constexpr std::string_view kField =
    R"re((?m)^[ \t]*(?:private|protected|public)[ \t]+(?:static[ \t]+)?(?:final[ \t]+)?[A-Za-z_][A-Za-z0-9_<>,.?\[\]]*[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]*(?:[=;]))re";
// The open and close halves are joined around the escaped property path. The close half allows a
// default value, so for app.mail.host it matches @Value("${app.mail.host:localhost}") too.
constexpr std::string_view kPlaceholderOpen = R"re(@Value\s*\(\s*["']\$\{()re";
constexpr std::string_view kPlaceholderClose = R"re()(?::[^}]*)?\}["']\s*\))re";
constexpr std::string_view kLookupOpen =
    R"re(\b(?:getProperty|getRequiredProperty|containsProperty)\s*\(\s*["']()re";
constexpr std::string_view kLookupClose = R"re()["'])re";
static_assert(kPrefixArgument.size() == 85 && kValueOnly.size() == 56);
static_assert(kPlaceholderOpen.size() == 23 && kPlaceholderClose.size() == 23);
static_assert(kLookupOpen.size() == 67 && kLookupClose.size() == 5);

// The four fixed patterns always compile.
struct AnnotationPatterns {
  CodePattern prefix_argument = *CodePattern::compile(kPrefixArgument);
  CodePattern value_only = *CodePattern::compile(kValueOnly);
  CodePattern class_name = *CodePattern::compile(kClass);
  CodePattern field = *CodePattern::compile(kField);
};

// Works on one file for one property path. It holds references and views, so the patterns, text,
// locator and output must outlive it.
struct Annotations {
  const AnnotationPatterns& patterns;
  std::string_view text;
  std::string_view property_path;
  ConfigPropertiesMode mode;
  CodeIntelLocator& locator;
  std::vector<CodeIntelLocation>& out;

  // The offset is in bytes but the length in scalar values, as columns are counted. A place the
  // locator cannot give is left out.
  void add(std::size_t offset, std::string_view name) {
    if (auto l = locator.at(offset, scalar_count(name))) out.push_back(std::move(*l));
  }

  // One annotation, its prefix in group 1.
  void resolve(const CodeMatch& annotation) {
    const auto& g = annotation.group(1);
    const std::string_view prefix = text.substr(g.start, g.size());
    // The prefix must end at a segment border: "app.mail" covers "app.mail" and "app.mail.host"
    // but not "app.mailer.host".
    const bool covers = property_path == prefix ||
                        (property_path.starts_with(prefix) && property_path.size() > prefix.size() &&
                         property_path[prefix.size()] == '.');
    if (!covers) return;
    add(g.start, prefix);
    // The first "class" or "record" word after the annotation is its class,
    // wherever it stands.
    const std::size_t after = annotation.whole().end;
    // The search runs on a substring, so its offsets count from the end of the annotation; "after"
    // has to be added back to get a place in the file.
    const auto cls = patterns.class_name.find(text.substr(after));
    if (!cls) return;
    const auto& name = cls->group(2);
    add(after + name.start, text.substr(after + name.start, name.size()));
    if (mode == ConfigPropertiesMode::usage) return;

    // Only the first level below the prefix names a field.
    std::string_view below = property_path.substr(prefix.size());
    while (below.starts_with('.')) below.remove_prefix(1);
    // The path is the prefix itself, so there is no field to look for.
    if (below.empty()) return;
    // For prefix "app.mail" and path "app.mail.host-name.x" the segment is "host-name", and a
    // field called hostName is reported.
    const std::string_view segment = below.substr(0, below.find('.'));
    const auto variants = property_name_variants(segment);
    // A second base for offsets: the field scan starts at the class or record keyword, which
    // leaves out fields declared before it, and runs to the end of the text.
    const std::size_t class_start = after + cls->whole().start;
    const std::string_view rest = text.substr(class_start);
    patterns.field.for_each_match(rest, [&](const CodeMatch& f) {
      const auto& field = f.group(1);
      const std::string_view field_name = rest.substr(field.start, field.size());
      if (variants.count(std::string(field_name))) add(class_start + field.start, field_name);
    });
  }

  void run() {
    // A plain substring search spares files without the annotation the costlier patterns.
    if (text.find(kAnnotation) == std::string_view::npos) return;
    // Two passes, so locations from annotations with a prefix argument come before those with a
    // lone literal, whatever their order in the file.
    patterns.prefix_argument.for_each_match(text, [&](const CodeMatch& m) { resolve(m); });
    patterns.value_only.for_each_match(text, [&](const CodeMatch& m) { resolve(m); });
  }
};

std::vector<CodeIntelLocation> map_with(const AnnotationPatterns& patterns, std::string_view root,
                                        std::string_view file_path, std::string_view text,
                                        std::string_view property_path, ConfigPropertiesMode mode) {
  std::vector<CodeIntelLocation> out;
  CodeIntelLocator locator(root, file_path, text);
  Annotations{patterns, text, property_path, mode, locator, out}.run();
  return out;
}

// The group 1 of every match, as a location of the group's text.
void add_group_locations(const std::optional<CodePattern>& pattern, std::string_view root,
                         const CodeFile& file, std::vector<CodeIntelLocation>& out) {
  if (!pattern) return;
  CodeIntelLocator locator(root, file.path, file.text);
  pattern->for_each_match(file.text, [&](const CodeMatch& m) {
    const auto& g = m.group(1);
    if (auto l = locator.at(g.start, scalar_count(std::string_view(file.text).substr(g.start, g.size()))))
      out.push_back(std::move(*l));
  });
}

ConfigKeyFindings find_links(std::string_view root, std::string_view property_path,
                             const CodeCandidates& candidates, bool definitions, bool usages) {
  // Compiled once here and shared by reference across the candidates.
  const AnnotationPatterns patterns;
  // Escaped so that the dots in the path match only dots when it is put between the pattern
  // halves.
  const std::string escaped = escape_code_pattern_text(property_path);
  // Refused only for a path beyond the engine's limits: then there are no
  // single lookups to report, and the annotations still are.
  std::optional<CodePattern> placeholder, lookup;
  if (usages) {
    placeholder =
        CodePattern::compile(std::string(kPlaceholderOpen) + escaped + std::string(kPlaceholderClose));
    lookup = CodePattern::compile(std::string(kLookupOpen) + escaped + std::string(kLookupClose));
  }
  // One slot per candidate index keeps each file's locations together and lets the join put them
  // in candidate order.
  std::vector<std::vector<CodeIntelLocation>> defs(candidates.size()), uses(candidates.size());
  visit_code_files(root, candidates, [&](std::size_t i, const CodeFile& file) {
    if (definitions)
      defs[i] =
          map_with(patterns, root, file.path, file.text, property_path, ConfigPropertiesMode::definition);
    if (usages) {
      // Both lookups hold the path as a literal group.
      if (file.text.find(property_path) != std::string::npos) {
        // Both patterns have a single capturing group, the path itself, so the reported place
        // covers the key and not the whole call or annotation.
        add_group_locations(placeholder, root, file, uses[i]);
        add_group_locations(lookup, root, file, uses[i]);
      }
      for (auto& l :
           map_with(patterns, root, file.path, file.text, property_path, ConfigPropertiesMode::usage))
        uses[i].push_back(std::move(l));
    }
  });
  return {join_in_file_order(std::move(defs)), join_in_file_order(std::move(uses))};
}

}  // namespace

// "host-name" gives "host-name" and "hostName"; "Host_Name" gives "Host_Name", "host_name" and
// "HostName". The set drops forms that come out the same.
std::set<std::string> property_name_variants(std::string_view segment) {
  std::set<std::string> variants{std::string(segment)};
  variants.insert(ascii_lower(segment));
  std::string camel;
  bool upper_next = false;
  for (std::size_t i = 0; i < segment.size();) {
    // Steps by whole scalar values, so a character of several bytes reaches the case mapping
    // undivided.
    const std::size_t n = scalar_at(segment, i).bytes;
    const std::string_view c = segment.substr(i, n);
    i += n;
    if (c == "-" || c == "_" || c == ".") {
      // Only sets a flag, so several separators in a row act as one, a trailing one adds nothing,
      // and a leading one makes the first letter upper case: "-host" gives "Host".
      upper_next = true;
    } else if (upper_next) {
      camel += records::to_unicode_case(c, records::UnicodeCase::Upper);
      upper_next = false;
    } else {
      camel += c;
    }
  }
  // Empty when the segment is empty or holds nothing but separators; an empty name would stand for
  // no field.
  if (!camel.empty()) variants.insert(std::move(camel));
  return variants;
}

std::vector<CodeIntelLocation> map_configuration_properties(std::string_view root, std::string_view file_path,
                                                            std::string_view text,
                                                            std::string_view property_path,
                                                            ConfigPropertiesMode mode) {
  // Compiles the fixed patterns anew on each call, unlike the candidate finders, which reuse one
  // set for all their files.
  return map_with(AnnotationPatterns{}, root, file_path, text, property_path, mode);
}

std::vector<CodeIntelLocation> find_yaml_key_definitions(std::string_view root,
                                                         std::string_view property_path,
                                                         const CodeCandidates& candidates) {
  // With usages off, the placeholder and lookup patterns are not even compiled.
  return find_links(root, property_path, candidates, true, false).definitions;
}

std::vector<CodeIntelLocation> find_config_key_usages(std::string_view root, std::string_view property_path,
                                                      const CodeCandidates& candidates) {
  return find_links(root, property_path, candidates, false, true).usages;
}

ConfigKeyFindings find_config_key_links(std::string_view root, std::string_view property_path,
                                        const CodeCandidates& candidates) {
  // Asks for both halves in one pass, which gives the same lists as the two finders above while
  // visiting the candidates once.
  return find_links(root, property_path, candidates, true, true);
}

}  // namespace quarrow::workspace
