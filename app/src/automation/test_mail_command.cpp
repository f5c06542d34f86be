/*
 * Checks the given notification values, renders one test mail, sends it over SMTP and answers with
 * the recipients. The steps stop at the first error, whose text is passed on, so values that fail
 * the check send nothing.
 */
#include "automation/test_mail_command.hpp"

#include "automation/internal/report_mail.hpp"
#include "automation/internal/smtp_mail.hpp"
#include "core/settings_validate.hpp"

namespace quarrow::automation {

Expected<std::string> send_test_email_notification(const records::NotificationConfig& config) {
  if (auto checked = core::validate_notification_config(config); !checked) return Error{checked.error()};
  const ReportMail mail = render_test_mail(config);
  auto sent = send_smtp_mail(config.smtp_host, config.smtp_port, config.smtp_username, config.smtp_password,
                             config.smtp_from, config.email_recipients, mail.subject, mail.text, mail.html);
  if (!sent) return Error{sent.error()};
  std::string answer = "测试邮件已发送至 ";
  for (std::size_t i = 0; i < config.email_recipients.size(); ++i)
    answer += (i > 0 ? ", " : "") + config.email_recipients[i];
  return answer;
}

}  // namespace quarrow::automation
