// The verdict on a round without a judge: request items cut from the expected
// outcome, keyword evidence in the output, and the Chinese verdict texts.

#include "automation/acceptance_fallback.hpp"

#include <gtest/gtest.h>

namespace {

namespace qa = quarrow::automation;
using Items = std::vector<std::string>;

TEST(AcceptanceFallback, CleaningARequestPhrase) {
  // The cuts repeat until none applies: "请给出结果" loses 请, then 给出, and 结果 is left. A phrase made
  // only of a lead-in or closing word is kept, so the result does not become empty.
  const std::pair<const char*, const char*> cases[] = {
      {"1. 需要：登录页面", "登录页面"},
      {"总结", "总结"},  // exactly a lead-in word: kept
      {"说明", "说明"},
      {"请给出结果", "结果"},
      {" - 列出接口即可", "接口"},
      {"项目结构是什么？", "项目结构"},
      {"即可", "即可"},
      {"•2) 请 , 帮我：整理依赖就可以了", "依赖"},  // lead-ins cut again after each cut
      {"• 2) 请", "2) 请"},                         // a space is no list marker
      {"帮我是什么", "是什么"},                     // a closing word that is the whole phrase stays
      {"  Run the tests  ", "Run the tests"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(qa::clean_request_phrase(in), out) << in;
  // The filler test compares the text exactly as given. The leading space is enough to make " 结果"
  // count as a real word, so the text has to be trimmed before it is asked.
  EXPECT_FALSE(qa::is_not_filler_word("结果"));
  EXPECT_TRUE(qa::is_not_filler_word(" 结果"));
}

// The request items, as the missing items of an empty output show them.
Items items_of(const std::string& expected) {
  return qa::analyze_acceptance_fallback(expected, "", 0).missing_checks;
}

TEST(AcceptanceFallback, RequestItems) {
  // In the first row the comma parts the text in two; 输出 is cut from one piece, 并且 and 说明 from the
  // other. The "Tests" row shows that duplicates are found after cleaning and without regard to
  // case, the first spelling being kept. In the last row 内容 is dropped as a filler, while 结果
  // survives in "请给出结果" because it comes from the whole text.
  const std::pair<std::string, Items> cases[] = {
      {"输出项目结构，并且说明启动方式。", {"项目结构", "启动方式"}},
      {"请给出结果", {"结果"}},  // the whole text, no filler test
      {"说明", {"说明"}},
      {"", {}},
      {"。，；", {"。，；"}},  // no piece gives an item: the whole text, cleaned
      {"1. 列出 API 接口\r\n2. Run the tests；3、README 更新\r4) 然后就是部署",
       {"API 接口", "Run the tests", "README 更新", "部署"}},
      {"Tests\ntests\n- Tests -", {"Tests"}},
      {"登录页面以及注册页面同时给出内容", {"登录页面", "注册页面"}},
  };
  for (const auto& [expected, items] : cases) EXPECT_EQ(items_of(expected), items) << expected;
  // Pieces that give no item are passed over within one call: 给出, the empty line and the single
  // character 一 yield nothing, so the first answer is already 接口.
  qa::RequestItemSplitter splitter("给出\n\n一 \n接口");
  EXPECT_EQ(splitter.next_request_item(), std::optional<std::string>("接口"));
  EXPECT_EQ(splitter.next_request_item(), std::nullopt);
}

TEST(AcceptanceFallback, MatchFormsAndEvidence) {
  // Matching ignores case, spaces (U+3000 too), the underscore and the punctuation shown here, but
  // the hyphen, angle brackets, dollar and percent signs stay.
  EXPECT_EQ(qa::compact_match_text("A-B_c（D）\u3000E <x>$%!"), "a-bcde<x>$%");
  EXPECT_EQ(qa::compact_match_text("《接口》、【结构】…—·"), "接口结构");

  struct Case {
    const char* expected;
    const char* output;
    // At most one item per row, since the summary check reads only the first. Empty means that the
    // verdict has to be a failure.
    Items confirmed;
  } cases[] = {
      // A topic word inside the item is enough.
      {"输出项目结构", "目录结构如下", {"项目结构"}},
      // Full-width punctuation on both sides is no obstacle.
      {"列出接口（API）", "接口：完成！", {"接口（API）"}},
      // An ASCII run of four characters or more.
      {"更新README文件", "readme updated", {"更新README文件"}},
      // The weak rule: the last two characters of a long item suffice.
      {"tests passed", "I edited nothing", {"tests passed"}},
      {"部署", "已部署。", {"部署"}},
      {"部署", "未完成", {}},
  };
  // In the weak-rule row the item ends in "ed", which "edited" contains, and that alone gives a
  // pass. Exit code 0 throughout leaves the decision to the evidence.
  for (const Case& c : cases) {
    const auto verdict = qa::analyze_acceptance_fallback(c.expected, c.output, 0);
    EXPECT_EQ(verdict.decision, c.confirmed.empty() ? "fail_with_feedback" : "pass") << c.expected;
    if (!c.confirmed.empty()) {
      // The summary quotes the output as it was written, not in its compact matching form.
      EXPECT_EQ(verdict.evidence_summary, "已确认：" + c.confirmed[0] + "。输出摘要：" + c.output)
          << c.expected;
    }
  }
}

TEST(AcceptanceFallback, Verdicts) {
  // Gives two items, 项目结构 and 启动方式, so one outcome can be fully confirmed, half confirmed or not
  // confirmed at all, depending on the output.
  const std::string outcome = "输出项目结构，并且说明启动方式。";
  struct Case {
    const char* what;
    std::string expected;
    std::string output;
    // A run without an exit code counts as progress just as 0 does; the rows with 1 and 2 do not.
    std::optional<std::int32_t> exit_code;
    // Filled by position: decision, reason, feedback, evidence summary, missing items, steps,
    // progress, outcome met. Swapping the two flags in the struct would still compile and turn the
    // rows wrong.
    qa::AutomationValidationResponse verdict;
  } cases[] = {
      {"all confirmed",
       outcome,
       "结构：src；启动方式：npm start",
       0,
       {"pass",
        "已确认 “项目结构”和“启动方式” 已满足，最新输出给出了与这些交付结果对应的直接证据。",
        std::nullopt,
        "已确认：项目结构；启动方式。输出摘要：结构：src；启动方式：npm start",
        {},
        {},
        true,
        true}},
      {"one missing",
       outcome,
       "结构如下",
       0,
       {"fail_with_feedback",
        "虽然已确认 “项目结构” 已满足，但 “启动方式” 仍缺少直接证据，因此暂时不能判定任务已经完整完成。",
        "直接验证并补齐：启动方式",
        "已确认：项目结构。证据不足：启动方式。输出摘要：结构如下",
        {"启动方式"},
        {"直接验证并补齐：启动方式"},
        true,
        false}},
      {"no item",
       "",
       "  ",
       0,
       {"fail_with_feedback",
        "当前输出暂时无法形成足够直接的验收证据；输出摘要：No textual output was returned.。",
        "请基于最新结果继续执行，逐项核对期望结果，并补齐剩余缺口。",
        "输出摘要：No textual output was returned.",
        {},
        {},
        true,
        false}},
      {"failed, says missing",
       "输出项目结构",
       "Missing dependency",
       1,
       {"fail_with_feedback",
        "“项目结构” 仍缺少直接证据，当前输出还不足以证明这些预期结果已经交付。",
        "直接验证并补齐：项目结构",
        "证据不足：项目结构。输出摘要：Missing dependency",
        {"项目结构"},
        {"直接验证并补齐：项目结构"},
        false,
        false}},
      {"no exit code, says BLOCKED, item confirmed",
       "输出项目结构",
       "结构 BLOCKED",
       std::nullopt,
       {"fail_with_feedback",
        "当前输出暂时无法形成足够直接的验收证据；输出摘要：结构 BLOCKED。",
        "请基于最新结果继续执行，逐项核对期望结果，并补齐剩余缺口。",
        "已确认：项目结构。输出摘要：结构 BLOCKED",
        {},
        {},
        true,
        false}},
      {"failed",
       outcome,
       "boom",
       1,
       {"fail_with_feedback",
        "本轮执行本身已经失败，且 “项目结构”和“启动方式” 仍未获得足够证据，因此本轮验收不通过。",
        "请先修复本轮执行错误，再重新验收期望结果。",
        "证据不足：项目结构；启动方式。输出摘要：boom",
        {"项目结构", "启动方式"},
        {"先修复本轮执行错误，再重新执行验收。"},
        false,
        false}},
      {"failed although confirmed",
       "输出项目结构",
       "结构 boom",
       2,
       {"fail_with_feedback",
        "本轮执行本身已经失败，因此当前不能判定任务完成；输出摘要：结构 boom。",
        "请先修复本轮执行错误，再重新验收期望结果。",
        "已确认：项目结构。输出摘要：结构 boom",
        {},
        {"先修复本轮执行错误，再重新执行验收。"},
        false,
        false}},
  };
  // With exit code 1, "boom" is reported as a failed run, but "Missing dependency" gets the reason
  // about missing evidence. A confirmed item does not save a run whose output says BLOCKED or
  // whose exit code is 2.
  for (const Case& c : cases) {
    const auto verdict = qa::analyze_acceptance_fallback(c.expected, c.output, c.exit_code);
    EXPECT_EQ(verdict.decision, c.verdict.decision) << c.what;
    EXPECT_EQ(verdict.reason, c.verdict.reason) << c.what;
    EXPECT_EQ(verdict.feedback, c.verdict.feedback) << c.what;
    EXPECT_EQ(verdict.evidence_summary, c.verdict.evidence_summary) << c.what;
    EXPECT_EQ(verdict.missing_checks, c.verdict.missing_checks) << c.what;
    // For "boom" the only step is to repair the run, although two items are missing; the other
    // failures with missing items list one step for each.
    EXPECT_EQ(verdict.verification_steps, c.verdict.verification_steps) << c.what;
    EXPECT_EQ(verdict.made_progress, c.verdict.made_progress) << c.what;
    EXPECT_EQ(verdict.expected_outcome_met, c.verdict.expected_outcome_met) << c.what;
  }
  // Every missing item is a step, with no cap on how many.
  const auto many =
      qa::analyze_acceptance_fallback("甲一；乙二；丙三；丁四；戊五；己六；庚七；辛八；壬九", "", 0);
  EXPECT_EQ(many.verification_steps.size(), 9u);
  // Position 0 pins the start of the feedback: the steps in item order, one to a line.
  EXPECT_EQ(many.feedback->find("直接验证并补齐：甲一\n直接验证并补齐：乙二\n"), 0u);
  // The summary of a long output is cut at 500 characters.
  const auto long_output = qa::analyze_acceptance_fallback("", std::string(600, 'x'), 0);
  EXPECT_EQ(long_output.evidence_summary, "输出摘要：" + std::string(500, 'x') + "...");
}

TEST(AcceptanceFallback, TextHelpers) {
  EXPECT_EQ(qa::quote_item_list({}), "");
  // Two items are joined by 和 and three by 、 alone; of four, the first three are shown with the
  // total.
  EXPECT_EQ(qa::quote_item_list({"a"}), "“a”");
  EXPECT_EQ(qa::quote_item_list({"a", "b"}), "“a”和“b”");
  EXPECT_EQ(qa::quote_item_list({"a", "b", "c"}), "“a”、“b”、“c”");
  EXPECT_EQ(qa::quote_item_list({"a", "b", "c", "d"}), "“a”、“b”、“c” 等 4 项");
  EXPECT_EQ(qa::build_evidence_summary({}, {"x", "y"}, " out "), "证据不足：x；y。输出摘要：out");
  // " - a\nb ·" becomes "a b", which "A B" then repeats; "·-·" has nothing left after its marks
  // are cut, and "·c" repeats the "c" out of "--c--".
  EXPECT_EQ(qa::dedupe_text_items({" - a\nb ·", "A B", "", "·-·", "--c--", "·c"}), (Items{"a b", "c"}));
}

TEST(AcceptanceFallback, TheVerdictText) {
  qa::AutomationValidationResult pass;
  pass.decision = "pass";
  pass.reason = " ok ";
  qa::AutomationValidationResult none;
  none.feedback = " fix it ";
  qa::AutomationValidationResult failed;
  failed.decision = "fail_with_feedback";
  // Blank once trimmed, so the text has no reason line. The steps likewise take the place of the
  // feedback set below.
  failed.reason = "  ";
  failed.feedback = "ignored while there are steps";
  failed.missing_checks = {"a", "b"};
  failed.verification_steps = {"s1", "s2"};
  qa::AutomationValidationResult blocked;
  blocked.decision = "blocked";
  // Decisions are matched with their exact case, so "Pass" gets the same pending title as a result
  // whose decision was not set.
  qa::AutomationValidationResult odd;
  odd.decision = "Pass";
  const std::pair<qa::AutomationValidationResult, const char*> cases[] = {
      {pass, "验收通过\n原因：ok"},
      {none, "验收待确认\n待修复：fix it"},
      {failed, "验收未通过\n未满足项：a；b\n下一步：s1；s2"},
      {blocked, "验收阻塞"},
      {odd, "验收待确认"},
  };
  for (const auto& [result, text] : cases) EXPECT_EQ(qa::format_validation_message(result), text);
}

}  // namespace
