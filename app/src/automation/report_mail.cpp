/*
 * Builds the subject, plain text and HTML of run reports and of the SMTP test mail as strings,
 * without sending anything. Small helpers make the pieces (pill, field cell, list, section), the
 * report functions join them, and render_html_mail_document wraps the result in the page frame.
 * Escaping happens in the helper that takes plain text, while parameters that take finished HTML,
 * such as inner and body, go in unchanged. A value from a run must therefore be escaped exactly
 * once on its way in.
 */
#include "automation/internal/report_mail.hpp"

#include <algorithm>

#include "automation/run_view.hpp"
#include "automation/text_rules.hpp"

namespace quarrow::automation {

// The label is escaped but the two colours go into the style attribute as they are, so a badge
// should carry fixed colour values like those in report_status_badge.
std::string render_html_status_pill(const ReportBadge& badge) {
  return "<span style=\"display:inline-block;padding:7px 12px;border-radius:999px;background:" +
         badge.background + ";color:" + badge.color + ";font-size:12px;font-weight:700;\">" +
         escape_html(badge.label) + "</span>";
}

// Takes finished td elements, two to a row: cells[0] and cells[1], then cells[2] and cells[3]. The
// array size is part of the parameter type, so an array of another size does not compile.
std::string render_html_info_table(const std::string (&cells)[4]) {
  return "<table role=\"presentation\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" "
         "style=\"border-collapse:collapse;\"><tr>" +
         cells[0] + cells[1] + "</tr><tr>" + cells[2] + cells[3] + "</tr></table>";
}

namespace {

std::string caption_div(std::string_view caption) {
  return "<div "
         "style=\"font-size:11px;letter-spacing:.08em;text-transform:uppercase;color:#64748b;font-weight:700;"
         "margin-bottom:8px;\">" +
         escape_html(caption) + "</div>";
}

// A missing decision becomes an empty string and ends, like an unknown word, at the last badge.
ReportBadge acceptance_badge(const std::optional<std::string>& decision) {
  const std::string d = decision.value_or("");
  if (d == "pass") return {"验收通过", "#dcfce7", "#166534"};
  if (d == "blocked") return {"验收阻塞", "#fef3c7", "#b45309"};
  if (d == "fail_with_feedback") return {"验收未通过", "#fee2e2", "#b91c1c"};
  return {"验收待确认", "#e2e8f0", "#475569"};
}

std::string job_or_project(const AutomationRun& run) { return run.job_name.value_or(run.project_name); }

}  // namespace

// The total counts every goal, so the three counts need not add up to it: five goals with two
// completed, one failed, one paused and one running give "2 of 5 completed • 1 failed • 1
// blocked". The status word "paused" is what appears as blocked.
std::string summarize_goal_counts(const std::vector<AutomationGoal>& goals) {
  const auto count = [&](std::string_view status) {
    return std::count_if(goals.begin(), goals.end(),
                         [&](const AutomationGoal& g) { return g.status == status; });
  };
  return std::to_string(count("completed")) + " of " + std::to_string(goals.size()) + " completed • " +
         std::to_string(count("failed")) + " failed • " + std::to_string(count("paused")) + " blocked";
}

std::string status_summary_or_default(const std::optional<std::string>& text) {
  return text.value_or("Finished successfully.");
}

// Each input character is handled once, so the ampersands written here are not escaped again.
// Passing the result through a second time would show the entities to the reader.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      // Bytes of multi-byte UTF-8 characters all have the high bit set, so they match no case
      // above and pass through whole.
      default:
        out += c;
    }
  }
  return out;
}

std::string escape_html_with_breaks(std::string_view text) {
  // Escaping comes first; done after the breaks are put in, it would turn the break tags into
  // visible text.
  std::string out = escape_html(text);
  // The two-character ending goes first, so a Windows line end gives one break; replacing the lone
  // carriage return first would leave two newlines there.
  replace_all(out, "\r\n", "\n");
  replace_all(out, "\r", "\n");
  replace_all(out, "\n", "<br/>");
  return out;
}

// Matches exact words and gives the pending badge for the rest, "paused" and "queued" included;
// report_status_label has words for those two.
ReportBadge report_status_badge(std::string_view status) {
  if (status == "completed") return {"已完成", "#dcfce7", "#166534"};
  if (status == "failed") return {"失败", "#fee2e2", "#b91c1c"};
  if (status == "blocked") return {"已阻塞", "#fef3c7", "#b45309"};
  if (status == "running") return {"运行中", "#dbeafe", "#1d4ed8"};
  if (status == "validating") return {"验收中", "#e0e7ff", "#4338ca"};
  if (status == "cancelled") return {"已取消", "#e2e8f0", "#475569"};
  return {"待确认", "#e2e8f0", "#475569"};
}

std::string report_status_label(std::string_view status) {
  if (status == "failed") return "失败";
  if (status == "paused") return "已暂停";
  if (status == "queued") return "待执行";
  if (status == "running") return "运行中";
  if (status == "completed") return "已完成";
  return "待确认";
}

// The fallback stands in for the whole list, so an empty vector gives a sentence and no empty list
// element. Items and fallback are plain text and are escaped here.
std::string render_html_list(const std::vector<std::string>& items, std::string_view fallback) {
  if (items.empty())
    return "<div style=\"font-size:13px;line-height:1.7;color:#64748b;\">" + escape_html(fallback) + "</div>";
  std::string out = "<ul style=\"margin:0;padding-left:18px;color:#0f172a;font-size:13px;line-height:1.8;\">";
  for (const std::string& item : items) out += "<li style=\"margin:0 0 6px;\">" + escape_html(item) + "</li>";
  return out + "</ul>";
}

std::string render_html_field_cell(std::string_view caption, std::string_view value) {
  return "<td style=\"width:50%;padding:0 6px 12px;vertical-align:top;\">"
         "<div style=\"border:1px solid #e2e8f0;border-radius:16px;background:#f8fafc;padding:14px 16px;\">"
         "<div "
         "style=\"font-size:11px;letter-spacing:.08em;text-transform:uppercase;color:#64748b;font-weight:700;"
         "\">" +
         escape_html(caption) +
         "</div><div style=\"margin-top:8px;font-size:14px;line-height:1.6;color:#0f172a;font-weight:600;"
         "word-break:break-word;\">" +
         escape_html(value) + "</div></div></td>";
}

// Only the caption is escaped. inner is markup built by the caller, who must have escaped the
// values in it.
std::string render_html_section(std::string_view caption, std::string_view inner) {
  return "<div style=\"margin-top:18px;border:1px solid #e2e8f0;border-radius:18px;background:#ffffff;"
         "padding:18px 20px;\"><div style=\"font-size:12px;letter-spacing:.08em;text-transform:uppercase;"
         "color:#64748b;font-weight:700;margin-bottom:10px;\">" +
         escape_html(caption) + "</div>" + std::string(inner) + "</div>";
}

// body goes in as finished HTML, while title, subheading and the badge label are plain text. The
// divs opened before body are closed by the fixed tail after it, so body must close each element
// it opens.
std::string render_html_mail_document(std::string_view title, std::string_view subheading,
                                      const ReportBadge& badge, std::string_view body) {
  const std::string t = escape_html(title);
  return "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"UTF-8\"><meta name=\"viewport\" "
         "content=\"width=device-width, initial-scale=1.0\"><title>" +
         t +
         "</title></head><body style=\"margin:0;padding:0;background:#eef2f7;font-family:-apple-system,"
         "BlinkMacSystemFont,'Segoe UI',sans-serif;color:#0f172a;\"><div style=\"padding:32px 16px;\">"
         "<div style=\"max-width:760px;margin:0 auto;\"><div style=\"border-radius:28px;overflow:hidden;"
         "background:linear-gradient(135deg,#0f172a 0%,#1e293b 48%,#334155 100%);"
         "box-shadow:0 24px 70px rgba(15,23,42,.18);\"><div style=\"padding:28px 30px 24px;color:#f8fafc;\">"
         "<div style=\"display:inline-block;padding:7px 12px;border-radius:999px;background:" +
         badge.background + ";color:" + badge.color +
         ";font-size:12px;font-weight:700;letter-spacing:.04em;\">" + escape_html(badge.label) +
         "</div><div style=\"margin-top:18px;font-size:28px;line-height:1.25;" + "font-weight:800;\">" + t +
         "</div><div style=\"margin-top:10px;font-size:14px;line-height:1.8;" + "color:#cbd5e1;\">" +
         escape_html(subheading) + "</div></div><div style=\"background:#ffffff;padding:24px 22px 26px;\">" +
         std::string(body) +
         "<div style=\"margin-top:20px;padding-top:16px;border-top:1px solid #e2e8f0;font-size:12px;"
         "line-height:1.8;color:#64748b;\">此邮件由 Quarrow 自动发送。建议使用支持 HTML "
         "的邮件客户端查看完整布局。"
         "</div></div></div></div></div></body></html>";
}

// Plain text, so nothing is escaped. Project "Shop", job "Nightly" and status "completed" give
// "[Shop] 自动化已完成：Nightly"; without a job name the project name fills that place too.
std::string format_run_mail_subject(const AutomationRun& run, std::string_view status) {
  return "[" + run.project_name + "] 自动化" + report_status_badge(status).label + "：" + job_or_project(run);
}

std::string render_run_report_text(const AutomationRun& run, std::string_view status) {
  // Only the first goal is reported; a null pointer here prints as "-" in both goal blocks.
  const AutomationGoal* goal = first_goal(run);
  const AutomationValidationResult& v = run.validation_result;
  std::string next = "无";
  // Verification steps win over feedback: with both present the feedback is not shown. With
  // neither, the line keeps the word for none.
  if (!v.verification_steps.empty()) {
    next = join_texts(v.verification_steps, "；");
  } else if (v.feedback) {
    next = *v.feedback;
  }
  // Joined by newlines below, so each empty string becomes a blank line between blocks.
  const std::vector<std::string> lines{
      "Quarrow 自动化通知",
      "",
      "项目：" + run.project_name,
      "任务：" + job_or_project(run),
      "状态：" + report_status_badge(status).label,
      "运行 ID：" + run.id,
      "开始时间：" + run.started_at.value_or("-"),
      "完成时间：" + run.completed_at.value_or("-"),
      "摘要：" + run.status_summary.value_or(run.summary.value_or("")),
      "",
      "任务目标：",
      goal ? goal->goal : "-",
      "",
      "期望结果：",
      goal ? goal->expected_outcome : "-",
      "",
      "最近验收：" + acceptance_badge(v.decision).label,
      "验收原因：" + v.reason.value_or("-"),
      "未满足项：" + (v.missing_checks.empty() ? std::string("无") : join_texts(v.missing_checks, "；")),
      "下一步建议：" + next,
      "",
      "此邮件由 Quarrow 自动发送。",
  };
  return join_texts(lines, "\n");
}

// Makes the same choices as the text report and adds the evidence summary. Several missing values
// get a full sentence here, where the text report prints "-" or nothing.
std::string render_run_report_html(const AutomationRun& run, std::string_view status) {
  const AutomationGoal* goal = first_goal(run);
  const AutomationValidationResult& v = run.validation_result;
  const ReportBadge badge = report_status_badge(status);
  const std::string goal_div = "<div style=\"font-size:13px;line-height:1.85;color:#0f172a;\">";
  const std::string cells[4] = {render_html_field_cell("项目", run.project_name),
                                render_html_field_cell("任务", job_or_project(run)),
                                render_html_field_cell("开始时间", run.started_at.value_or("-")),
                                render_html_field_cell("完成时间", run.completed_at.value_or("-"))};
  // status_summary is preferred, then summary, then a fixed sentence. Only absent values fall
  // through, so an empty status_summary is shown empty.
  const std::string overview =
      "<div style=\"display:flex;flex-wrap:wrap;gap:10px;margin-bottom:12px;\">" +
      render_html_status_pill(badge) + render_html_status_pill(acceptance_badge(v.decision)) +
      "</div><div style=\"font-size:14px;line-height:1.8;color:#334155;\">" +
      escape_html_with_breaks(run.status_summary.value_or(run.summary.value_or("本次运行已结束。"))) +
      "</div><div style=\"margin-top:10px;font-size:12px;line-height:1.7;color:#64748b;\">运行 ID：" +
      escape_html(run.id) + "</div>";
  std::vector<std::string> next = v.verification_steps;
  // Feedback goes in only when there are no verification steps, so the list holds either the steps
  // or the one feedback text.
  if (next.empty() && v.feedback) next.push_back(*v.feedback);
  const std::string acceptance =
      "<div style=\"font-size:13px;line-height:1.8;color:#334155;margin-bottom:12px;\">" +
      escape_html_with_breaks(v.reason.value_or("当前没有额外验收说明。")) +
      "</div><div style=\"margin-top:12px;\">" + caption_div("未满足项") +
      render_html_list(v.missing_checks, "当前没有记录到明确缺口。") +
      "</div><div style=\"margin-top:14px;\">" + caption_div("下一步建议") +
      render_html_list(next, "当前没有额外建议。") + "</div><div style=\"margin-top:14px;\">" +
      caption_div("判定依据") + "<div style=\"font-size:13px;line-height:1.8;color:#0f172a;\">" +
      escape_html_with_breaks(v.evidence_summary.value_or("当前没有额外验收依据。")) + "</div></div>";
  const std::string body =
      render_html_info_table(cells) + render_html_section("运行概览", overview) +
      render_html_section("任务目标",
                          goal_div + escape_html_with_breaks(goal ? goal->goal : "-") + "</div>") +
      render_html_section(
          "期望结果", goal_div + escape_html_with_breaks(goal ? goal->expected_outcome : "-") + "</div>") +
      render_html_section("最近验收", acceptance);
  return render_html_mail_document(job_or_project(run) + " · " + badge.label,
                                   "自动化任务已结束，以下是本次运行的结构化结果摘要。", badge, body);
}

// Describes the settings without the user name and password. The text part lists the recipients on
// one line; the HTML part gives their number in the table and the addresses in a section below.
ReportMail render_test_mail(const records::NotificationConfig& config) {
  const std::string port = std::to_string(config.smtp_port);
  const std::string recipients = join_texts(config.email_recipients, ", ");
  ReportMail mail;
  mail.subject = "Quarrow 邮件测试";
  mail.text = "Quarrow 邮件测试\n\nSMTP 配置校验成功，当前将使用以下参数发信：\n- SMTP 主机：" +
              config.smtp_host + "\n- SMTP 端口：" + port + "\n- 发件人：" + config.smtp_from +
              "\n- 收件人：" + recipients + "\n\n如果你收到这封邮件，说明当前 SMTP 配置已经可用。";
  // Line breaks and indentation for the HTML source, with 11, 13 and 9 spaces for rows, cells and
  // the outer level. They stand between elements, where they do not show.
  const std::string row = "\n" + std::string(11, ' ');
  const std::string cell = "\n" + std::string(13, ' ');
  const std::string block = "\n" + std::string(9, ' ');
  const std::string body =
      "<table role=\"presentation\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" "
      "style=\"border-collapse:collapse;\">" +
      row + "<tr>" + cell + render_html_field_cell("SMTP 主机", config.smtp_host) + cell +
      render_html_field_cell("SMTP 端口", port) + row + "</tr>" + row + "<tr>" + cell +
      render_html_field_cell("发件人", config.smtp_from) + cell +
      render_html_field_cell("收件人数", std::to_string(config.email_recipients.size())) + row + "</tr>" +
      block + "</table>" + block +
      render_html_section("收件人列表", render_html_list(config.email_recipients, "当前没有配置收件人。")) +
      block +
      render_html_section("说明",
                          "<div style=\"font-size:13px;line-height:1.8;color:#334155;\">这是一封由 "
                          "<strong>Quarrow</strong> 发送的测试邮件。如果你收到了这封邮件，说明当前 SMTP "
                          "配置已经能够正常发信。</div>");
  mail.html = render_html_mail_document("SMTP 配置测试成功",
                                        "这封邮件用于确认 Quarrow 当前 SMTP 配置可以正常发送 HTML 邮件。",
                                        {"测试邮件", "#dbeafe", "#1d4ed8"}, body);
  return mail;
}

}  // namespace quarrow::automation
