#pragma once
// The texts of the completion reports: the goal-count summary, the HTML
// building blocks of the report mails (escaping, badges, cells, sections,
// lists, the page frame), the run report mail and the settings' test mail.
// Pure functions; captions and fixed sentences are the mails' own Chinese.

#include <string>
#include <string_view>
#include <vector>

#include "automation/internal/goals.hpp"
#include "automation/internal/runs.hpp"
#include "records/settings_records.hpp"

namespace quarrow::automation {

// "2 of 5 completed • 1 failed • 1 blocked" (paused goals count as blocked).
std::string summarize_goal_counts(const std::vector<AutomationGoal>& goals);
// "Finished successfully." for an absent text.
std::string status_summary_or_default(const std::optional<std::string>& text);

struct ReportBadge {
  std::string label;
  std::string background;
  std::string color;
  bool operator==(const ReportBadge&) const = default;
};

std::string escape_html(std::string_view text);
// Every line break of any style becomes one "<br/>".
std::string escape_html_with_breaks(std::string_view text);
ReportBadge report_status_badge(std::string_view status);
std::string report_status_label(std::string_view status);
std::string render_html_list(const std::vector<std::string>& items, std::string_view fallback);
std::string render_html_field_cell(std::string_view caption, std::string_view value);
// The inner fragment goes in unescaped.
std::string render_html_section(std::string_view caption, std::string_view inner);
std::string render_html_status_pill(const ReportBadge& badge);
// The four field cells in two rows.
std::string render_html_info_table(const std::string (&cells)[4]);
std::string render_html_mail_document(std::string_view title, std::string_view subheading,
                                      const ReportBadge& badge, std::string_view body);

struct ReportMail {
  std::string subject;
  std::string text;
  std::string html;
};

// `status` is the run's display status.
std::string format_run_mail_subject(const AutomationRun& run, std::string_view status);
std::string render_run_report_text(const AutomationRun& run, std::string_view status);
std::string render_run_report_html(const AutomationRun& run, std::string_view status);

// The settings' test mail, from the values as the page sent them.
ReportMail render_test_mail(const records::NotificationConfig& config);

}  // namespace quarrow::automation
