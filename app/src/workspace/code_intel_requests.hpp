#pragma once
// The two code-intelligence requests of the page, go to definition and find
// references: checks in a fixed order with their messages, the symbol under
// the cursor, the candidate walk, the finders, then repeats removed, the
// locations ordered and the first 500 kept. Local workspaces only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/app_store.hpp"
#include "platform/expected.hpp"
#include "records/record_kit.hpp"
#include "workspace/code_intel_location.hpp"
#include "workspace/code_intel_records.hpp"

namespace quarrow::workspace {

inline constexpr std::size_t kCodeIntelMaxLocations = 500;

// The answer; its keys are written in byte order of their names.
struct CodeIntelResult {
  std::uint32_t character = 0;
  std::string file_path;                    // the request's, unchanged
  std::optional<bool> include_declaration;  // references only: the flag in effect
  std::string language;                     // label of the requested file's language
  std::uint32_t line = 0;
  std::vector<CodeIntelLocation> result;
};

// By the extension of the last part of `path` (ASCII case ignored); a name
// whose only "." is its first character has none.
std::optional<CodeLanguage> code_language_of_path(std::string_view path);
std::string_view code_language_label(CodeLanguage language);

// The canonical root of a local workspace.
Expected<std::string> resolve_code_intel_root(core::AppStore& store, const std::string& workspace_id);

// The requested file (relative to `root`, or absolute) made canonical and
// read whole, when it is a regular file inside `root` of at most
// kCodeIntelMaxFileBytes holding UTF-8.
Expected<CodeFile> check_code_intel_file(const std::string& root, const std::string& file_path);

// "Failed to read file: " and the error's text.
std::string read_failure_message(const std::string& error_text);

// The language's files below `root` (Java ones for YAML) as full paths, in
// the walk's order.
std::vector<std::string> collect_code_files(const std::string& root, CodeLanguage language);

// A request after its arguments were read; `include_declaration` counts for
// references only.
struct CodeIntelQuery {
  std::string file_path;
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  bool references = false;
  bool include_declaration = false;
};

// Both requests, with the root from `resolve_root`, which is asked only once
// the file's language is known to be served.
Expected<CodeIntelResult> answer_code_intel(const CodeIntelQuery& query,
                                            const std::function<Expected<std::string>()>& resolve_root);

Expected<CodeIntelResult> code_intel_definition(const std::string& workspace_id, const std::string& file_path,
                                                std::uint32_t line, std::uint32_t character,
                                                core::AppStore& store);

Expected<CodeIntelResult> code_intel_references(const std::string& workspace_id, const std::string& file_path,
                                                std::uint32_t line, std::uint32_t character,
                                                const std::optional<bool>& include_declaration,
                                                core::AppStore& store);

}  // namespace quarrow::workspace

template <>
struct quarrow::records::Record<quarrow::workspace::CodeIntelResult> {
  static constexpr std::string_view name = "CodeIntelResult";
  static constexpr auto fields() {
    using T = quarrow::workspace::CodeIntelResult;
    return FieldList{field("character", &T::character),
                     field("filePath", &T::file_path),
                     field("includeDeclaration", &T::include_declaration).omit_when_absent(),
                     field("language", &T::language),
                     field("line", &T::line),
                     field("result", &T::result)};
  }
};
