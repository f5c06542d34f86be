/*
 * Answers go to definition and find references for one position in a workspace file. Both entry
 * points pack their arguments into a query for answer_code_intel, which takes the language from
 * the file extension, resolves the root, reads the requested file, finds the symbol and passes
 * candidate files to the finders. Each step returns at its first failure, so the order of the
 * checks decides which message the page gets. Only after the finders are repeats removed, the
 * order set and the list cut.
 */
#include "workspace/code_intel_requests.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_set>
#include <variant>

#include "core/workspace_sources.hpp"
#include "platform/ascii_text.hpp"
#include "platform/nul_text.hpp"
#include "platform/os_error.hpp"
#include "platform/outside_file.hpp"
#include "platform/path_text.hpp"
#include "process/utf8_text.hpp"
#include "workspace/code_intel_walk.hpp"
#include "workspace/internal/code_intel_config.hpp"
#include "workspace/internal/code_intel_finders.hpp"
#include "workspace/internal/code_intel_symbol.hpp"
#include "workspace/workspace_paths.hpp"

namespace quarrow::workspace {
namespace {

constexpr std::string_view kUnsupported =
    "Code intelligence currently supports YAML, Python, TS/JS, Go, and Java files";

// The text after the last "." of the last part: "a/b.tar.gz" gives "gz", while "a/.env" and
// "a/name." give an empty view. The result points into `path` and must not outlive it.
std::string_view code_file_extension(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Without a "/" rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
  const std::string_view name = path.substr(path.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::optional<CodeLanguage> language_of_extension(std::string_view extension) {
  if (extension.empty() || !process::is_valid_utf8(extension)) return std::nullopt;
  const std::string lower = ascii_lower(extension);
  for (const auto& row : kCodeLanguages)
    for (const auto e : row.extensions)
      if (!e.empty() && e == lower) return row.language;
  return std::nullopt;
}

// Must stay the same identity as the one dedupe_code_intel_locations builds, such as
// "src/A.java:4:13"; the end of the range and the address don't count.
std::string location_key(const CodeIntelLocation& l) {
  return l.path + ":" + std::to_string(l.range.start.line) + ":" + std::to_string(l.range.start.character);
}

// Without every location whose key one of `definitions` has.
std::vector<CodeIntelLocation> without(std::vector<CodeIntelLocation> locations,
                                       const std::vector<CodeIntelLocation>& definitions) {
  std::unordered_set<std::string> keys;
  for (const auto& d : definitions) keys.insert(location_key(d));
  std::erase_if(locations, [&](const CodeIntelLocation& l) { return keys.count(location_key(l)) > 0; });
  return locations;
}

// A definition request looks up functions first for a call, types first
// otherwise; the second list counts only when the first is empty.
std::vector<CodeIntelLocation> definitions_of(CodeSymbolFindings& f, bool is_call) {
  auto& first = is_call ? f.function_definitions : f.type_definitions;
  auto& second = is_call ? f.type_definitions : f.function_definitions;
  // Moves the chosen list out of `f`, so the caller must not read that list again.
  return std::move(first.empty() ? second : first);
}

// May return repeats and in no set order; answer_code_intel sees to both.
std::vector<CodeIntelLocation> find_locations(const std::string& root, CodeLanguage language,
                                              const CodeIntelSymbol& symbol, const CodeIntelQuery& query) {
  const auto candidates = collect_code_files(root, language);
  if (language == CodeLanguage::yaml) {
    auto links = find_config_key_links(root, symbol.name, candidates);
    // A key without a definition answers with its usages instead of nothing.
    if (!query.references) return std::move(links.definitions.empty() ? links.usages : links.definitions);
    auto definitions = dedupe_code_intel_locations(std::move(links.definitions));
    if (!query.include_declaration) return without(std::move(links.usages), definitions);
    // Usages go first: where a usage and a definition share a start, the later removal of repeats
    // keeps the usage.
    auto out = std::move(links.usages);
    for (auto& d : definitions) out.push_back(std::move(d));
    return out;
  }
  if (!query.references) {
    auto found = find_code_symbol(root, language, symbol.name, symbol.is_call, candidates,
                                  {.type_definitions = true, .function_definitions = true});
    return definitions_of(found, symbol.is_call);
  }
  if (query.include_declaration)
    return find_symbol_references(root, language, symbol.name, symbol.is_call, candidates);
  // The definitions are asked for along with the references only so that they can be taken out
  // again.
  auto found = find_code_symbol(root, language, symbol.name, symbol.is_call, candidates,
                                {.type_definitions = true, .function_definitions = true, .references = true});
  // The two arguments may be evaluated in either order; that is fine because they move different
  // lists out of `found`. Only the list definitions_of picks is subtracted, so for a call with
  // function definitions a type definition among the references stays.
  return without(std::move(found.references),
                 dedupe_code_intel_locations(definitions_of(found, symbol.is_call)));
}

}  // namespace

std::optional<CodeLanguage> code_language_of_path(std::string_view path) {
  return language_of_extension(code_file_extension(path));
}

std::string_view code_language_label(CodeLanguage language) {
  for (const auto& row : kCodeLanguages)
    if (row.language == language) return row.label;
  return {};
}

Expected<std::string> resolve_code_intel_root(core::AppStore& store, const std::string& workspace_id) {
  auto target =
      process::resolve_workspace_target(core::workspace_target_sources(store), workspace_id, std::nullopt);
  if (!target) return std::move(target).take_error();
  const auto* local = std::get_if<process::LocalTarget>(&*target);
  if (!local) return Error{"Code intelligence is currently available only for local workspaces"};
  // read_code_file_if_small compares canonical folders with the root part by part, so a root that
  // still went through a link would not match its own files.
  auto root = canonical_path(local->root);
  if (!root) return Error{"Failed to resolve workspace root: " + root.error()};
  return *root;
}

std::string read_failure_message(const std::string& error_text) {
  return "Failed to read file: " + error_text;
}

Expected<CodeFile> check_code_intel_file(const std::string& root, const std::string& page_path) {
  // System calls end a path at the first NUL and would open a different, shorter name.
  if (holds_nul(page_path)) return Error{"Invalid file path"};
  // An absolute path names a file of the root by its path below it.
  std::string relative = page_path;
  if (const std::string bytes = path_from_page(page_path); bytes.starts_with('/')) {
    // The length test refuses the root itself, with or without a closing slash: for "/srv/app" (8
    // characters) "/srv/app/" has 9 and is turned away.
    if (!is_within_root(root, bytes) || bytes.size() <= root.size() + 1) return Error{"Invalid file path"};
    // The root "/" already ends in the separator, any other root needs one more character dropped:
    // "/srv/app/src/A.java" loses 9 and becomes "src/A.java".
    relative = path_for_page(std::string_view(bytes).substr(root == "/" ? 1 : root.size() + 1));
  }
  auto item = resolve_workspace_path(root, relative);
  if (!item && item.error() == kOutsideRootMessage) return Error{"Invalid file path"};
  if (!item) return Error{"Failed to open file: " + item.error()};
  // A ".." or a link that leads out ends here.
  auto target = through_link(*item);
  if (!target && target.error() == kOutsideRootMessage) return Error{"Invalid file path"};
  if (!target) return Error{"Failed to open file: " + target.error()};
  const auto st = item_status(*target);
  if (!st) return Error{"Failed to open file: " + os_error_text(ENOENT)};
  if (!S_ISREG(st->st_mode)) return Error{"Path is not a file"};
  // The limit is inclusive: 2,000,000 bytes pass, 2,000,001 do not. Testing here spares opening
  // and reading a large file.
  if (static_cast<std::uint64_t>(st->st_size) > kCodeIntelMaxFileBytes)
    return Error{"File is too large for code intelligence"};
  // Checked again on the open file: one swapped in since the look above may be a FIFO.
  const auto file = open_outside_file_at(target->folder.get(), target->name);
  if (!file) return Error{read_failure_message(file.error())};
  // One byte more than allowed tells a file that grew since the size check.
  std::string text(kCodeIntelMaxFileBytes + 1, '\0');
  std::size_t got = 0;
  // A read may return fewer bytes than asked for, so it repeats until the end of the file or a
  // full buffer; a read interrupted by a signal is simply tried again.
  while (got < text.size()) {
    const ssize_t n = ::read(file->fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{read_failure_message(os_error_text(errno))};
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kCodeIntelMaxFileBytes) return Error{"File is too large for code intelligence"};
  // Drops the unused zero bytes, which would otherwise pass as valid UTF-8 and become part of the
  // text.
  text.resize(got);
  if (!process::is_valid_utf8(text)) return Error{read_failure_message("file is not valid UTF-8")};
  return CodeFile{target->place(), std::move(text)};
}

std::vector<std::string> collect_code_files(const std::string& root, CodeLanguage language) {
  // YAML keys are linked to places in Java files, so those are the candidates.
  const CodeLanguage wanted = language == CodeLanguage::yaml ? CodeLanguage::java : language;
  auto walk = walk_code_files(root);
  std::vector<std::string> out;
  // A failed walk counts as no candidates: the request then goes on with an empty list instead of
  // an error.
  if (!walk) return out;
  // Empty for the root "/", so that joining gives "/a.go" and not "//a.go".
  const std::string base = walk->root == "/" ? std::string() : walk->root;
  for (const auto& f : walk->files)
    if (language_of_extension(code_file_extension(f)) == wanted) out.push_back(base + "/" + f);
  return out;
}

Expected<CodeIntelResult> answer_code_intel(const CodeIntelQuery& query,
                                            const std::function<Expected<std::string>()>& resolve_root) {
  const auto language = code_language_of_path(query.file_path);
  if (!language) return Error{std::string(kUnsupported)};
  auto root = resolve_root();
  if (!root) return std::move(root).take_error();
  auto file = check_code_intel_file(*root, query.file_path);
  if (!file) return std::move(file).take_error();
  const auto symbol = symbol_at_position(file->text, query.line, query.character, *language);
  if (!symbol) return Error{"No symbol under cursor"};

  auto locations = dedupe_code_intel_locations(find_locations(*root, *language, *symbol, query));
  // Sorting has to come before the cut, so that the locations dropped beyond the limit are the
  // lowest ranked ones.
  sort_code_intel_locations(locations, query.file_path, *language, symbol->name, symbol->is_call);
  if (locations.size() > kCodeIntelMaxLocations) locations.resize(kCodeIntelMaxLocations);

  CodeIntelResult out;
  out.character = query.character;
  out.file_path = query.file_path;
  // Left unset for a definition request, which keeps the key out of the written answer.
  if (query.references) out.include_declaration = query.include_declaration;
  out.language = std::string(code_language_label(*language));
  out.line = query.line;
  out.result = std::move(locations);
  return out;
}

Expected<CodeIntelResult> code_intel_definition(const std::string& workspace_id, const std::string& file_path,
                                                std::uint32_t line, std::uint32_t character,
                                                core::AppStore& store) {
  // The lambda holds references to the arguments; answer_code_intel calls it before returning and
  // does not keep it.
  return answer_code_intel({file_path, line, character, false, false},
                           [&] { return resolve_code_intel_root(store, workspace_id); });
}

Expected<CodeIntelResult> code_intel_references(const std::string& workspace_id, const std::string& file_path,
                                                std::uint32_t line, std::uint32_t character,
                                                const std::optional<bool>& include_declaration,
                                                core::AppStore& store) {
  // An absent flag counts as false, and the answer then reports false rather than leaving the key
  // out.
  return answer_code_intel({file_path, line, character, true, include_declaration.value_or(false)},
                           [&] { return resolve_code_intel_root(store, workspace_id); });
}

}  // namespace quarrow::workspace
