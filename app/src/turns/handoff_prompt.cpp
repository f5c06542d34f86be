/*
 * Builds the prompt that asks the source CLI for its summary: an opening sentence, a fixed block
 * of instructions, then the facts from the request. Helpers write the longer sections and bound
 * them by entry counts, character limits or both, while single values such as the latest goal go
 * in as they are. Where data is absent, a short sentence says so, and the section's title still
 * has something under it.
 */
#include "turns/handoff_prompt.hpp"

#include <algorithm>
#include <vector>

#include "records/record_helpers.hpp"
#include "records/text_cut.hpp"

namespace quarrow::turns {

namespace {

// These limits hold per section or per turn, not for the whole prompt. Four turns at 800 and 1200
// characters come to about 8000 for the recent turns alone, twice what kSectionChars gives the
// history or the working memory.
constexpr std::size_t kSectionChars = 4000;
constexpr std::size_t kTurnPromptChars = 800;
constexpr std::size_t kTurnReplyChars = 1200;
constexpr std::size_t kRecentTurns = 4;
constexpr std::size_t kRelevantFiles = 20;

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// The first `count` entries, each with `lead` in front.
std::vector<std::string> first_entries(const std::vector<std::string>& list, std::size_t count,
                                       std::string_view lead = "") {
  std::vector<std::string> out;
  // A list shorter than `count` is taken whole.
  for (std::size_t i = 0; i < list.size() && i < count; ++i) out.push_back(std::string(lead) + list[i]);
  return out;
}

// An absent list and an empty one both give the fallback sentence. Otherwise each summary becomes
// a numbered block in the request's order, the first headed "[Compacted segment 1 (v2)]" when its
// version is 2.
std::string compacted_history_section(const chat::CliHandoffRequest& request) {
  const std::string none = "No compacted summary is available.";
  if (!request.compacted_summaries || request.compacted_summaries->empty()) return none;
  std::vector<std::string> segments;
  std::size_t n = 0;
  for (const auto& s : *request.compacted_summaries) {
    std::vector<std::string> lines = {"[Compacted segment " + std::to_string(++n) + " (v" +
                                      std::to_string(s.version) + ")]"};
    auto add = [&](std::string_view label, const std::string& value) {
      if (!value.empty()) lines.push_back(std::string(label) + value);
    };
    add("Intent: ", s.intent);
    add("Context: ", s.technical_context);
    // An empty list joins to an empty string, so `add` leaves out this label just as it does for
    // an empty text field.
    add("Changed files: ", join(s.changed_files, ", "));
    add("Errors/Fixes: ", s.errors_and_fixes);
    add("State: ", s.current_state);
    add("Next steps: ", s.next_steps);
    segments.push_back(join(lines, "\n"));
  }
  const std::string wrapped = "\n\n<compacted-history>\n" + join(segments, "\n\n") + "\n</compacted-history>";
  if (records::trim_unicode_whitespace(wrapped).empty()) return none;
  // The limit is applied to the wrapped text, so the tags count towards it as well as the
  // segments.
  return cut_text(wrapped, kSectionChars);
}

std::string recent_turns_section(const chat::CliHandoffRequest& request) {
  const auto& turns = request.recent_turns;
  std::vector<std::string> parts;
  // Starts at the fourth turn from the end and keeps the given order: six turns start at index 2,
  // three turns at 0. The min keeps the unsigned subtraction from wrapping round when there are
  // fewer than four.
  for (std::size_t i = turns.size() - std::min(turns.size(), kRecentTurns); i < turns.size(); ++i) {
    parts.push_back("User: " + cut_text(turns[i].user_prompt, kTurnPromptChars) +
                    "\nAssistant: " + cut_text(turns[i].assistant_reply, kTurnReplyChars));
  }
  std::string text = join(parts, "\n\n");
  // The text is empty only when there are no turns, since each part carries its "User: " and
  // "Assistant: " labels.
  return text.empty() ? "No recent turns recorded" : text;
}

std::string relevant_files_section(const chat::CliHandoffRequest& request) {
  if (request.relevant_files.empty()) return "None recorded";
  return join(first_entries(request.relevant_files, kRelevantFiles, "- "), "\n");
}

// Gathers only the fields that hold something, each list with its own entry limit, and then cuts
// the wrapped whole to kSectionChars.
std::string working_memory_section(const chat::CliHandoffRequest& request) {
  const std::string none = "No additional working-memory record is available.";
  if (!request.working_memory) return none;
  const auto& m = *request.working_memory;
  std::vector<std::string> parts;
  if (!m.modified_files.empty())
    parts.push_back("Modified files: " + join(first_entries(m.modified_files, 30), ", "));
  if (!m.active_errors.empty())
    parts.push_back("Active errors:\n" + join(first_entries(m.active_errors, 8, "  - "), "\n"));
  if (!m.recent_commands.empty()) {
    // Reversed before the limit is applied, so the end of the list is kept: of c1 to c7, the
    // prompt names c7, c6, c5, c4, c3.
    std::vector<std::string> newest(m.recent_commands.rbegin(), m.recent_commands.rend());
    parts.push_back("Recent commands: " + join(first_entries(newest, 5), ", "));
  }
  // Compared exactly: "Unknown" is a status of its own.
  if (!m.build_status.empty() && m.build_status != "unknown")
    parts.push_back("Build status: " + m.build_status);
  if (!m.key_decisions.empty())
    parts.push_back("Key decisions:\n" + join(first_entries(m.key_decisions, 10, "  - "), "\n"));
  if (!m.contributing_clis.empty()) parts.push_back("Contributing CLIs: " + join(m.contributing_clis, ", "));
  // A record whose fields are all empty, or whose build status is just "unknown", reads the same
  // as no record.
  if (parts.empty()) return none;
  return cut_text("\n\n<working-memory>\n" + join(parts, "\n") + "\n</working-memory>", kSectionChars);
}

// The leading full stop ends the sentence compose_handoff_prompt opens with the two CLI names. The
// reply goes to extract_handoff_summary and is read for its headings, so check that function
// before changing a heading here.
constexpr const char* kInstructions =
    ".\n"
    "Return only one concise Markdown summary. Do not modify files. Do not continue the task. Do not mention "
    "this prompt or internal orchestration.\n"
    "Use exactly these headings:\n"
    "## Previous Session Handoff\n"
    "### Current Goal\n"
    "### Important Findings\n"
    "### Changes Made\n"
    "### Validation\n"
    "### Remaining Work\n"
    "### User Constraints\n"
    "\n"
    "Keep only facts supported by the supplied session material or current workspace. Omit exploratory tool "
    "noise. Mention commands only when they establish a validation result or an unresolved failure. Keep the "
    "result under 4,000 characters.\n"
    "\n";

}  // namespace

std::string cut_text(std::string_view text, std::size_t max_chars) {
  return records::cut_text_at_line(text, max_chars).text;
}

std::string compose_handoff_prompt(const chat::CliHandoffRequest& r) {
  std::string prompt = "You are preparing a compact cross-CLI handoff from " + r.from_cli + " to " + r.to_cli;
  prompt += kInstructions;
  prompt += "Project: " + r.project_name;
  prompt += "\nWorkspace: " + r.workspace_id;
  prompt += "\nTab: " + r.terminal_tab_id;
  // The fallback applies only when the value is absent; a reason that is present but empty is
  // written as an empty string. The next two lines work the same way.
  prompt += "\nSwitch reason: " + r.reason.value_or("CLI switch");
  prompt += "\nLatest user goal: " + r.latest_user_prompt.value_or("Not recorded");
  prompt += "\nLatest assistant conclusion: " + r.latest_assistant_summary.value_or("Not recorded");
  prompt += "\n\nRecorded relevant files:\n" + relevant_files_section(r);
  prompt += "\n\nCompacted history:\n" + compacted_history_section(r);
  prompt += "\n\nRecent active turns:\n" + recent_turns_section(r);
  prompt += "\n\nWorking memory:\n" + working_memory_section(r);
  return prompt;
}

}  // namespace quarrow::turns
