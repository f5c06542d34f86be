// The hand-over prompt: its fixed frame, and each section with its bounds
// (turns, files, list lengths, byte limits that keep characters whole).

#include <gtest/gtest.h>

#include <string>

#include "turns/handoff_prompt.hpp"

#include "records/text_cut.hpp"

namespace quarrow::turns {
namespace {

// Sets just the ids, the project and the two CLIs. Everything else keeps its default, so a test
// that fills one part finds the other sections at their fallback text.
chat::CliHandoffRequest base_request() {
  chat::CliHandoffRequest r;
  r.terminal_tab_id = "tab-1";
  r.workspace_id = "ws-1";
  r.project_root = "/work/demo";
  r.project_name = "demo";
  r.from_cli = "codex";
  r.to_cli = "claude";
  return r;
}

// The text of a section: after its heading line, up to the next one.
std::string section(const std::string& prompt, const std::string& heading) {
  // The blank line in front and the colon behind tie the match to a heading line, so the same
  // words inside a section's text are not taken for it.
  const std::string lead = "\n\n" + heading + ":\n";
  const auto at = prompt.find(lead);
  // The marker names the heading, so a comparison fails with a readable text; going on with npos
  // would wrap the sum below to a small offset and return unrelated text.
  if (at == std::string::npos) return "<no section " + heading + ">";
  const auto from = at + lead.size();
  // The headings stand in the order the prompt prints them and the search starts past the
  // section's own heading, so the first hit is the nearest following section. The files section
  // comes before all three and needs no entry. A section added to the prompt belongs here too, or
  // the one before it would run on into it.
  for (const char* next :
       {"\n\nCompacted history:\n", "\n\nRecent active turns:\n", "\n\nWorking memory:\n"}) {
    const auto end = prompt.find(next, from);
    if (end != std::string::npos) return prompt.substr(from, end - from);
  }
  // Working memory closes the prompt, so no heading follows it and its text runs to the end.
  return prompt.substr(from);
}

// The whole text is compared, so a change to any word or line break of the frame, or to the
// fallback of an unset part, shows up here.
TEST(HandoffPrompt, FrameOfAnEmptyRequest) {
  EXPECT_EQ(
      compose_handoff_prompt(base_request()),
      "You are preparing a compact cross-CLI handoff from codex to claude.\n"
      "Return only one concise Markdown summary. Do not modify files. Do not continue the task. Do not "
      "mention this prompt or internal orchestration.\n"
      "Use exactly these headings:\n"
      "## Previous Session Handoff\n### Current Goal\n### Important Findings\n### Changes Made\n"
      "### Validation\n### Remaining Work\n### User Constraints\n"
      "\n"
      "Keep only facts supported by the supplied session material or current workspace. Omit exploratory "
      "tool noise. Mention commands only when they establish a validation result or an unresolved failure. "
      "Keep the result under 4,000 characters.\n"
      "\n"
      "Project: demo\nWorkspace: ws-1\nTab: tab-1\nSwitch reason: CLI switch\nLatest user goal: Not "
      "recorded\n"
      "Latest assistant conclusion: Not recorded\n"
      "\nRecorded relevant files:\nNone recorded\n"
      "\nCompacted history:\nNo compacted summary is available.\n"
      "\nRecent active turns:\nNo recent turns recorded\n"
      "\nWorking memory:\nNo additional working-memory record is available.");
  // A reason that is set but empty is printed as empty; the "CLI switch" above appears when the
  // reason was not touched.
  auto r = base_request();
  r.reason = "";
  r.latest_user_prompt = "Fix the build";
  const std::string prompt = compose_handoff_prompt(r);
  EXPECT_NE(prompt.find("\nSwitch reason: \nLatest user goal: Fix the build\n"), std::string::npos);
}

TEST(HandoffPrompt, RecentTurnsAndFiles) {
  auto r = base_request();
  // Six turns go in and the last four come out, so the turns changed below by index 2, 3 and 4 are
  // the first three that are printed.
  for (int n = 1; n <= 6; ++n) r.recent_turns.push_back({"codex", "ask " + std::to_string(n), "said", "t"});
  // One character past the bound of 800, so the note reports exactly one left out.
  r.recent_turns[2].user_prompt = std::string(801, 'u');
  // A reply of 1200 characters comes through whole, so replies have more room than the 800 of a
  // prompt.
  r.recent_turns[3].assistant_reply = std::string(1200, 'r');
  // Characters, not bytes: "é" is the 800th.
  r.recent_turns[4].user_prompt = std::string(799, 'v') + "\xC3\xA9" + "tail";
  // Files are kept from the front, unlike turns: of 25, f1 to f20 are listed and the rest are
  // dropped without a note.
  for (int n = 1; n <= 25; ++n) r.relevant_files.push_back("src/f" + std::to_string(n));
  const std::string prompt = compose_handoff_prompt(r);

  const std::string turns = section(prompt, "Recent active turns");
  EXPECT_EQ(turns.find("ask 2"), std::string::npos);
  // rfind with position 0 can match at the start alone, which makes this a starts-with check. In
  // the third printed turn 799 + 1 + 4 characters go in, so the two-byte "é" survives and the 4 of
  // "tail" are counted as left out.
  EXPECT_EQ(
      turns.rfind("User: " + std::string(800, 'u') + "\n" + records::cut_note(800, 1) +
                      "\nAssistant: said\n\nUser: ask 4\nAssistant: " + std::string(1200, 'r') +
                      "\n\nUser: " + std::string(799, 'v') + "\xC3\xA9\n" + records::cut_note(800, 4) + "\n",
                  0),
      0u)
      << turns.substr(0, 120);
  EXPECT_TRUE(turns.ends_with("\n\nUser: ask 6\nAssistant: said"));

  const std::string files = section(prompt, "Recorded relevant files");
  EXPECT_TRUE(files.starts_with("- src/f1\n- src/f2\n"));
  EXPECT_TRUE(files.ends_with("\n- src/f20"));
}

TEST(HandoffPrompt, CompactedHistory) {
  auto r = base_request();
  // A list that is present but empty reads the same as no list at all.
  r.compacted_summaries.emplace();
  EXPECT_EQ(section(compose_handoff_prompt(r), "Compacted history"), "No compacted summary is available.");

  // With nothing filled in, a summary still gets its numbered segment line with version 0, while
  // its empty fields print no lines.
  chat::CompactedSummary empty;
  chat::CompactedSummary full;
  full.version = 3;
  full.intent = "Ship";
  full.technical_context = "C++";
  full.changed_files = {"a.cpp", "b.cpp"};
  full.errors_and_fixes = "none";
  full.current_state = "green";
  full.next_steps = "merge";
  r.compacted_summaries = std::vector<chat::CompactedSummary>{empty, full};
  EXPECT_EQ(
      section(compose_handoff_prompt(r), "Compacted history"),
      "\n\n<compacted-history>\n[Compacted segment 1 (v0)]\n\n[Compacted segment 2 (v3)]\nIntent: Ship\n"
      "Context: C++\nChanged files: a.cpp, b.cpp\nErrors/Fixes: none\nState: green\nNext steps: merge\n"
      "</compacted-history>");

  // The intent alone is longer than the section's bound of 4000, so the cut falls inside it and
  // the lines after it are lost.
  full.intent = std::string(5000, 'i');
  r.compacted_summaries = std::vector<chat::CompactedSummary>{full};
  const std::string cut = section(compose_handoff_prompt(r), "Compacted history");
  // 4000 characters (no line end near the bound), then the note; the closing tag is lost.
  EXPECT_TRUE(cut.starts_with("\n\n<compacted-history>\n[Compacted segment 1 (v3)]\nIntent: iii")) << cut;
  // The last line that opens with a bracket is the note; searching from the front would find the
  // segment line instead.
  const auto note = cut.rfind("\n[");
  ASSERT_NE(note, std::string::npos);
  // The text is plain ASCII, so this byte offset is also the number of characters kept, the two
  // leading line ends and the opening tag included.
  EXPECT_EQ(note, 4000u);
  const std::string head = "\n\n<compacted-history>\n[Compacted segment 1 (v3)]\nIntent: ";
  const std::string tail =
      "\nContext: C++\nChanged files: a.cpp, b.cpp\nErrors/Fixes: none\nState: green\nNext steps: merge\n"
      "</compacted-history>";
  // What was left out is the uncut length less 4000: 57 of head, 5000 of intent and 112 of tail
  // make 5169, so the note must say 1169.
  EXPECT_EQ(cut.substr(note + 1), records::cut_note(4000, head.size() + 5000 + tail.size() - 4000));
}

TEST(HandoffPrompt, WorkingMemory) {
  auto r = base_request();
  r.working_memory.emplace();
  // A lower-case "unknown" counts as no status, so a record holding nothing else falls back to the
  // same text as a missing one.
  r.working_memory->build_status = "unknown";
  EXPECT_EQ(section(compose_handoff_prompt(r), "Working memory"),
            "No additional working-memory record is available.");

  auto& m = *r.working_memory;
  // The check for "unknown" is case-sensitive: with a capital the status is printed like any
  // other.
  m.build_status = "Unknown";
  // The two lists are bounded from opposite ends: of seven commands the last five are printed
  // newest first, c7 to c3, and of nine errors the first eight in their own order.
  for (int n = 1; n <= 7; ++n) m.recent_commands.push_back("c" + std::to_string(n));
  for (int n = 1; n <= 9; ++n) m.active_errors.push_back("e" + std::to_string(n));
  m.modified_files = {"a", "b"};
  m.key_decisions = {"keep it"};
  m.contributing_clis = {"codex", "claude"};
  EXPECT_EQ(
      section(compose_handoff_prompt(r), "Working memory"),
      "\n\n<working-memory>\nModified files: a, b\nActive errors:\n  - e1\n  - e2\n  - e3\n  - e4\n  - e5\n"
      "  - e6\n  - e7\n  - e8\nRecent commands: c7, c6, c5, c4, c3\nBuild status: Unknown\n"
      "Key decisions:\n  - keep it\nContributing CLIs: codex, claude\n</working-memory>");
}

// Characters are counted, not bytes ("€" is three bytes); a line end near
// the bound is where the cut falls, and the note says what was left out.
TEST(HandoffPrompt, CutTextCountsCharactersAndEndsAtALine) {
  const std::string euro = "\xE2\x82\xAC";
  // In "one\ntwo\nthree" the first 10 characters end in "th"; the cut goes back to the line end
  // before it, which keeps 8 of 13 and leaves out 5. In "a\nbcdefghijk" the line end is too far
  // back, so 10 of 12 stay. The line end put before a note after a mid-line cut is not counted.
  const struct {
    std::string text;
    std::size_t max_chars;
    std::string cut;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc\n" + records::cut_note(3, 1)},
      {"ab" + euro, 3, "ab" + euro},
      {"ab" + euro + "x", 3, "ab" + euro + "\n" + records::cut_note(3, 1)},
      {"one\ntwo\nthree", 10, "one\ntwo\n" + records::cut_note(8, 5)},
      {"a\nbcdefghijk", 10, "a\nbcdefghi\n" + records::cut_note(10, 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_text(c.text, c.max_chars), c.cut) << c.text;
}

}  // namespace
}  // namespace quarrow::turns
