// The node result lines and cards of the workflow report mail.

#include "automation/internal/workflow_reports.hpp"

#include <gtest/gtest.h>

#include "automation/internal/report_mail.hpp"

namespace quarrow::automation {
namespace {

// Pins the two renderers that turn node runs into the report mail's text lines and HTML cards.
// Each test feeds in runs built by node_run and compares the result with text that takes its
// status wording and badge colours from the shared report helpers, so a new wording passes while a
// changed layout fails.
AutomationWorkflowNodeRun node_run(const std::string& label, const std::string& status,
                                   std::optional<std::string> summary) {
  AutomationWorkflowNodeRun run;
  run.label = label;
  run.status = status;
  run.status_summary = std::move(summary);
  return run;
}

TEST(WorkflowReportPieces, ResultLinesKeepOneLineEachAndFallBackForBlankSummaries) {
  const std::vector<AutomationWorkflowNodeRun> runs = {
      node_run("Build", "completed", "Built.\nAll tests green."),
      node_run("Ship", "failed", " \u3000\n"),
      node_run("", "queued", std::nullopt),
  };
  const auto lines = format_node_result_lines(runs);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "- Build：" + report_status_label("completed") + "；Built. All tests green.");
  // The summary holds only blanks, among them the ideographic space U+3000, so a trim that knows
  // just ASCII would miss the fallback.
  EXPECT_EQ(lines[1], "- Ship：" + report_status_label("failed") + "；无额外说明");
  // rfind from position 0 is a prefix test: an empty label still gets its line.
  EXPECT_EQ(lines[2].rfind("- ：", 0), 0u);
  EXPECT_TRUE(format_node_result_lines({}).empty());
}

TEST(WorkflowReportPieces, ACardEscapesItsTextsAndBreaksItsSummary) {
  const auto cards = render_node_result_cards_html({node_run("<A&B>", "completed", "one\r\ntwo")});
  ASSERT_EQ(cards.size(), 1u);
  const ReportBadge badge = report_status_badge("completed");
  // Compared byte for byte, indentation included. The "\r\n" must give one <br/>, not two.
  const std::string expected =
      "<div style=\"padding:12px 14px;border:1px solid #e2e8f0;border-radius:14px;background:#f8fafc;\">\n" +
      std::string(23, ' ') + "<div style=\"display:flex;flex-wrap:wrap;align-items:center;gap:8px;\">\n" +
      std::string(25, ' ') +
      "<div style=\"font-size:13px;font-weight:700;color:#0f172a;\">&lt;A&amp;B&gt;</div>\n" +
      std::string(25, ' ') +
      "<span style=\"display:inline-block;padding:4px 9px;border-radius:999px;background:" +
      badge.background + ";color:" + badge.color + ";font-size:11px;font-weight:700;\">" +
      escape_html(report_status_label("completed")) + "</span>\n" + std::string(23, ' ') + "</div>\n" +
      std::string(23, ' ') +
      "<div style=\"margin-top:8px;font-size:13px;line-height:1.8;color:#334155;\">one<br/>two</div>\n" +
      std::string(21, ' ') + "</div>";
  EXPECT_EQ(cards[0], expected);
}

}  // namespace
}  // namespace quarrow::automation
