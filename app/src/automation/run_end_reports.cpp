/*
 * Tells the user how a goal or a run ended. For a run, the desktop notification goes first, then
 * the webhook, then the mail, and settings that cannot be read end the sequence after the first.
 * The webhook is posted on one of the store's own threads, so the run worker does not wait for the
 * network.
 */
#include "automation/internal/run_end_reports.hpp"

#include "automation/internal/completion_webhook.hpp"
#include "automation/internal/report_mail.hpp"
#include "automation/internal/report_mail_delivery.hpp"
#include "automation/status_axes.hpp"

namespace quarrow::automation {
namespace {

template <class Fn>
void start_report_thread(const RunEngineContext& context, Fn&& fn) {
  // The context holds the threads weakly: once the store has let go of them this gives null and
  // the report is dropped.
  auto part = context.threads.lock();
  if (!part) return;
  auto threads = part->lock();
  if (!threads) return;
  try {
    (*threads)->threads->start([fn = std::forward<Fn>(fn)](std::stop_token) mutable { fn(); });
  } catch (const std::system_error& error) {
    (void)error;  // no thread, no report: nothing records delivery anyway
  }
}

}  // namespace

void notify_goal_end(const RunEngineContext& context, const AutomationRun& run, const AutomationGoal& goal,
                     const std::string& title, const std::string& tone, const std::string& body) {
  notify_desktop(context, run.project_name + kNotificationBullet + title,
                 goal.title + kNotificationBullet + body, tone);
}

// An empty answer means unknown: the job list could not be locked, or no job has this id.
std::optional<bool> job_email_notifications_enabled(const RunEngineContext& context,
                                                    const std::string& job_id) {
  auto jobs = context.jobs->lock();
  if (!jobs) return std::nullopt;
  for (const auto& job : (*jobs)->jobs)
    if (job.id == job_id) return job.email_notification_enabled;
  return std::nullopt;
}

void report_run_end(const RunEngineContext& context, const AutomationRun& run) {
  notify_desktop(context, "Automation " + run.status,
                 run.project_name + kNotificationBullet + run.summary.value_or("Automation run updated."),
                 run.status == "completed" ? "success" : "warning");
  records::NotificationConfig config;
  {
    // The lock ends with this block, so payloads are built and threads started from the copy
    // alone.
    auto settings = context.settings->lock();
    if (!settings) return;
    config = records::clone_notification_config((*settings)->notification_config);
  }
  if (config.notify_on_completion && config.webhook_enabled && !config.webhook_url.empty()) {
    // URL and payload travel by value, because run and config may be gone before the thread gets
    // to them.
    start_report_thread(context, [url = config.webhook_url, payload = build_completion_webhook_payload(run)] {
      post_completion_webhook(url, payload);
    });
  }
  // Desktop and webhook reports are already under way here; a cancel or a manual pause withholds
  // only the mail.
  if (run.status == "cancelled" || run.resolution_code == "manual_pause_requested") return;
  // The password may still be loading: the mail waits for it on its own thread.
  if (!report_mail_wanted(config) || !run.job_id) return;
  // An empty optional also differs from true, so an unknown job blocks the mail just as a disabled
  // one does.
  if (job_email_notifications_enabled(context, *run.job_id) != true) return;
  const std::string label = display_status(run.lifecycle_status, run.outcome_status, run.attention_status);
  start_report_mail(context, {format_run_mail_subject(run, label), render_run_report_text(run, label),
                              render_run_report_html(run, label)});
}

}  // namespace quarrow::automation
