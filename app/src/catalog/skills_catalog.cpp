/*
 * Finds the skills a CLI can use by picking its rows from one root table and scanning them,
 * directly for a local target and through the listing script otherwise. The lookup by CLI id
 * resolves the workspace first, then chooses by kind: Claude goes straight to the folders, while
 * Codex needs a program and tries the registered listing before it falls back to the folders.
 */
#include "catalog/skills_catalog.hpp"

#include "catalog/cli_files.hpp"
#include "catalog/skill_folders.hpp"
#include "catalog/skill_listing_script.hpp"
#include "core/workspace_sources.hpp"
#include "platform/data_dir.hpp"
#include "records/cli_facts.hpp"

namespace quarrow::catalog {

namespace {

// The skill roots in scan order: the order decides which of two skills of
// one name stays. `base` is "workspace" (the project root) or "home".
struct SkillRootRow {
  // Matched by content against a string_view, not by pointer.
  const char* cli;
  const char* base;
  const char* path;
  const char* source;
  const char* scope;
};

// For each CLI the workspace row stands before the home rows, so a project skill hides a user
// skill of the same name. Adding or moving a row changes which one wins.
constexpr SkillRootRow kSkillRoots[] = {
    {"codex", "workspace", ".codex/skills", "project", "repo"},
    {"codex", "home", ".codex/skills", "user", "user"},
    {"codex", "home", ".codex/skills/.system", "built-in", "system"},
    {"claude", "workspace", ".claude/skills", "project", "project"},
    {"claude", "home", ".claude/skills", "user", "user"},
};

std::vector<CliSkillItem> scan_local(std::string_view cli, const std::string& project_root) {
  std::vector<SkillRoot> roots;
  for (const auto& row : kSkillRoots) {
    if (row.cli != cli) continue;
    // Only local scans turn the base into a real folder; a remote target receives the word itself,
    // since the home folder there is known only on the host.
    const std::string base = std::string_view(row.base) == "home" ? cli_home_folder() : project_root;
    roots.push_back(SkillRoot{join_path(base, row.path), row.source, row.scope});
  }
  return scan_skill_roots(roots);
}

std::vector<CliSkillItem> list_on_target(std::string_view cli, const process::WorkspaceTarget& target) {
  if (const auto* local = std::get_if<process::LocalTarget>(&target)) return scan_local(cli, local->root);
  std::vector<SkillRootSpec> specs;
  for (const auto& row : kSkillRoots)
    if (row.cli == cli) specs.push_back(SkillRootSpec{row.base, row.path, row.source, row.scope});
  auto listed = list_cli_skills(target, specs);
  // The error of a failed remote listing is dropped here, so callers cannot tell it from a host
  // without skills.
  return listed ? std::move(*listed) : std::vector<CliSkillItem>{};
}

// The command path of the first card of the CLI, as detection stored it.
Expected<std::optional<std::string>> detected_cli_path(core::AppStore& store, const std::string& cli_id) {
  // The path is copied into the result while the locked state is still held. An empty optional
  // means that no card matched or that the card has no path; an error means the lock failed.
  auto state = store.state->lock();
  if (!state) return Error{state.error()};
  for (const auto& card : (*state)->agents)
    if (card.id == cli_id) return card.runtime.command_path;
  return std::optional<std::string>{};
}

}  // namespace

std::vector<CliSkillItem> scan_local_codex_skills(const std::string& project_root) {
  return scan_local("codex", project_root);
}

std::vector<CliSkillItem> scan_local_claude_skills(const std::string& project_root) {
  return scan_local("claude", project_root);
}

std::vector<CliSkillItem> list_codex_skills(const process::WorkspaceTarget& target) {
  return list_on_target("codex", target);
}

std::vector<CliSkillItem> list_claude_skills(const process::WorkspaceTarget& target) {
  return list_on_target("claude", target);
}

Expected<std::vector<CliSkillItem>> get_cli_skills(EventSinkPtr app, core::AppStore& store,
                                                   const std::string& cli_id, const std::string& project_root,
                                                   const std::optional<std::string>& workspace_id) {
  auto target =
      process::resolve_run_target(core::workspace_target_sources(store), workspace_id, project_root);
  // Resolved before the id is looked at, so an unresolvable workspace is an error even for a CLI
  // without skills.
  if (!target) return Error{target.error()};
  const records::CliFacts* cli = records::find_cli_facts(cli_id);
  if (!cli) return std::vector<CliSkillItem>{};
  switch (cli->kind) {
    case records::CliKind::claude:
      return list_claude_skills(target->where());
    case records::CliKind::gemini:
      return std::vector<CliSkillItem>{};
    case records::CliKind::codex:
      // Only Codex goes on below, because its own listing needs the program's path.
      break;
  }

  auto detected = detected_cli_path(store, cli_id);
  if (!detected) return Error{detected.error()};
  auto program = process::cli_program_on(*target, cli_id, *detected);
  if (!program) return Error{cli_id + " CLI not found"};
  if (auto part = store.area_parts.find<CodexSkillListing>()) {
    // The function is copied out, so the listing itself runs after the with callback has ended.
    auto listing = part->with([](const CodexSkillListing& l) { return l.list; });
    if (listing && *listing) {
      auto listed = (*listing)(app.get(), *program, *target);
      // A successful answer is final even when it is empty; only a failed listing falls through to
      // the folder scan, and its error is not passed on.
      if (listed) return listed;
    }
  }
  return list_codex_skills(target->where());
}

}  // namespace quarrow::catalog
