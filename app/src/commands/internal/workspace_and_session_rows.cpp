// The workspace (programs, pickers, files, search, code intelligence), the
// CLIs' skills and detection, and the session history.

#include "catalog/cli_config_paths.hpp"
#include "catalog/cli_detection.hpp"
#include "catalog/mcp_listings.hpp"
#include "catalog/skills_catalog.hpp"
#include "commands/command_kit.hpp"
#include "commands/command_runtime.hpp"
#include "commands/internal/command_rows.hpp"
#include "history/catalog_commands.hpp"
#include "history/session_mutations.hpp"
#include "history/usage_statistics.hpp"
#include "process/ssh_test.hpp"
#include "workspace/code_intel_requests.hpp"
#include "workspace/external_files.hpp"
#include "workspace/file_name_search.hpp"
#include "workspace/folder_completion.hpp"
#include "workspace/open_in_programs.hpp"
#include "workspace/pickers.hpp"
#include "workspace/preview_files.hpp"
#include "workspace/same_folder.hpp"
#include "workspace/text_search.hpp"
#include "workspace/workspace_call_cancel.hpp"
#include "workspace/workspace_items.hpp"
#include "workspace/workspace_tree.hpp"

namespace quarrow::commands {

// Returns the rows for the workspace, the CLIs' catalog and the session history. Many are wrapped
// in answered_within with one of two limits: kFolderWalkLimit for the file search, the text search
// and the file index, and kFolderCallLimit for the rest, such as listing, reading, writing or
// trashing an item. Every wrapped row is tagged Outside, but the reverse does not hold:
// local_usage_statistics and restore_workspace_sessions are Outside and have no limit here.
std::vector<CommandSpec> workspace_and_session_rows() {
  // The argument order is less even than in the git rows: list_workspace_entries and
  // get_workspace_file_index put their paging arguments after workspaceId, so it is not always the
  // last name. Both write commands name a baseVersion after the content. Session lists page by
  // cursor and limit, the folder listing by offset and limit. restore_workspace_sessions stands
  // apart from archive, unarchive and delete: it is Outside and takes one request, while they are
  // Async and take workspaceId and sessionIds. The elements of a braced list are const, so each
  // CommandSpec is copied into the vector and must stay copyable.
  return {
      command<&workspace::open_workspace_in>("open_workspace_in", Programs, "path", "app", "args", "command"),
      command<&workspace::open_external_url>("open_external_url", Programs, "url"),
      command<&workspace::reveal_path_in_file_manager>("reveal_path_in_file_manager", Programs, "path"),
      command<&workspace::open_workspace_file>("open_workspace_file", Programs, "projectRoot", "path",
                                               "workspaceId"),
      command<&workspace::pick_workspace_folder>("pick_workspace_folder", Async, "path"),
      answered_within(kFolderCallLimit,
                      command<&workspace::find_same_folder>("find_same_folder", Outside, "path", "roots")),
      answered_within(kFolderCallLimit,
                      command<&workspace::complete_folder_path>("complete_folder_path", Outside, "path")),
      command<&workspace::pick_chat_attachments>("pick_chat_attachments", Async),
      answered_within(kFolderCallLimit, command<&catalog::get_cli_skills>("get_cli_skills", Outside, "cliId",
                                                                          "projectRoot", "workspaceId")),
      command<&catalog::detect_engines>("detect_engines", Programs),
      command<&catalog::get_claude_settings_path>("get_claude_settings_path", Sync),
      command<&catalog::get_codex_config_path>("get_codex_config_path", Sync),
      command<&catalog::get_gemini_settings_path>("get_gemini_settings_path", Sync),
      command<&catalog::reload_codex_runtime_config>("reload_codex_runtime_config", Sync),
      command<&catalog::list_global_mcp_servers>("list_global_mcp_servers", Sync),
      command<&catalog::list_codex_mcp_runtime_servers>("list_codex_mcp_runtime_servers", Programs,
                                                        "workspaceId"),
      command<&process::test_ssh_connection>("test_ssh_connection", Network, "connection"),
      answered_within(kFolderWalkLimit,
                      command<&workspace::search_workspace_files>("search_workspace_files", Outside,
                                                                  "projectRoot", "query", "workspaceId")),
      answered_within(kFolderWalkLimit,
                      command<&workspace::search_workspace_text>(
                          "search_workspace_text", Outside, "projectRoot", "query", "caseSensitive",
                          "wholeWord", "isRegex", "includePattern", "excludePattern", "workspaceId")),
      command<&workspace::code_intel_definition>("code_intel_definition", Async, "workspaceId", "filePath",
                                                 "line", "character"),
      command<&workspace::code_intel_references>("code_intel_references", Async, "workspaceId", "filePath",
                                                 "line", "character", "includeDeclaration"),
      answered_within(kFolderWalkLimit,
                      command<&workspace::get_workspace_file_index>("get_workspace_file_index", Outside,
                                                                    "projectRoot", "workspaceId", "offset")),
      command<&workspace::cancel_workspace_calls>("cancel_workspace_calls", Sync, "projectRoot",
                                                  "workspaceId"),
      answered_within(kFolderCallLimit, command<&workspace::list_workspace_entries>(
                                            "list_workspace_entries", Outside, "projectRoot", "relativePath",
                                            "workspaceId", "offset", "limit")),
      answered_within(kFolderCallLimit,
                      command<&workspace::create_workspace_file>(
                          "create_workspace_file", Outside, "projectRoot", "relativePath", "workspaceId")),
      answered_within(kFolderCallLimit, command<&workspace::create_workspace_directory>(
                                            "create_workspace_directory", Outside, "projectRoot",
                                            "relativePath", "workspaceId")),
      answered_within(kFolderCallLimit,
                      command<&workspace::restore_trashed_items>("restore_trashed_items", Outside,
                                                                 "projectRoot", "request", "workspaceId")),
      answered_within(kFolderCallLimit,
                      command<&workspace::trash_workspace_item>(
                          "trash_workspace_item", Outside, "projectRoot", "relativePath", "workspaceId")),
      answered_within(kFolderCallLimit,
                      command<&workspace::list_external_absolute_directory_children>(
                          "list_external_absolute_directory_children", Outside, "directoryPath")),
      answered_within(kFolderCallLimit, command<&workspace::read_external_absolute_file>(
                                            "read_external_absolute_file", Outside, "path")),
      answered_within(kFolderCallLimit, command<&workspace::read_workspace_preview_file>(
                                            "read_workspace_preview_file", Outside, "projectRoot",
                                            "relativePath", "workspaceId")),
      answered_within(kFolderCallLimit, command<&workspace::write_workspace_preview_file>(
                                            "write_workspace_preview_file", Outside, "projectRoot",
                                            "relativePath", "content", "baseVersion", "workspaceId")),
      answered_within(kFolderCallLimit,
                      command<&workspace::write_external_absolute_file>(
                          "write_external_absolute_file", Outside, "path", "content", "baseVersion")),
      command<&history::local_usage_statistics_answer>("local_usage_statistics", Outside, "scope", "provider",
                                                       "dateRange", "workspacePath", "viewFields"),
      command<&history::list_workspace_sessions>("list_workspace_sessions", Async, "workspaceId", "query",
                                                 "cursor", "limit"),
      command<&history::list_global_codex_sessions>("list_global_codex_sessions", Async, "query", "cursor",
                                                    "limit"),
      command<&history::list_project_related_codex_sessions>("list_project_related_codex_sessions", Async,
                                                             "workspaceId", "query", "cursor", "limit"),
      command<&history::get_workspace_session_projection_summary>("get_workspace_session_projection_summary",
                                                                  Async, "workspaceId", "query"),
      command<&history::archive_workspace_sessions>("archive_workspace_sessions", Async, "workspaceId",
                                                    "sessionIds"),
      command<&history::unarchive_workspace_sessions>("unarchive_workspace_sessions", Async, "workspaceId",
                                                      "sessionIds"),
      command<&history::restore_workspace_sessions>("restore_workspace_sessions", Outside, "request"),
      command<&history::delete_workspace_sessions>("delete_workspace_sessions", Async, "workspaceId",
                                                   "sessionIds"),
  };
}

}  // namespace quarrow::commands
