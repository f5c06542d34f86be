/*
 * Sends one report mail on its own thread and leaves a notice when sending fails. The thread waits
 * a limited time for the secrets, copies the notification settings under their lock, and sends
 * after releasing it, so a slow mail server does not hold up others who need the settings. A stop
 * request seen after the wait ends it silently, and so does a mail that is no longer wanted.
 */
#include "automation/internal/report_mail_delivery.hpp"

#include <cstdio>
#include <system_error>
#include <thread>

#include "automation/internal/smtp_mail.hpp"
#include "core/app_state_ops.hpp"
#include "core/settings_secrets.hpp"
#include "core/state_files.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::automation {

namespace {

constexpr const char* kNotSent = "报告邮件没有发出";

// The secrets as they are once loaded, or when the wait ends first.
core::SecretsStatus loaded_secrets(const std::stop_token& stop) {
  const auto until = std::chrono::steady_clock::now() + kReportSecretsWait;
  core::SecretsStatus status = core::secrets_status();
  // Polls every 100 ms until the state leaves "loading", a stop is requested or the time is up.
  // The status returned can thus still say "loading", which why_not_ready turns into its own
  // message.
  while (status.state == "loading" && !stop.stop_requested() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    status = core::secrets_status();
  }
  return status;
}

// Why the settings cannot send it, in the page's words.
std::string why_not_ready(const records::NotificationConfig& config, const core::SecretsStatus& secrets) {
  if (records::is_blank(config.smtp_password)) {
    if (secrets.state == "loading")
      return "SMTP 密码还在从系统钥匙串读取，" + std::to_string(kReportSecretsWait.count()) +
             " 秒内没有读完。";
    if (secrets.state == "unavailable")
      return "SMTP 密码没能从系统钥匙串读出：" + secrets.reason.value_or("");
    return "设置里没有 SMTP 密码。";
  }
  // A password is there, so the message points to the other settings.
  return "邮件设置不完整：请检查 SMTP 服务器、端口、用户名、发件人和收件人。";
}

void say_not_sent(const RunEngineContext& context, const std::string& subject, const std::string& why) {
  // The desktop notice goes out before the state lock is tried, so a failed lock costs only the
  // activity entry.
  notify_desktop(context, kNotSent, subject + kNotificationBullet + why, "warning");
  // Filled under the lock but saved and emitted after its release, so neither is done while
  // holding the state.
  records::AppStateDto copy;
  {
    auto state = context.state->lock();
    if (!state) return;
    core::push_activity(**state, "warning", kNotSent, subject + "：" + why);
    copy = core::clone_app_state(**state);
  }
  // A failed save is only printed; the copy with the new entry is still emitted.
  if (auto saved = core::save_session_state(copy); !saved)
    std::fprintf(stderr, "Could not keep the report mail notice: %s\n", saved.error().c_str());
  core::emit_app_state(context.app.get(), copy);
}

void deliver(const RunEngineContext& context, const ReportMail& mail, const std::stop_token& stop) {
  const core::SecretsStatus secrets = loaded_secrets(stop);
  if (stop.stop_requested()) return;
  records::NotificationConfig config;
  {
    auto settings = context.settings->lock();
    if (!settings) return say_not_sent(context, mail.subject, settings.error());
    config = records::clone_notification_config((*settings)->notification_config);
  }
  // Checked on the fresh copy, because the settings may have changed during the wait.
  if (!report_mail_wanted(config)) return;
  if (!smtp_notification_ready(config))
    return say_not_sent(context, mail.subject, why_not_ready(config, secrets));
  Status sent = send_smtp_mail(config.smtp_host, config.smtp_port, config.smtp_username, config.smtp_password,
                               config.smtp_from, config.email_recipients, mail.subject, mail.text, mail.html);
  if (!sent) say_not_sent(context, mail.subject, sent.error());
}

}  // namespace

bool report_mail_wanted(const records::NotificationConfig& config) {
  return config.smtp_enabled && !config.email_recipients.empty();
}

void start_report_mail(const RunEngineContext& context, ReportMail mail) {
  // The thread owner may be gone by now, or fail to lock; either way the mail is dropped without a
  // notice.
  auto part = context.threads.lock();
  if (!part) return;
  auto threads = part->lock();
  if (!threads) return;
  try {
    (*threads)->threads->start(
        [context, mail = std::move(mail)](std::stop_token stop) { deliver(context, mail, stop); });
  } catch (const std::system_error& error) {
    say_not_sent(context, mail.subject, error.what());
  }
}

}  // namespace quarrow::automation
