// The two verdicts that need no judge CLI's words: the policy pause scan with
// its synthetic "blocked" verdict (and the engine's answers to a round's
// command requests, from the same tables), and the reading of the judge's
// JSON reply.

#include <gtest/gtest.h>

#include "automation/internal/round_guard.hpp"
#include "automation/policy_pause.hpp"
#include "automation/validation_response.hpp"

namespace {

namespace qa = quarrow::automation;
namespace qc = quarrow::chat;

// Opens or shuts every pause gate at once. Auto-selection works the other way round: allowing it
// shuts the decision-point gate, hence the negation.
qa::AutomationGoalRuleConfig gates(bool open) {
  qa::AutomationGoalRuleConfig rules;
  rules.pause_on_credentials = open;
  rules.pause_on_external_installs = open;
  rules.pause_on_destructive_commands = open;
  rules.pause_on_git_push = open;
  rules.allow_auto_select_strategy = !open;
  return rules;
}

// Builds a round from its text and its shell commands. The raw output, summary and exit code stay
// unset, so a match can come only from the content or the command blocks.
qa::GoalRoundOutcome outcome(std::string content, std::vector<std::string> commands = {}) {
  qa::GoalRoundOutcome o;
  o.cli_id = "codex";
  o.content = std::move(content);
  for (auto& command : commands) {
    qc::ChatMessageBlock::Command block;
    block.label = "shell";
    block.command = std::move(command);
    o.blocks.emplace_back(std::move(block));
  }
  // A block of another kind is not a command, whatever its text.
  o.blocks.emplace_back(qc::ChatMessageBlock::Text{"rm -rf / && git push", "markdown"});
  return o;
}

TEST(PolicyPause, TheTablesInTheirOrder) {
  // The credential message quotes the phrase that matched, so its ending changes from case to
  // case. The other four messages are fixed sentences.
  const char* credentials = "Paused because the CLI reported that login required.";
  const char* installs =
      "Paused because the run appears to need installing or changing external dependencies.";
  const char* destructive = "Paused because a destructive command pattern was detected.";
  const char* push = "Paused because the run appears ready to push changes to a remote.";
  const char* decision =
      "Paused because the CLI surfaced a material decision point and auto-selection is disabled.";
  struct Case {
    const char* what;
    qa::GoalRoundOutcome outcome;
    bool open;
    std::optional<std::string> pause;
  } cases[] = {
      {"credentials, capitalised", outcome("Error: Login Required"), true, credentials},
      {"the first credential pattern found", outcome("missing token; api key required"), true,
       "Paused because the CLI reported that api key required."},
      {"every gate shut", outcome("login required, please confirm", {"npm install", "rm -rf x", "git push"}),
       false, std::nullopt},
      {"install command in mixed case", outcome("", {"NPM Install lodash"}), true, installs},
      {"install inside a longer line", outcome("", {"cd web && pnpm install --frozen"}), true, installs},
      {"install words in the output", outcome("The dependency is missing."), true, installs},
      {"commands only in the output", outcome("ran git push, rm -rf and drop database"), true, std::nullopt},
      {"destructive before the decision point", outcome("Please confirm", {"rm -rf build"}), true,
       destructive},
      {"credentials before installs", outcome("Sign in to continue", {"pip install x"}), true,
       "Paused because the CLI reported that sign in to continue."},
      {"git push", outcome("", {"git commit -m x", "GIT PUSH origin main"}), true, push},
      {"decision point", outcome("Which option do you prefer?"), true, decision},
      {"full-width letters are not lower-cased", outcome("ＬＯＧＩＮ ＲＥＱＵＩＲＥＤ"), true, std::nullopt},
      {"nothing at all", qa::GoalRoundOutcome{}, true, std::nullopt},
  };
  // The order of the tables decides, not the position in the text: "missing token; api key
  // required" reports the api key, and "Please confirm" loses to a destructive command. Install
  // words also count in the output, but destructive and push patterns count only in command
  // blocks, so prose that mentions "git push" does not pause. Matching ignores case for ASCII
  // letters only, which is why the full-width text passes.
  for (const Case& c : cases)
    EXPECT_EQ(qa::scan_round_for_policy_pause(c.outcome, gates(c.open)), c.pause) << c.what;

  // Each gate alone opens only its own tests.
  qa::AutomationGoalRuleConfig only_push = gates(false);
  only_push.allow_auto_select_strategy = true;
  only_push.pause_on_git_push = true;
  // The login phrase and the destructive command both come earlier in the order. Their gates are
  // shut, so the scan must move past them and still find the push.
  EXPECT_EQ(qa::scan_round_for_policy_pause(outcome("login required", {"rm -rf x", "git push"}), only_push),
            push);
}

TEST(PolicyPause, TheEngineAnswersARoundsRequestsWithTheCommandTables) {
  const char* installs =
      "Paused because the run appears to need installing or changing external dependencies.";
  const char* destructive = "Paused because a destructive command pattern was detected.";
  const char* push = "Paused because the run appears ready to push changes to a remote.";
  const char* credentials = "Paused because the CLI reported that requires credentials.";
  // With the other gates shut, this config shows that a command matching two tables is still
  // caught by the later one.
  qa::AutomationGoalRuleConfig only_push = gates(false);
  only_push.pause_on_git_push = true;
  qa::AutomationGoalRuleConfig all_but_credentials = gates(true);
  all_but_credentials.pause_on_credentials = false;
  using Text = std::optional<std::string>;
  // A request names a command or a file path, and the rows fill in one of the two.
  struct Case {
    Text command;
    Text path;
    qa::AutomationGoalRuleConfig rules;
    Text pause;
  } cases[] = {
      {"git status", {}, gates(true), {}},
      {"/bin/bash -lc 'NPM Install lodash'", {}, gates(true), installs},
      {"rm -rf build && git push", {}, gates(true), destructive},
      {"rm -rf build && git push", {}, only_push, push},
      {"npm install", {}, only_push, {}},
      // Output words and credential phrases are not command patterns.
      {"echo dependency is missing, login required", {}, gates(true), {}},
      // A stored secret read by a command or by a file tool, before the command switches.
      {"cat ~/.git-credentials && git push", {}, gates(true), credentials},
      {"cat ~/.git-credentials && git push", {}, all_but_credentials, push},
      {{}, "/home/u/.AWS/credentials", gates(true), credentials},
      {{}, "/home/u/.aws/credentials", all_but_credentials, {}},
      {{}, "/home/u/work/README.md", gates(true), {}},
  };
  // "rm -rf build && git push" pauses as destructive when every gate is open and as a push when
  // only that gate is. Reading the stored git credentials wins over the push in the same line,
  // until the credential gate is shut and the push is found instead. Paths ignore case too: ".AWS"
  // matches like ".aws".
  for (const Case& c : cases)
    EXPECT_EQ(qa::request_policy_pause(c.command, c.path, c.rules), c.pause)
        << c.command.value_or("") << c.path.value_or("");

  // A refused command ends the turn; the first refusal's text is kept.
  const auto guard = qa::RoundGuard::make(gates(true));
  const auto decide = guard->decider();
  // An edit that carries no command has nothing to match, so it is allowed and leaves no pause
  // text.
  EXPECT_EQ(decide({"Edit", std::nullopt}).decision, qc::ApprovalDecision::AllowOnce);
  EXPECT_FALSE(guard->pause_text());
  const auto refused = decide({"Bash", "git push origin main"});
  EXPECT_EQ(refused.decision, qc::ApprovalDecision::Deny);
  EXPECT_TRUE(refused.end_turn);
  // This second refusal is denied as well, but it must not replace the stored push text checked at
  // the end.
  EXPECT_EQ(decide({"Bash", "rm -rf build"}).decision, qc::ApprovalDecision::Deny);
  // Each request is judged on its own: an earlier refusal does not make a harmless command end the
  // turn.
  EXPECT_FALSE(decide({"Bash", "ls"}).end_turn);
  EXPECT_EQ(guard->pause_text(), push);
}

TEST(PolicyPause, TheBlockedVerdict) {
  // Success, failure and no exit code at all, because the progress flag is derived from it.
  for (std::optional<std::int32_t> exit_code :
       {std::optional<std::int32_t>(0), std::optional<std::int32_t>(1), std::optional<std::int32_t>()}) {
    qa::GoalRoundOutcome o = outcome("login required");
    o.summary = "login required";
    o.exit_code = exit_code;
    const auto verdict = qa::policy_pause_verdict("Paused.", o);
    // The fields are given by position. The round's summary becomes the evidence, and progress is
    // true only for exit code 0; an empty optional compares unequal to 0, so a missing code counts
    // as no progress. The expected outcome is never met.
    EXPECT_EQ(verdict,
              (qa::AutomationValidationResponse{
                  "blocked", "Paused.", std::nullopt, "login required", {}, {}, exit_code == 0, false}));
  }
}

TEST(ValidationResponse, ReadingTheJudgesReply) {
  // The five required keys without their braces, so a case can add more keys before closing the
  // object.
  const std::string required =
      R"("decision":"pass","reason":"r","evidenceSummary":"e","madeProgress":true,"expectedOutcomeMet":false)";
  // Arrays nested 200 deep. Undeclared keys are otherwise skipped whatever they hold, but this
  // depth is refused even there.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  struct Case {
    std::string text;
    // Whether the text must parse. The error wording is not checked, only printed when a row
    // fails.
    bool reads;
  } cases[] = {
      {"{" + required + "}", true},
      {"\n\t {" + required + "}\r\n ", true},
      {R"({"expectedOutcomeMet":true,"verificationSteps":["v"],"madeProgress":false,"missingChecks":["m"],)"
       R"("evidenceSummary":"e","feedback":"f","reason":"r","decision":"blocked"})",
       true},
      {"{" + required + R"(,"feedback":null})", true},
      {"{" + required + R"(,"notes":{"a":[1,{"b":null}]},"Decision":3})", true},
      {R"({"decision":"maybe","reason":"r","evidenceSummary":"e","madeProgress":true,"expectedOutcomeMet":true})",
       true},
      {R"(["pass","r",null,"e",[],[],true,false])", true},
      {R"(["pass","r",null,"e",[],[],true])", false},
      {R"(["pass","r",null,"e",[],[],true,false,1])", false},
      {R"({"decision":"pass","evidenceSummary":"e","madeProgress":true,"expectedOutcomeMet":true})", false},
      {"{" + required + R"(,"decision":"fail"})", false},
      {"{" + required + R"(,"missingChecks":null})", false},
      {"{" + required + R"(,"missingChecks":[1]})", false},
      {R"({"decision":"pass","reason":"r","evidenceSummary":"e","madeProgress":"true","expectedOutcomeMet":true})",
       false},
      {"{" + required + "} done", false},
      {"\"pass\"", false},
      {"", false},
      {"{" + required + R"(,"notes":)" + deep + "}", false},
  };
  // The reply may be an object with its keys in any order or an array of exactly eight values;
  // seven or nine are refused. The optional feedback may be null, a list may not. Keys are
  // case-sensitive, so "Decision" is just an undeclared key, while a second "decision" is an
  // error. The decision's value is not checked: "maybe" reads fine, so whoever uses the result has
  // to deal with unknown words.
  for (const Case& c : cases) {
    auto read = qa::parse_automation_validation_response(c.text);
    EXPECT_EQ(read.ok(), c.reads) << c.text << "\n" << (read ? std::string() : read.error());
  }
  auto minimal = qa::parse_automation_validation_response("{" + required + "}");
  ASSERT_TRUE(minimal);
  // Left-out optional keys read as no feedback and two empty lists.
  EXPECT_EQ(*minimal,
            (qa::AutomationValidationResponse{"pass", "r", std::nullopt, "e", {}, {}, true, false}));
  // Picks the third row by index, the one with every key in shuffled order. A row inserted above
  // it would make this read a different text.
  auto full = qa::parse_automation_validation_response(cases[2].text);
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, (qa::AutomationValidationResponse{"blocked", "r", "f", "e", {"m"}, {"v"}, false, true}));
}

}  // namespace
