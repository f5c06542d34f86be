#pragma once
// The three CLI log readers. Each reads the logs afresh, never writes them,
// turns every problem into a skip (a file, a line, a key) and returns its
// sessions newest first, stable for equal times.
//
// How the pieces under internal/ fit: each reader (<cli>_log_reader.cpp)
// walks its CLI's folders and reads every log with log_reading.hpp's
// JsonLines, which screens a line by its leading members before parsing it
// whole; file_read_ahead.hpp opens and reads the next few files at once
// beneath that. reading_jobs.hpp runs the three readers as jobs on one set of
// threads, which is how the usage statistics read everything in one pass.
// Outside this folder only history's public headers are seen.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/usage_records.hpp"

namespace quarrow::history {

// Codex: every "jsonl" file below the root folders, in the order given. With a
// workspace, only sessions whose working folder is that folder or lies inside it.
std::vector<LocalUsageSession> read_codex_usage_sessions(const std::vector<std::string>& root_folders,
                                                         const std::optional<std::string>& workspace);

// Claude: the logs of ~/.claude/projects, or of the one project folder of the
// workspace. A reply already counted (same message and request id) counts once.
std::vector<LocalUsageSession> read_claude_usage_sessions(const std::optional<std::string>& workspace);

// The name the Claude CLI gives the project folder of its working folder
// `path`: every UTF-16 unit but an ASCII letter or digit becomes "-"; a name
// past 200 characters keeps its first 200 and adds "-" and a hash of the path.
inline constexpr std::size_t kClaudeProjectNameKept = 200;
std::string claude_project_folder_name(std::string_view path);
// The same for a workspace folder, by its real path (the CLI's working folder
// is the folder a link names), else as given without trailing "/".
std::string claude_project_folder_of(const std::string& workspace);

// Gemini: the session files below the Gemini folder's "tmp" and "history"
// ($GEMINI_CLI_HOME, else ~/.gemini), in both the whole-file and the
// JSON-lines form; one session per session id (its latest copy). With a
// workspace, only projects whose recorded root is, holds or lies in it.
std::vector<LocalUsageSession> read_gemini_usage_sessions(const std::optional<std::string>& workspace);

}  // namespace quarrow::history
