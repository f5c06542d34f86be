#pragma once
// The one way a report mail (a run's, a workflow run's) leaves. The SMTP
// password loads from the credential store after start, so the mail waits on
// its report thread for the secrets to load (within kReportSecretsWait),
// reads the mail settings then, and a mail that cannot be sent says why on
// the page and the desktop.

#include <chrono>
#include <string>

#include "automation/internal/report_mail.hpp"
#include "automation/run_context.hpp"
#include "records/settings_records.hpp"

namespace quarrow::automation {

inline constexpr std::chrono::seconds kReportSecretsWait{60};

// Whether the settings ask for report mail at all: nothing is said of a mail not asked for.
bool report_mail_wanted(const records::NotificationConfig& config);

// Starts the mail on a report thread.
void start_report_mail(const RunEngineContext& context, ReportMail mail);

}  // namespace quarrow::automation
