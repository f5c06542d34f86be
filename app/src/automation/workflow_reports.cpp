/*
 * Turns the end or pause of a workflow run into what people see: a desktop notice, an activity
 * entry in the app state, and a mail in plain text and HTML. A finished run can get all three, a
 * node error the notice and the mail, a missing definition the mail alone, and a pause the notice
 * alone. The run comes in as the caller's copy, so nothing here looks it up or locks the run
 * lists. For a finished run the state lock is released before the mail step locks the settings.
 */
#include "automation/internal/workflow_reports.hpp"

#include <system_error>

#include "automation/internal/report_mail.hpp"
#include "automation/internal/report_mail_delivery.hpp"
#include "automation/internal/run_chat_records.hpp"
#include "core/app_state_ops.hpp"
#include "core/state_files.hpp"
#include "records/record_helpers.hpp"
#include "storage/store_answers.hpp"

namespace quarrow::automation {

namespace {

// A summary of white space alone counts as none; any other is returned untrimmed.
std::string summary_or_none(const std::optional<std::string>& summary) {
  if (!summary || records::trim_unicode_whitespace_view(*summary).empty()) return "无额外说明";
  return *summary;
}

// A result line stays one line.
std::string one_line(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The first half of a CR LF pair is dropped and the second becomes the space, so a pair gives
    // one space, not two. "a", CR LF, "b", CR, "c" becomes "a b c", and a CR at the very end
    // becomes a space as well.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
  }
  return out;
}

std::string mail_subject(const AutomationWorkflowRun& run) {
  return "[" + run.project_name + "] 工作流" + report_status_label(run.status) + "：" + run.workflow_name;
}

// The node counts stand in for the summary only when it is unset; one that is set but empty is
// printed as it is. Times that are not set appear as "-".
std::string mail_text(const AutomationWorkflowRun& run) {
  const std::string counts = summarize_workflow_node_counts(run.node_runs);
  std::string nodes;
  for (const auto& line : format_node_result_lines(run.node_runs))
    nodes += (nodes.empty() ? "" : "\n") + line;
  if (nodes.empty()) nodes = "- 当前没有节点执行记录。";
  return "Quarrow 工作流通知\n\n项目：" + run.project_name + "\n工作流：" + run.workflow_name + "\n状态：" +
         report_status_label(run.status) + "\n运行 ID：" + run.id + "\n开始时间：" +
         run.started_at.value_or("-") + "\n完成时间：" + run.completed_at.value_or("-") + "\n摘要：" +
         run.status_summary.value_or(counts) + "\n节点概览：" + counts + "\n\n节点结果：\n" + nodes +
         "\n\n此邮件由 Quarrow 自动发送。";
}

std::string mail_html(const AutomationWorkflowRun& run) {
  const ReportBadge badge = report_status_badge(run.status);
  const std::string counts = summarize_workflow_node_counts(run.node_runs);
  const std::string cells[4] = {render_html_field_cell("项目", run.project_name),
                                render_html_field_cell("工作流", run.workflow_name),
                                render_html_field_cell("开始时间", run.started_at.value_or("-")),
                                render_html_field_cell("完成时间", run.completed_at.value_or("-"))};
  // The run's texts are escaped as they are joined into the markup, so a summary with angle
  // brackets shows as text. Without a summary a fixed sentence is used here, not the counts as in
  // the plain text.
  const std::string overview =
      "<div style=\"display:flex;flex-wrap:wrap;gap:10px;margin-bottom:12px;\">" +
      render_html_status_pill(badge) + "</div><div style=\"font-size:14px;line-height:1.8;color:#334155;\">" +
      (run.status_summary ? escape_html_with_breaks(*run.status_summary)
                          : std::string("本次工作流运行已结束。")) +
      "</div><div style=\"margin-top:10px;font-size:13px;line-height:1.75;color:#475569;\">节点概览：" +
      escape_html(counts) +
      "</div><div style=\"margin-top:10px;font-size:12px;line-height:1.7;color:#64748b;\">运行 ID：" +
      escape_html(run.id) + "</div>";
  // Joined without a separator, as each card is a closed block and the grid around them sets the
  // gap.
  std::string cards;
  for (const auto& card : render_node_result_cards_html(run.node_runs)) cards += card;
  const std::string nodes =
      run.node_runs.empty()
          ? "<div style=\"font-size:13px;line-height:1.7;color:#64748b;\">当前没有节点执行记录。</div>"
          : "<div style=\"display:grid;gap:12px;\">" + cards + "</div>";
  return render_html_mail_document(run.workflow_name + " · " + report_status_label(run.status),
                                   "工作流已进入最终状态，以下是本次运行的汇总结果。", badge,
                                   render_html_info_table(cells) + render_html_section("运行概览", overview) +
                                       render_html_section("节点结果", nodes));
}

}  // namespace

// The lines keep the order of the records. A node "Build" without a summary gives "- Build：", its
// status label and "；无额外说明".
std::vector<std::string> format_node_result_lines(const std::vector<AutomationWorkflowNodeRun>& node_runs) {
  std::vector<std::string> lines;
  for (const auto& node_run : node_runs)
    lines.push_back("- " + node_run.label + "：" + report_status_label(node_run.status) + "；" +
                    one_line(summary_or_none(node_run.status_summary)));
  return lines;
}

// Gives one card per record, in their order. Unlike the text lines, a card does not flatten the
// summary's line breaks to spaces but hands them to the escaping helper. The runs of 21 to 25
// spaces only indent the markup and do not show on the page.
std::vector<std::string> render_node_result_cards_html(
    const std::vector<AutomationWorkflowNodeRun>& node_runs) {
  std::vector<std::string> cards;
  for (const auto& node_run : node_runs) {
    const ReportBadge badge = report_status_badge(node_run.status);
    cards.push_back(
        "<div style=\"padding:12px 14px;border:1px solid "
        "#e2e8f0;border-radius:14px;background:#f8fafc;\">\n" +
        std::string(23, ' ') + "<div style=\"display:flex;flex-wrap:wrap;align-items:center;gap:8px;\">\n" +
        std::string(25, ' ') + "<div style=\"font-size:13px;font-weight:700;color:#0f172a;\">" +
        escape_html(node_run.label) + "</div>\n" + std::string(25, ' ') +
        "<span style=\"display:inline-block;padding:4px 9px;border-radius:999px;background:" +
        badge.background + ";color:" + badge.color + ";font-size:11px;font-weight:700;\">" +
        escape_html(report_status_label(node_run.status)) + "</span>\n" + std::string(23, ' ') + "</div>\n" +
        std::string(23, ' ') +
        "<div style=\"margin-top:8px;font-size:13px;line-height:1.8;color:#334155;\">" +
        escape_html_with_breaks(summary_or_none(node_run.status_summary)) + "</div>\n" +
        std::string(21, ' ') + "</div>");
  }
  return cards;
}

// A cancelled or paused run sends no mail, even with notification switched on, because only the
// two statuses tested here pass. Callers must therefore set the final status before they make
// their copy.
void send_workflow_report_mail(const WorkflowEngineContext& context, const AutomationWorkflowRun& run) {
  if ((run.status != "completed" && run.status != "failed") || !run.email_notification_enabled) return;
  records::NotificationConfig config;
  {
    auto settings = context.run.settings->lock();
    if (!settings) return;
    // Copied so that the settings lock is free again before the mail is built.
    config = records::clone_notification_config((*settings)->notification_config);
  }
  // The password may still be loading: the mail waits for it on its own thread.
  if (!report_mail_wanted(config)) return;
  // All three texts are built here, before the mail is started, so they do not depend on `run`
  // living on.
  start_report_mail(context.run, {mail_subject(run), mail_text(run), mail_html(run)});
}

// The notice comes first and does not depend on the state lock. A run that is not "completed" gets
// the tone "warning", while a node error is announced with "error".
void report_workflow_finished(const WorkflowEngineContext& context, const AutomationWorkflowRun& run) {
  const std::string body = run.project_name + kNotificationBullet + run.status_summary.value_or("");
  const std::string tone = run.status == "completed" ? "success" : "warning";
  notify_desktop(context.run, "Workflow " + run.status, body, tone);
  records::AppStateDto copy;
  {
    auto state = context.run.state->lock();
    // The copy is made under the same lock as the new entry, so what is saved and sent to the page
    // includes it. Both happen after the lock is released.
    if (state) {
      core::push_activity(**state, tone, "workflow " + run.status, body);
      copy = core::clone_app_state(**state);
    }
  }
  // With a poisoned lock `copy` was never filled, and saving it would replace the stored session
  // with an empty state. The mail below is still tried in that case.
  if (!context.run.state->poisoned()) {
    storage::logged_refusal("the app state", core::save_session_state(copy));
    core::emit_app_state(context.run.app.get(), copy);
  }
  send_workflow_report_mail(context, run);
}

// The walk calls this with the workflow-run list still locked, so nothing here may take that lock.
// No mail step follows, since a paused run has not ended.
void report_workflow_paused(const WorkflowEngineContext& context, const AutomationWorkflowRun& run,
                            const std::string& node_summary) {
  notify_desktop(context.run, "Workflow paused", run.project_name + kNotificationBullet + node_summary,
                 "warning");
}

// The notice shows the error text itself, while the mail takes its summary from the run, where the
// walk has put the same text.
void report_workflow_node_error(const WorkflowEngineContext& context, const AutomationWorkflowRun& run,
                                const std::string& error) {
  notify_desktop(context.run, "Workflow failed", run.project_name + kNotificationBullet + error, "error");
  send_workflow_report_mail(context, run);
}

// The caller still holds the workflow list and the run list, so anything added here must not lock
// either of them.
void report_workflow_definition_missing(const WorkflowEngineContext& context,
                                        const AutomationWorkflowRun& run) {
  send_workflow_report_mail(context, run);
}

}  // namespace quarrow::automation
