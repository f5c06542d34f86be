// The texts of the completion reports: escaping, badges, the goal counts, the
// run report in both bodies, the test mail, mailboxes and the message frame.

#include "automation/internal/report_mail.hpp"

#include <gtest/gtest.h>

#include "automation/internal/smtp_mail.hpp"
#include "chat/image_attachments.hpp"
#include "store_fixtures.hpp"

namespace {

namespace qa = quarrow::automation;

// Compares the report and mail functions with literal expected texts, with most inputs sitting on
// the edge of a rule: wrong case, stray blanks, an absent field, a line break inside a value.
// finished_run() builds one record that TheRunReport turns into subject, plain text and HTML, then
// strips down to reach the fallback wording. The later tests do the same for the settings mail,
// for address parsing and for the header block of an assembled message. None of them calls the
// sender, so they need no mail server.
TEST(ReportMail, EscapingBadgesAndCounts) {
  // The ampersand of text that already looks like an entity is escaped again: "&lt;" becomes
  // "&amp;lt;" and a mail client shows it just as it was typed.
  EXPECT_EQ(qa::escape_html("Tom & Jerry's <b> \"x\" &lt;"),
            "Tom &amp; Jerry&#39;s &lt;b&gt; &quot;x&quot; &amp;lt;");
  // CR LF counts as one break, while a lone CR or a lone LF each make their own, so "\n\n" gives
  // two tags. The inserted tags stay markup although a "<" from the input is escaped.
  EXPECT_EQ(qa::escape_html_with_breaks("a\r\nb\rc\nd\n\n<"), "a<br/>b<br/>c<br/>d<br/><br/>&lt;");
  EXPECT_EQ(qa::report_status_badge("completed"), (qa::ReportBadge{"已完成", "#dcfce7", "#166534"}));
  EXPECT_EQ(qa::report_status_badge("validating"), (qa::ReportBadge{"验收中", "#e0e7ff", "#4338ca"}));
  // The word must match exactly, so a capital letter or a trailing blank already leads to the
  // fallback badge. "paused" has no badge of its own either.
  for (const char* other : {"Completed", "completed ", "paused", ""})
    EXPECT_EQ(qa::report_status_badge(other), (qa::ReportBadge{"待确认", "#e2e8f0", "#475569"})) << other;
  // The label function does know "paused", unlike the badge function above, so the two can word
  // the same status differently.
  EXPECT_EQ(qa::report_status_label("paused"), "已暂停");
  EXPECT_EQ(qa::report_status_label("blocked"), "待确认");

  EXPECT_EQ(qa::summarize_goal_counts({}), "0 of 0 completed • 0 failed • 0 blocked");
  std::vector<qa::AutomationGoal> goals(7);
  // Two words equal "completed" and one equals "failed", and "paused" is what counts as blocked.
  // "running", "Completed" and " completed" add only to the total, which gives 2, 1 and 1 out of
  // 7.
  const char* statuses[] = {"completed", "completed", "failed",    "paused",
                            "running",   "Completed", " completed"};
  for (std::size_t i = 0; i < goals.size(); ++i) goals[i].status = statuses[i];
  EXPECT_EQ(qa::summarize_goal_counts(goals), "2 of 7 completed • 1 failed • 1 blocked");
  // Only an absent summary gets the default sentence; an empty one is a value and stays empty.
  EXPECT_EQ(qa::status_summary_or_default(std::nullopt), "Finished successfully.");
  EXPECT_EQ(qa::status_summary_or_default(""), "");
}

// The record both report bodies are checked against. It needs a fixture with at least two goals,
// because it writes to goals[0] and goals[1].
qa::AutomationRun finished_run() {
  qa::AutomationRun run = quarrow_test::stored_run("completed");
  run.id = "auto-run-1";
  run.project_name = "demo";
  run.job_name = "Nightly build";
  run.started_at = "2026-03-01T08:00:00+00:00";
  // Without a completion time the report prints "-" after that label.
  run.completed_at.reset();
  run.summary = "1 of 2 completed • 0 failed • 0 blocked";
  // Both summaries are set, and the report has to show this one. Its tag must stay raw in the
  // plain text and be escaped in the HTML.
  run.status_summary = "Done <script>";
  // The positions run against the order in the vector: goals[1] has position 1 and goals[0] has 3,
  // so the report must pick its goal by the lowest position and not by the first index.
  run.goals[0].position = 3;
  run.goals[1].position = 1;
  run.goals[1].goal = "Build\nand test";
  run.goals[1].expected_outcome = "Green";
  run.validation_result.decision = "pass";
  run.validation_result.feedback = "Re-run the flaky test";
  return run;
}

TEST(ReportMail, TheRunReport) {
  const qa::AutomationRun run = finished_run();
  EXPECT_EQ(qa::format_run_mail_subject(run, "completed"), "[demo] 自动化已完成：Nightly build");
  // The plain text keeps the tag and the goal's line break as they are, since nothing there is
  // read as markup.
  EXPECT_EQ(qa::render_run_report_text(run, "completed"),
            "Quarrow 自动化通知\n\n项目：demo\n任务：Nightly build\n状态：已完成\n运行 ID：auto-run-1\n"
            "开始时间：2026-03-01T08:00:00+00:00\n完成时间：-\n摘要：Done <script>\n\n任务目标：\nBuild\nand "
            "test\n\n"
            "期望结果：\nGreen\n\n最近验收：验收通过\n验收原因：-\n未满足项：无\n下一步建议：Re-run the "
            "flaky test\n\n"
            "此邮件由 Quarrow 自动发送。");
  const std::string html = qa::render_run_report_html(run, "completed");
  // Each fragment stands for one rule of the page: escaping, breaks inside the goal, the sentences
  // for empty validation fields, and a passed validation in the same two colours as the
  // "completed" badge.
  for (const char* part : {
           "<title>Nightly build · 已完成</title>",
           "Done &lt;script&gt;",
           "Build<br/>and test",
           "当前没有额外验收说明。",
           "当前没有记录到明确缺口。",
           "<li style=\"margin:0 0 6px;\">Re-run the flaky test</li>",
           "当前没有额外验收依据。",
           "background:#dcfce7;color:#166534;font-size:12px;font-weight:700;\">验收通过</span>",
           "<html lang=\"zh-CN\">",
           "此邮件由 Quarrow 自动发送。建议使用支持 HTML 的邮件客户端查看完整布局。",
       })
    EXPECT_NE(html.find(part), std::string::npos) << part;
  // Searching the whole page also covers places outside the summary where the same text might be
  // repeated unescaped.
  EXPECT_EQ(html.find("<script>"), std::string::npos);

  // The same run with its optional texts and goals removed, so that each value has to come from
  // its fallback.
  qa::AutomationRun bare = run;
  bare.job_name.reset();
  bare.status_summary.reset();
  bare.summary.reset();
  bare.goals.clear();
  // The decision word is matched by case, so "PASS" reads as a validation still to be confirmed.
  bare.validation_result.decision = "PASS";
  // Without a job name the project name takes its place. The status wording is that of the badge,
  // "待确认", and not the "已暂停" of report_status_label.
  EXPECT_EQ(qa::format_run_mail_subject(bare, "paused"), "[demo] 自动化待确认：demo");
  const std::string text = qa::render_run_report_text(bare, "paused");
  // With both summaries absent the plain text leaves the line empty and prints "-" for the goal
  // and its outcome, while the HTML below puts a full sentence there.
  EXPECT_NE(text.find("摘要：\n\n任务目标：\n-\n\n期望结果：\n-\n\n最近验收：验收待确认\n"),
            std::string::npos)
      << text;
  const std::string bare_html = qa::render_run_report_html(bare, "paused");
  EXPECT_NE(bare_html.find("<title>demo · 待确认</title>"), std::string::npos);
  EXPECT_NE(bare_html.find("本次运行已结束。"), std::string::npos);
}

TEST(ReportMail, TheTestMail) {
  quarrow::records::NotificationConfig config;
  // The leading blank comes back in the expected text after the label: the mail shows the host as
  // it was entered, without trimming.
  config.smtp_host = " mail.example.test";
  config.smtp_port = 587;
  config.smtp_from = "bot@example.test";
  // The second recipient is no valid address. Rendering only prints the list, raw in the text and
  // escaped in the HTML.
  config.email_recipients = {"a@example.test", "<b&c>"};
  const qa::ReportMail mail = qa::render_test_mail(config);
  EXPECT_EQ(mail.subject, "Quarrow 邮件测试");
  EXPECT_EQ(
      mail.text,
      "Quarrow 邮件测试\n\nSMTP 配置校验成功，当前将使用以下参数发信：\n- SMTP 主机： mail.example.test\n"
      "- SMTP 端口：587\n- 发件人：bot@example.test\n- 收件人：a@example.test, <b&c>\n\n"
      "如果你收到这封邮件，说明当前 SMTP 配置已经可用。");
  // Line breaks and indentation are part of this string, so re-indenting the HTML template makes
  // the test fail.
  const std::string table_start =
      "<table role=\"presentation\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" "
      "style=\"border-collapse:collapse;\">\n           <tr>\n             <td ";
  EXPECT_NE(mail.html.find(table_start), std::string::npos);
  EXPECT_NE(mail.html.find("</tr>\n         </table>\n         <div style=\"margin-top:18px;"),
            std::string::npos);
  EXPECT_NE(mail.html.find("&lt;b&amp;c&gt;"), std::string::npos);
  EXPECT_NE(mail.html.find(">2</div>"), std::string::npos);
  EXPECT_NE(mail.html.find("这是一封由 <strong>Quarrow</strong> 发送的测试邮件。"), std::string::npos);
  EXPECT_NE(mail.html.find("<title>SMTP 配置测试成功</title>"), std::string::npos);
  config.email_recipients.clear();
  EXPECT_NE(qa::render_test_mail(config).html.find("当前没有配置收件人。"), std::string::npos);
}

TEST(SmtpMail, MailboxesAndReadiness) {
  // Each pair holds an input and either the address taken from it or the error text. The comma in
  // the quoted name must not split the mailbox, and a line break rejects the whole input, so an
  // address cannot bring a header line with it.
  const std::pair<const char*, const char*> cases[] = {
      {"a@example.test", "a@example.test"},
      {"  Quarrow Bot <bot@example.test> ", "bot@example.test"},
      {"\"Bot, the\" <bot@example.test>", "bot@example.test"},
      {"no-at-sign", "Missing domain or user"},
      {"@example.test", "Missing domain or user"},
      {"Bot <bot@example.test", "Unbalanced angle bracket"},
      {"bot@example.test>", "Unbalanced angle bracket"},
      {"a b@example.test", "Invalid email user"},
      {"a..b@example.test", "Invalid email user"},
      {"a@exa mple.test", "Invalid email domain"},
      {"a@-example.test", "Invalid email domain"},
      {"a@example.test\r\nBcc: x@y.test", "Invalid input"},
  };
  for (const auto& [in, out] : cases) {
    // Address and error are compared through one string, so a wrongly accepted input fails as
    // plainly as a wrongly refused one.
    auto box = qa::parse_mailbox(in);
    EXPECT_EQ(box ? box->address : box.error(), out) << in;
  }

  quarrow::records::NotificationConfig ready;
  ready.smtp_enabled = true;
  ready.smtp_host = " smtp.example.test";
  ready.smtp_port = 587;
  ready.smtp_username = "u";
  ready.smtp_password = "p  ";
  ready.smtp_from = "f@example.test";
  // Readiness asks only that there is a recipient; whether it parses as an address is not looked
  // at here.
  ready.email_recipients = {"not an address"};
  EXPECT_TRUE(qa::smtp_notification_ready(ready));
  // Each entry spoils one field of a fresh copy, so a failure points to that field alone. A
  // password or host of nothing but white space counts as missing, while "p  " and "
  // smtp.example.test" pass.
  for (auto spoil : std::vector<void (*)(quarrow::records::NotificationConfig&)>{
           [](auto& c) { c.smtp_enabled = false; }, [](auto& c) { c.smtp_port = 0; },
           [](auto& c) { c.email_recipients.clear(); }, [](auto& c) { c.smtp_password = "   "; },
           [](auto& c) { c.smtp_host = "\t"; }}) {
    auto config = ready;
    spoil(config);
    EXPECT_FALSE(qa::smtp_notification_ready(config));
  }
}

TEST(SmtpMail, TheMessageFrame) {
  const qa::Mailbox from{"Quarrow 机器人", "bot@example.test"};
  const std::vector<qa::Mailbox> to{{"", "a@example.test"}, {"B", "b@example.test"}};
  const std::string m = qa::assemble_alternative_message(
      from, to, "[demo] 自动化已完成：Nightly\r\nBcc: x@evil.test", "text", "<p>html</p>");
  // Cut at the first blank line, so that text in the bodies can neither satisfy nor break the
  // header checks.
  const std::string headers = m.substr(0, m.find("\r\n\r\n"));
  EXPECT_EQ(headers.find("\r\nBcc:"), std::string::npos) << headers;
  // A mailbox without a name is written bare, one with a name gets quotes and angle brackets, and
  // the list is folded with a blank opening the next line.
  EXPECT_NE(headers.find("\r\nTo: a@example.test,\r\n \"B\" <b@example.test>\r\n"), std::string::npos)
      << headers;
  EXPECT_NE(headers.find("\r\nFrom: =?UTF-8?B?"), std::string::npos) << headers;
  EXPECT_EQ(headers.rfind("Date: ", 0), 0u);
  EXPECT_NE(headers.find("\r\nMessage-ID: <"), std::string::npos);
  // The subject's encoded words give the text back, line breaks as spaces.
  std::string subject;
  // 9 is the length of "Subject: ".
  const std::size_t at = headers.find("Subject: ") + 9;
  std::string folded = headers.substr(at, headers.find("\r\nMIME-Version") - at);
  for (std::size_t w = folded.find("=?UTF-8?B?"); w != std::string::npos;
       w = folded.find("=?UTF-8?B?", w + 1)) {
    // The marker "=?UTF-8?B?" has 10 characters, so the payload starts at w + 10 and is end - w -
    // 10 long. Base64 has no question mark, so the next "?=" closes the word.
    const std::size_t end = folded.find("?=", w + 10);
    subject += quarrow::chat::base64_decode(folded.substr(w + 10, end - w - 10)).value();
  }
  // CR and LF become one space each, which is why two stand before "Bcc".
  EXPECT_EQ(subject, "[demo] 自动化已完成：Nightly  Bcc: x@evil.test");
  // In a multipart/alternative message the preferred form comes last, so the HTML has to follow
  // the plain text.
  EXPECT_LT(m.find("Content-Type: text/plain; charset=utf-8"),
            m.find("Content-Type: text/html; charset=utf-8"));
}

}  // namespace
